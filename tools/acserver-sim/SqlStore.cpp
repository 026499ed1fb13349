/*
 * Keeps the simulator's service state in a SQL Server database through the project's ado layer.
 * The constructor connects to master to create the database if needed, then reconnects to it and
 * creates each table, tolerating the errors raised when they already exist. load rebuilds a
 * SimState from every table. Each write method turns one change into parameterized statements on
 * the single connection conn_; changes that need several statements are grouped in a transaction,
 * so they land together or not at all. nextSeq_ numbers terminal-user placements so that load can
 * replay them in the order they were added.
 */
#include "SqlStore.h"
#include "platform/acsdk/LogManager.h"
#include "platform/ado/Command.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"

namespace sim {

namespace {

// Error numbers from ado::Exception::number() that the constructor and createSchema accept as
// already there; any other number is rethrown.
constexpr qint32 kDatabaseExists = 1801;
constexpr qint32 kObjectExists = 2714;

// createSchema runs these in order, each on its own, so an existing table is skipped without
// stopping the rest. AcUser dates are ten-character ISO text and MAC addresses are twelve hex
// digits, matching what dateText and putTerminal write.
const char* const kTables[] = {
    "CREATE TABLE AcUser (UserID NVARCHAR(20) NOT NULL PRIMARY KEY, UserName NVARCHAR(64) NOT NULL, "
    "UserFlagA INT NOT NULL, UserTextA NVARCHAR(255) NULL, Privilege INT NOT NULL, AuthType INT NOT NULL, "
    "StartDate NVARCHAR(10) NULL, EndDate NVARCHAR(10) NULL, CardNumber NVARCHAR(20) NULL, UserFlagB INT NOT "
    "NULL, "
    "TemplateCount INT NOT NULL, UserKey NVARCHAR(64) NULL, UserTextB NVARCHAR(255) NULL, "
    "PasswordHash NVARCHAR(200) NULL, FingerData IMAGE NULL)",
    "CREATE TABLE AcTerminal (TerminalID INT NOT NULL PRIMARY KEY, TerminalName NVARCHAR(64) NOT NULL, "
    "Description NVARCHAR(255) NULL, IpAddr NVARCHAR(40) NULL, MacAddr NVARCHAR(12) NULL, HardwareID INT NOT "
    "NULL, "
    "FWVersion INT NOT NULL, FWMinorVersion INT NOT NULL, Status INT NOT NULL)",
    "CREATE TABLE AcTerminalUser (TerminalID INT NOT NULL, UserID NVARCHAR(20) NOT NULL, Kind INT NOT NULL, "
    "Seq INT NOT NULL)",
    "CREATE TABLE AcServerOption (OptionNo INT NOT NULL PRIMARY KEY, OptionValue INT NOT NULL)",
    "CREATE TABLE AcAuthLog (LogIndex INT NOT NULL PRIMARY KEY, EventTime NVARCHAR(19) NOT NULL, "
    "UserID NVARCHAR(20) NULL, TerminalID INT NOT NULL, LogType INT NOT NULL, FunctionKey INT NOT NULL)",
    // the table a real service fills for its clients' real-time capture; they delete what they delivered
    "CREATE TABLE Ardun_AuthLog (IndexKey INT NOT NULL PRIMARY KEY, TerminalID INT NOT NULL, AuthType INT NOT "
    "NULL, FunctionKey INT NOT NULL, UserID NVARCHAR(20) NULL, TransactionTime DATETIME NOT NULL)",
};

using Arg = SqlStore::Arg;

// Text is bound as wide varchar so the parameter type matches the NVARCHAR columns.
Arg text(const QString& s) { return {s, ado::adVarWChar}; }
// An invalid (unset) date is stored as a typed NULL rather than as empty text; load reads it back
// through QDate::fromString, which yields an invalid date again.
Arg dateText(const QDate& d) {
    return {d.isValid() ? QVariant(d.toString(Qt::ISODate)) : var::null(), ado::adVarWChar};
}
// Fingerprint data goes to the IMAGE column as long binary; with no value it becomes a NULL that
// is still typed as binary, as the Arg comment requires.
Arg finger(const QVariant& v) {
    return {var::hasValue(v) ? QVariant(v.toByteArray()) : var::null(), ado::adLongVarBinary};
}

// These column readers map NULL to an empty string or to 0, so load never puts a null variant into
// the model's text and number fields.
QString str(ado::Recordset& rs, const char* name) {
    const QVariant v = rs.value(name);
    return var::hasValue(v) ? v.toString() : QString();
}
qint32 num(ado::Recordset& rs, const char* name) {
    const QVariant v = rs.value(name);
    return var::hasValue(v) ? v.toInt() : 0;
}

// Holds every AcUser column except UserID, in the order of insertUser's placeholders after its
// leading UserID and of updateUser's SET list. Reordering either statement without this list would
// shift values into the wrong columns.
std::vector<Arg> userColumns(const SimUser& u) {
    const acsdk::UserFields& f = u.fields;
    return {text(f.UserName),      f.UserFlagA,         text(f.UserTextA),    f.Privilege,         f.AuthType,
            dateText(f.StartDate), dateText(f.EndDate), text(f.CardNumber),   f.UserFlagB,         f.TemplateCount,
            text(f.UserKey),       text(f.UserTextB),   text(u.passwordHash), finger(f.FingerData)};
}

} // namespace

// Creating the database needs a connection to master, since the target catalog may not exist yet.
// The inner block scopes that connection so it is closed before the real one is opened.
SqlStore::SqlStore(const SqlLogin& login) {
    {
        ado::ConnectionPtr master = open(login, "master");
        try {
            // The database name is spliced into the text, not bound as a parameter, because CREATE
            // DATABASE takes the name as an identifier.
            master->Execute(QStringLiteral("CREATE DATABASE %1").arg(kDatabase), nullptr, ado::adExecuteNoRecords);
        } catch (const ado::Exception& e) {
            if (e.number() != kDatabaseExists)
                throw;
        }
        master->Close();
    }
    // From here on every statement runs on this one connection.
    conn_ = open(login, kDatabase);
    createSchema();
}

// Each value passes through ConnectionString::quoteValue before it joins the string. The password
// is not part of the string; it is handed to Open instead.
ado::ConnectionPtr SqlStore::open(const SqlLogin& login, const QString& database) {
    using ado::ConnectionString;
    auto conn = ado::Connection::create();
    conn->setConnectionString("User ID=" + ConnectionString::quoteValue(login.login) +
                              ";Initial Catalog=" + ConnectionString::quoteValue(database) +
                              ";Data Source=" + ConnectionString::quoteValue(login.server));
    conn->Open(QString(), QString(), login.password);
    return conn;
}

void SqlStore::createSchema() {
    // Every table is attempted; only an error other than kObjectExists stops the loop and escapes
    // the constructor.
    for (const char* sql : kTables) {
        try {
            conn_->Execute(QString::fromLatin1(sql), nullptr, ado::adExecuteNoRecords);
        } catch (const ado::Exception& e) {
            if (e.number() != kObjectExists)
                throw;
        }
    }
}

// Each '?' is bound positionally to args in order, each with its declared type. Parameter names
// are empty, so only the order counts. A failure surfaces as the exception thrown by Execute.
void SqlStore::run(const QString& sql, const std::vector<Arg>& args) {
    ado::Command cmd;
    cmd.setActiveConnection(conn_);
    cmd.setCommandText(sql);
    for (const Arg& a : args)
        cmd.appendParameter(ado::Parameter{QString(), a.type, ado::adParamInput, 0, a.value});
    cmd.Execute(nullptr, ado::adExecuteNoRecords);
}

// Runs without parameters; only load calls it, with fixed SQL text.
ado::RecordsetPtr SqlStore::query(const QString& sql) { return conn_->Execute(sql); }

// Runs f between BeginTrans and CommitTrans. On any exception it rolls back and rethrows the
// original, so a caller such as deleteUser sees both deletes or neither.
template <class F> void SqlStore::inTransaction(F&& f) {
    conn_->BeginTrans();
    try {
        f();
    } catch (...) {
        // A rollback error is swallowed so that it cannot replace the exception thrown by f.
        try {
            conn_->RollbackTrans();
        } catch (const ado::Exception&) {
            // the first failure is the one worth reporting
        }
        throw;
    }
    conn_->CommitTrans();
}

void SqlStore::load(SimState& state) {
    // The whole state is replaced, so anything the caller held is dropped before the tables are
    // read.
    state = SimState{};
    for (auto rs = query("SELECT * FROM AcUser"); !rs->Eof(); rs->MoveNext()) {
        SimUser u;
        acsdk::UserFields& f = u.fields;
        f.UserID = str(*rs, "UserID");
        f.UserName = str(*rs, "UserName");
        f.UserFlagA = num(*rs, "UserFlagA");
        f.UserTextA = str(*rs, "UserTextA");
        f.Privilege = num(*rs, "Privilege");
        f.AuthType = num(*rs, "AuthType");
        // An empty or NULL column gives an invalid QDate, the same value that dateText stores as
        // NULL.
        f.StartDate = QDate::fromString(str(*rs, "StartDate"), Qt::ISODate);
        f.EndDate = QDate::fromString(str(*rs, "EndDate"), Qt::ISODate);
        f.CardNumber = str(*rs, "CardNumber");
        f.UserFlagB = num(*rs, "UserFlagB");
        f.TemplateCount = num(*rs, "TemplateCount");
        f.UserKey = str(*rs, "UserKey");
        f.UserTextB = str(*rs, "UserTextB");
        const QVariant data = rs->value("FingerData");
        f.FingerData = var::hasValue(data) ? QVariant(data.toByteArray()) : var::null();
        u.passwordHash = str(*rs, "PasswordHash");
        state.putUser(u);
    }
    for (auto rs = query("SELECT * FROM AcTerminal"); !rs->Eof(); rs->MoveNext()) {
        SimTerminal t;
        t.id = num(*rs, "TerminalID");
        t.name = str(*rs, "TerminalName");
        t.description = str(*rs, "Description");
        t.hw.ip = str(*rs, "IpAddr");
        // MAC addresses are stored as uppercase hex text; fromHex turns "0011AABBCCDD" back into
        // six bytes.
        t.hw.mac = QByteArray::fromHex(str(*rs, "MacAddr").toLatin1());
        t.hw.hardwareId = num(*rs, "HardwareID");
        t.hw.fwVersion = num(*rs, "FWVersion");
        t.hw.fwMinorVersion = num(*rs, "FWMinorVersion");
        t.hw.status = num(*rs, "Status");
        state.terminals[t.id] = t;
    }
    // Ordering by Seq replays placements in the order they were added.
    for (auto rs = query("SELECT TerminalID, UserID, Kind, Seq FROM AcTerminalUser ORDER BY Seq"); !rs->Eof();
         rs->MoveNext()) {
        state.place(num(*rs, "TerminalID"), {str(*rs, "UserID"), num(*rs, "Kind")});
        // nextSeq_ ends one past the largest Seq seen, so later additions sort after the existing
        // rows. For example, rows with Seq 1, 2 and 7 leave it at 8.
        nextSeq_ = std::max<qint64>(nextSeq_, num(*rs, "Seq") + 1);
    }
    for (auto rs = query("SELECT OptionNo, OptionValue FROM AcServerOption"); !rs->Eof(); rs->MoveNext()) {
        const qint32 n = num(*rs, "OptionNo");
        // Option numbers 1 to 10 map to slots 0 to 9; rows outside that range are ignored.
        if (n >= 1 && n <= 10)
            state.options[n - 1] = num(*rs, "OptionValue");
    }
    for (auto rs = query("SELECT * FROM AcAuthLog ORDER BY LogIndex"); !rs->Eof(); rs->MoveNext())
        state.log.push_back({num(*rs, "LogIndex"), str(*rs, "EventTime"), str(*rs, "UserID"), num(*rs, "TerminalID"),
                             num(*rs, "LogType"), num(*rs, "FunctionKey")});
}

void SqlStore::insertUser(const SimUser& u) {
    // UserID comes first, then userColumns, matching the column list of the INSERT.
    std::vector<Arg> args{text(u.fields.UserID)};
    for (Arg& v : userColumns(u))
        args.push_back(std::move(v));
    run("INSERT INTO AcUser (UserID, UserName, UserFlagA, UserTextA, Privilege, AuthType, StartDate, "
        "EndDate, "
        "CardNumber, UserFlagB, TemplateCount, UserKey, UserTextB, PasswordHash, FingerData) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        args);
}

void SqlStore::updateUser(const QString& userId, const SimUser& u) {
    // userColumns fills the SET placeholders and userId binds the final WHERE, so the key column
    // itself is never changed.
    std::vector<Arg> args = userColumns(u);
    args.push_back(text(userId));
    run("UPDATE AcUser SET UserName = ?, UserFlagA = ?, UserTextA = ?, Privilege = ?, AuthType = ?, "
        "StartDate = ?, "
        "EndDate = ?, CardNumber = ?, UserFlagB = ?, TemplateCount = ?, UserKey = ?, UserTextB = ?, "
        "PasswordHash = ?, FingerData = ? WHERE UserID = ?",
        args);
}

void SqlStore::deleteUser(const QString& userId) {
    // The user's places on terminals are removed first, in the same transaction, so no
    // AcTerminalUser row is left naming a missing user.
    inTransaction([&] {
        run("DELETE FROM AcTerminalUser WHERE UserID = ?", {text(userId)});
        run("DELETE FROM AcUser WHERE UserID = ?", {text(userId)});
    });
}

void SqlStore::putTerminal(const SimTerminal& t, bool isNew) {
    // t.id comes last so that one list serves both statements: it is the last inserted column and
    // the WHERE key of the update.
    const std::vector<Arg> values{text(t.name),
                                  text(t.description),
                                  text(t.hw.ip),
                                  text(QString::fromLatin1(t.hw.mac.toHex().toUpper())),
                                  t.hw.hardwareId,
                                  t.hw.fwVersion,
                                  t.hw.fwMinorVersion,
                                  t.hw.status,
                                  t.id};
    if (isNew)
        run("INSERT INTO AcTerminal (TerminalName, Description, IpAddr, MacAddr, HardwareID, FWVersion, "
            "FWMinorVersion, Status, TerminalID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values);
    else
        run("UPDATE AcTerminal SET TerminalName = ?, Description = ?, IpAddr = ?, MacAddr = ?, HardwareID = "
            "?, "
            "FWVersion = ?, FWMinorVersion = ?, Status = ? WHERE TerminalID = ?",
            values);
}

void SqlStore::deleteTerminal(qint32 terminalId) {
    // Placements are deleted before the terminal, in one transaction, so either both go or neither
    // does.
    inTransaction([&] {
        run("DELETE FROM AcTerminalUser WHERE TerminalID = ?", {terminalId});
        run("DELETE FROM AcTerminal WHERE TerminalID = ?", {terminalId});
    });
}

void SqlStore::addTerminalUser(qint32 terminalId, const TerminalUser& tu) {
    // Seq is taken from nextSeq_, and the counter moves on only after the insert returns, so a
    // failed insert does not use up a number.
    run("INSERT INTO AcTerminalUser (TerminalID, UserID, Kind, Seq) VALUES (?, ?, ?, ?)",
        {terminalId, text(tu.userId), tu.kind, qint32(nextSeq_)});
    ++nextSeq_;
}

void SqlStore::setTerminalUserKind(qint32 terminalId, const TerminalUser& tu) {
    // AcTerminalUser has no unique key, so every row matching the terminal and user gets the new
    // kind.
    run("UPDATE AcTerminalUser SET Kind = ? WHERE TerminalID = ? AND UserID = ?",
        {tu.kind, terminalId, text(tu.userId)});
}

void SqlStore::removeTerminalUser(qint32 terminalId, const QString& userId) {
    run("DELETE FROM AcTerminalUser WHERE TerminalID = ? AND UserID = ?", {terminalId, text(userId)});
}

void SqlStore::clearTerminalUsers(qint32 terminalId, qint32 kind) {
    // Only users of the given kind are removed from the terminal; rows of other kinds stay.
    run("DELETE FROM AcTerminalUser WHERE TerminalID = ? AND Kind = ?", {terminalId, kind});
}

void SqlStore::putOptions(const std::array<qint32, 10>& options) {
    // All ten rows are rewritten inside one transaction, so a failure keeps the previous set.
    // OptionNo is i + 1, matching the mapping in load.
    inTransaction([&] {
        run("DELETE FROM AcServerOption", {});
        for (int i = 0; i < 10; ++i)
            run("INSERT INTO AcServerOption (OptionNo, OptionValue) VALUES (?, ?)", {i + 1, options[i]});
    });
}

void SqlStore::insertLog(const std::vector<LogRecord>& records) {
    // Each record goes to both AcAuthLog and Ardun_AuthLog, all in one transaction, so a batch is
    // written entirely or not at all.
    inTransaction([&] {
        for (const LogRecord& r : records) {
            run("INSERT INTO AcAuthLog (LogIndex, EventTime, UserID, TerminalID, LogType, FunctionKey) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                {qint32(r.index), text(r.eventTime), text(r.userId), r.terminalId, r.logType, r.functionKey});
            // This table wants an auth type derived from the log type, and a real timestamp parsed
            // from the ISO event text and bound as a database timestamp.
            run("INSERT INTO Ardun_AuthLog (IndexKey, TerminalID, AuthType, FunctionKey, UserID, TransactionTime) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                {qint32(r.index), r.terminalId, acsdk::authTypeOfLogType(r.logType), r.functionKey, text(r.userId),
                 Arg(QDateTime::fromString(r.eventTime, Qt::ISODate), ado::adDBTimeStamp)});
        }
    });
}

} // namespace sim
