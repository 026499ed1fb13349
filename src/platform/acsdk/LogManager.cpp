/*
 * Sends the log filter as one LoadLog call and replaces the loaded items with the decoded list.
 */
#include "LogManager.h"
#include "ErrorCodes.h"

namespace acsdk {

qint32 authTypeOfLogType(qint32 logType) {
    switch (logType) {
    case 128: return 1;
    case 4: return 4;
    case 3: return 2;
    default: return logType;
    }
}

void LogManager::LoadLog() {
    // Dates go as ISO text and the byte flags are widened to 32-bit values; a failing reply code
    // returns early and keeps the items of the previous load.
    Channel::Reply r = call(wire::Op::LoadLog, {FromDate.toString(Qt::ISODate), ToDate.toString(Qt::ISODate),
                                                qint32(FilterByUser), qint32(LogFlag), LogLimit, FilterUserID});
    if (r.code != 0)
        return;
    wire::Args a(r.values);
    auto list = wire::readItems<LogItem>(a, [](wire::Args& a) {
        LogItem item;
        item.LogIndex = a.text();
        // An event time in any other form becomes an invalid QDateTime instead of failing the
        // whole list.
        item.EventTime = QDateTime::fromString(a.text(), Qt::ISODate);
        item.UserID = a.text();
        item.TerminalID = a.int32();
        item.LogType = a.int32();
        item.FunctionKey = a.int32();
        return item;
    });
    if (!list) {
        setLastError(err::General);
        return;
    }
    items_ = std::move(*list);
}

} // namespace acsdk
