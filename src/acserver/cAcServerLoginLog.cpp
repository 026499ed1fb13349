/*
 * Builds authentication log records into a keyed collection and orders them by event time and log
 * index with a gap-halving insertion sort. Both the capture and the log query fill the collection
 * through add.
 */
#include "cAcServerLoginLog.h"
#include <cmath>

namespace acserver {

QString loginLogKey(qint32 logIndex) { return QStringLiteral("K") + QString::number(logIndex); }

// nearbyint follows the current floating-point rounding mode: under the default, 2.5 gives 2 and
// 3.5 gives 4.
int roundHalfEven(double value) { return int(std::nearbyint(value)); } // the default rounding mode is to even

std::shared_ptr<cAcServerLoginLog> cAcServerLoginLogCOL::add(qint32 LogIndex, qint32 TerminalID,
                                                             const QString& TerminalName, qint32 EventType,
                                                             qint32 AuthType, qint32 SystemLogType, qint16 FunctionKey,
                                                             const QString& UserID, const QDateTime& EventTime,
                                                             const QString& sKey) {
    auto r = std::make_shared<cAcServerLoginLog>();
    r->LogIndex = LogIndex;
    r->TerminalID = TerminalID;
    r->TerminalName = TerminalName;
    r->EventType = EventType;
    r->AuthType = AuthType;
    r->SystemLogType = SystemLogType;
    r->FunctionKey = FunctionKey;
    r->UserID = UserID;
    r->EventTime = EventTime;
    // Records from the same second are ordered by the decimal LogIndex appended after the time.
    r->SortKey = EventTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QString::number(LogIndex);
    try {
        items_.add(r, sKey);
    } catch (const CollectionError&) {
        // a record already buffered under that key stays as it is
    }
    return r;
}

void cAcServerLoginLogCOL::Sort() {
    const int n = Count();
    auto keyAt = [this](int position) -> const QString& { return items_.at(position)->SortKey; };
    // Positions are 1-based. The gaps for 10 records are 5, 2 (2.5 rounds to even) and 1; for 3
    // records they are 2 then 1. One record or none gives a first gap of 0 and no pass. The last
    // pass always has gap 1, a plain insertion sort, so the result is fully ordered.
    for (int gap = roundHalfEven(n / 2.0); gap >= 1; gap = roundHalfEven(gap / 2.0)) {
        for (int i = gap + 1; i <= n; ++i)
            for (int j = i; j > gap && QString::compare(keyAt(j - gap), keyAt(j), Qt::CaseSensitive) > 0; j -= gap)
                items_.swap(j - gap, j);
    }
}

} // namespace acserver
