/*
 * Polls Ardun_AuthLog through three timers that share one connection and one buffer. loadTick
 * reads the rows that match the filter and are at or after the start time into buffer_, skipping
 * rows already buffered under their IndexKey, and starts tmrFire_. fireTick emits delivered once
 * for each unprocessed record and marks it with Processado = -1. cleanTick deletes the rows of the
 * marked records in batches and then drops those records. busy_, held by BusyScope, keeps one tick
 * from running inside another while DoEvents pumps events, and the first successful load fixes the
 * start time from the server clock and purges older matching rows.
 */
#include "AuthLogCapture.h"
#include "platform/ado/Command.h"
#include "platform/ado/Error.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"
#include "util/EDiv.h"
#include <QElapsedTimer>

namespace acserver {

namespace {

const QString kDatabase = QStringLiteral("NitgenAccessManager");
constexpr qint32 kTimeoutSeconds = 600;
// Delivered rows deleted by one statement: one statement per row held the
// thread for seconds under a burst; SQL Server takes up to 2,100 parameters.
constexpr std::size_t kDeleteBatch = 500;
// Pending window events run this often while a run of records is delivered:
// once per record cost more than the delivery itself under a burst, and the
// busy flag keeps the other ticks out meanwhile anyway.
constexpr qint64 kPumpEveryMs = 10;

// Clears a flag when the scope ends, whatever way it ends.
class BusyScope {
public:
    // Copies are deleted because a copy's destructor would clear the flag while the first scope is
    // still running.
    explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& flag_;
};

// Each value becomes one positional input parameter, in order, to match the ? marks of sql:
// QDateTime goes as adDBTimeStamp, int as adInteger and anything else as adVarWChar.
ado::RecordsetPtr execute(const ado::ConnectionPtr& conn, const QString& sql, const std::vector<QVariant>& values,
                          long options = ado::adOptionUnspecified) {
    ado::Command cmd;
    cmd.setActiveConnection(conn);
    cmd.setCommandText(sql);
    for (const QVariant& v : values) {
        const bool isTime = v.metaType().id() == QMetaType::QDateTime;
        const bool isNumber = v.metaType().id() == QMetaType::Int;
        cmd.appendParameter(ado::Parameter{QString(),
                                           isTime     ? ado::adDBTimeStamp
                                           : isNumber ? ado::adInteger
                                                      : ado::adVarWChar,
                                           ado::adParamInput, 0, v});
    }
    return cmd.Execute(nullptr, options);
}

// Drops the milliseconds and keeps the date; 10:15:30.750 becomes 10:15:30, so rows stamped
// earlier within that same second are still selected and not purged.
QDateTime toSeconds(const QDateTime& t) {
    QDateTime s = t;
    s.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return s;
}

} // namespace

// Splits on ';', skips empty pieces, trims each piece and keeps those toInt accepts; "1; 11;x;"
// gives {1, 11}, and an empty list gives no IDs.
std::vector<qint32> terminalIdsOfList(const QString& terminalList) {
    std::vector<qint32> ids;
    for (const QString& piece : terminalList.split(u';', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint32 id = piece.trimmed().toInt(&ok);
        if (ok)
            ids.push_back(id);
    }
    return ids;
}

// Timers get the default 1000, 200 and 2000 ms intervals but none is started: start() starts load
// and clean, and each load starts fire.
AuthLogCapture::AuthLogCapture(std::function<std::shared_ptr<cAcServerTermCOL>()> terminals, QObject* parent)
    : QObject(parent), terminals_(std::move(terminals)) {
    setIntervals(Intervals{});
    connect(&tmrLoadEvent_, &QTimer::timeout, this, &AuthLogCapture::loadTick);
    connect(&tmrFire_, &QTimer::timeout, this, &AuthLogCapture::fireTick);
    connect(&tmrLimpaLogins_, &QTimer::timeout, this, &AuthLogCapture::cleanTick);
}

AuthLogCapture::~AuthLogCapture() {
    if (conn_ && conn_->State() == ado::ObjectState::Open) {
        try {
            conn_->Close();
        } catch (const ado::Exception&) {
            // the object ends either way
        }
    }
}

// Dropping conn_ makes the next openDatabase connect with these values, and clearing failureShown_
// lets a failure of the new login be shown once.
void AuthLogCapture::setDatabase(const QString& server, const QString& login, const QString& password) {
    server_ = server;
    login_ = login;
    password_ = password;
    conn_.reset(); // the next tick opens with the new login
    failureShown_ = false;
}

// terminalFilter_ records that a list was given even when none of its pieces parse; "x;" gives
// true with no IDs, so whereClause then matches no rows instead of every terminal.
void AuthLogCapture::setFilter(const QString& companyCode, const QString& code4, const QString& terminalList) {
    companyCode_ = companyCode;
    code4_ = code4;
    terminalFilter_ = !terminalList.isEmpty();
    terminalIds_ = terminalIdsOfList(terminalList);
}

void AuthLogCapture::setIntervals(const Intervals& intervals) {
    tmrLoadEvent_.setInterval(intervals.loadMs);
    tmrFire_.setInterval(intervals.fireMs);
    tmrLimpaLogins_.setInterval(intervals.cleanMs);
}

// Resetting firstLoadDone_ makes the next load take a new start time and purge again.
void AuthLogCapture::start() {
    realTime_ = true;
    firstLoadDone_ = false;
    failureShown_ = false;
    tmrLoadEvent_.start();
    tmrLimpaLogins_.start();
}

// Only the load timer stops; cleanTick returns while realTime_ is false, and fireTick stops its
// own timer at its next timeout without delivering.
void AuthLogCapture::stop() {
    realTime_ = false;
    tmrLoadEvent_.stop();
}

// An open connection is reused; otherwise conn_ is replaced and opened, with any error reported
// through gErrCode and gErrDescription, and success clears failureShown_ so a later failure is
// shown again.
bool AuthLogCapture::openDatabase() {
    if (conn_ && conn_->State() == ado::ObjectState::Open)
        return true;
    conn_ = ado::Connection::create();
    if (sharedCSql().CreateDBConnection(conn_, server_, kDatabase, login_, password_, kTimeoutSeconds, gErrCode,
                                        gErrDescription, 0)) {
        failureShown_ = false;
        return true;
    }
    showConnectionFailure(gErrCode, gErrDescription);
    return false;
}

// Once per failure, not at every tick: the timers go on trying.
void AuthLogCapture::showConnectionFailure(qint32 code, const QString& text) {
    if (failureShown_)
        return;
    failureShown_ = true;
    ui::MsgBox(QString::number(code) + QStringLiteral("\r") + text, ui::vbCritical,
               QStringLiteral("Ligação à Base de Dados Nitgen:"));
}

// Values are appended in the order of their ? marks, and the caller pushes the value for condition
// afterwards. Company "A", code4 "0001" and list "3;5;" give " Where Substring(UserId,1,1) = ? and
// Substring(UserId,2,4) = ? and TerminalID In (?,?) and …" with A, 0001, 3, 5. The user filter
// applies when either code is non-empty.
QString AuthLogCapture::whereClause(std::vector<QVariant>& values, const QString& condition) const {
    QStringList conditions;
    if (!companyCode_.isEmpty() || !code4_.isEmpty()) {
        conditions << QStringLiteral("Substring(UserId,1,1) = ?") << QStringLiteral("Substring(UserId,2,4) = ?");
        values.push_back(companyCode_);
        values.push_back(code4_);
    }
    // A list with no valid ID adds the always-false 1 = 0, so no row matches.
    if (terminalFilter_ && terminalIds_.empty())
        conditions << QStringLiteral("1 = 0");
    if (!terminalIds_.empty()) {
        QStringList marks;
        for (qint32 id : terminalIds_) {
            marks << QStringLiteral("?");
            values.push_back(id);
        }
        conditions << QStringLiteral("TerminalID In (") + marks.join(u',') + u')';
    }
    conditions << condition;
    return QStringLiteral(" Where ") + conditions.join(QStringLiteral(" and "));
}

void AuthLogCapture::purgeOlderThanStart() {
    std::vector<QVariant> values;
    const QString sql =
        QStringLiteral("Delete from ARDUN_AuthLog") + whereClause(values, QStringLiteral("TransactionTime < ?"));
    values.push_back(startTime_);
    try {
        execute(conn_, sql, values, ado::adExecuteNoRecords);
    } catch (const ado::Exception&) {
        // rows left behind are older than the start and never selected
    }
}

void AuthLogCapture::loadTick() {
    // Returns while another tick runs, including one re-entered through DoEvents.
    if (busy_ || !openDatabase())
        return;
    BusyScope busy(busy_);
    // The start time comes from the server clock; a null or invalid getdate leaves firstLoadDone_
    // false, and the next tick tries again.
    if (!firstLoadDone_) {
        const QVariant now = sharedEDiv().GetFieldValue(conn_, QStringLiteral("Select getdate() as DataHora"),
                                                        QStringLiteral("DataHora"));
        if (!var::hasValue(now) || !now.toDateTime().isValid())
            return;
        startTime_ = toSeconds(now.toDateTime());
        purgeOlderThanStart();
        firstLoadDone_ = true;
    }
    std::vector<QVariant> values;
    const QString sql = QStringLiteral("Select * from ARdun_AuthLog") +
                        whereClause(values, QStringLiteral("TransactionTime >= ?")) +
                        QStringLiteral(" Order By TransactionTime Asc, IndexKey Asc");
    values.push_back(startTime_);
    try {
        const auto terminals = terminals_ ? terminals_() : nullptr;
        for (auto rs = execute(conn_, sql, values); rs && !rs->Eof(); rs->MoveNext()) {
            const qint32 index = rs->value("IndexKey").toInt();
            // Rows stay in the table until cleanTick deletes them, so each load reads them again;
            // a row whose key is still buffered is skipped.
            if (buffer_.Item(loginLogKey(index)))
                continue;
            const qint32 terminalId = rs->value("TerminalID").toInt();
            // With no terminal cache or no such terminal in it, the record gets an empty name.
            const auto terminal = terminals ? terminals->Item(terminalKey(terminalId)) : nullptr;
            buffer_.add(index, terminalId, terminal ? terminal->TermName : QString(), 0, rs->value("AuthType").toInt(),
                        -1, qint16(rs->value("FunctionKey").toInt()), rs->value("UserID").toString(),
                        rs->value("TransactionTime").toDateTime(), loginLogKey(index));
        }
    } catch (const ado::Exception&) {
        conn_.reset(); // reopened, and any failure shown, on the next tick
        return;
    }
    // Only a load that finished without a database error starts delivery; fireTick stops the timer
    // again.
    tmrFire_.start();
}

void AuthLogCapture::fireTick() {
    // Events run first, even while busy; if another tick is under way, the timer keeps running and
    // delivery is retried at its next timeout.
    ui::DoEvents();
    if (busy_)
        return;
    tmrFire_.stop();
    if (!realTime_)
        return;
    BusyScope busy(busy_);
    QElapsedTimer sincePump;
    sincePump.start();
    for (int i = 1; i <= buffer_.Count(); ++i) {
        const auto record = buffer_.Item(i);
        if (!record || record->Processado != 0)
            continue;
        if (sincePump.elapsed() >= kPumpEveryMs) {
            ui::DoEvents();
            sincePump.restart();
        }
        emit delivered(*record);
        // The mark is set after the emit, so a record is never emitted twice, and cleanTick picks
        // it up because Processado is non-zero.
        record->Processado = -1;
    }
}

// One statement with one ? per index; cleanTick keeps each list at most kDeleteBatch long, and a
// database error returns false while conn_ stays as it was.
bool AuthLogCapture::deleteRows(const std::vector<qint32>& logIndexes) {
    QStringList marks;
    std::vector<QVariant> values;
    for (qint32 index : logIndexes) {
        marks << QStringLiteral("?");
        values.push_back(index);
    }
    try {
        execute(conn_, QStringLiteral("Delete from Ardun_AuthLog Where IndexKey In (") + marks.join(u',') + u')',
                values, ado::adExecuteNoRecords);
        return true;
    } catch (const ado::Exception&) {
        return false;
    }
}

void AuthLogCapture::cleanTick() {
    if (!realTime_ || busy_ || !openDatabase())
        return;
    BusyScope busy(busy_);
    std::vector<int> delivered; // positions, last first, so removing one leaves the others in place
    for (int i = buffer_.Count(); i >= 1; --i)
        if (buffer_.Item(i)->Processado != 0)
            delivered.push_back(i);
    // 1,203 delivered records take three statements of 500, 500 and 203 rows, and each batch holds
    // higher positions than every later one, so removing it leaves the later positions valid.
    for (std::size_t from = 0; from < delivered.size(); from += kDeleteBatch) {
        const std::vector<int> batch(delivered.begin() + std::ptrdiff_t(from),
                                     delivered.begin() +
                                         std::ptrdiff_t(std::min(delivered.size(), from + kDeleteBatch)));
        std::vector<qint32> indexes;
        for (int position : batch)
            indexes.push_back(buffer_.Item(position)->LogIndex);
        // records whose rows could not be deleted stay buffered, so the next load skips their rows
        if (deleteRows(indexes))
            for (int position : batch)
                buffer_.Remove(position);
    }
}

} // namespace acserver
