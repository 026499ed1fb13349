// CSql's table locks, sessions and single-user mode.
#include "CSql.h"
#include "QuietClose.h"
#include "SecretText.h"
#include "SessionStatements.h"
#include "SqlGlobals.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include "util/EDiv.h"
#include <cstdlib>
#include <set>

namespace {

using sqlclose::closeQuietly;

// The objects that hold locks. Never destroyed: the shared CSql is destroyed after
// the database layer's own statics, so what it holds is released before, at exit.
std::set<CSql*>& lockHolders() {
    static auto* holders = new std::set<CSql*>;
    return *holders;
}

// Locks are told apart as the server tells names apart: ignoring case and surrounding blanks.
std::pair<QString, QString> lockKey(const QString& database, const QString& marker) {
    return {database.trimmed().toUpper(), marker.trimmed().toUpper()};
}

// A private connection with the process-wide settings; raises when it cannot open.
ado::ConnectionPtr openPrivate(CSql& sql, const QString& database) {
    auto conn = ado::Connection::create();
    qint32 code = 0;
    QString text;
    if (!sql.CreateDBConnection(conn, gSQLServer, database, gSQLLogin, gSQLPassword, 600, code, text, 0))
        throw ado::Exception(code, text);
    return conn;
}

QVariant firstValue(const ado::ConnectionPtr& conn, const QString& statement) {
    auto rs = conn->Execute(statement);
    if (!rs || rs->State() != ado::ObjectState::Open || rs->Eof())
        return {};
    return rs->Fields(0).Value();
}

} // namespace

CSql::~CSql() {
    releaseLocks();
    lockHolders().erase(this);
}

void CSql::releaseLocksAtExit() {
    for (CSql* holder : std::set<CSql*>(lockHolders()))
        holder->releaseLocks();
}

void CSql::releaseLocks() {
    const auto held = std::move(lockConnections_);
    lockConnections_.clear();
    for (const auto& [key, lock] : held)
        releaseLock(lock.first, lock.second);
}

// Drops the marker table inside the lock's transaction and commits: the lock and its marker go together.
void CSql::releaseLock(const QString& marker, const ado::ConnectionPtr& conn) {
    if (SQLCheckTable(conn, marker))
        runChecked(conn, "drop table " + SqlName(marker));
    try {
        conn->CommitTrans();
    } catch (const ado::Exception&) {
    }
    closeQuietly(conn);
}

bool CSql::ActivaLock(QString& strTabela, const QString& DBName) {
    strTabela = sqlsessions::markerTable(strTabela);
    // The name as the statements would have it unquoted: surrounding blanks are not part of it.
    const QString table = strTabela.trimmed();
    const QString marker = SqlName(table);
    const auto key = lockKey(DBName, strTabela);
    // Held already by this object: dropping the marker would only wait on our own lock.
    if (lockConnections_.count(key))
        return true;
    ado::ConnectionPtr conn;
    try {
        conn = openPrivate(*this, DBName);
    } catch (const ado::Exception&) {
        return false;
    }
    // Each step waits for the one before; the window is kept alive between them.
    auto step = [&](bool done) {
        ui::DoEvents();
        return done;
    };
    bool prepared = true;
    for (int round = 0; round < 2 && prepared; ++round)
        if (SQLCheckTable(conn, table))
            prepared = step(runChecked(conn, "drop table " + marker));
    prepared = prepared && step(SQLCreateTable(conn, table)) &&
               step(SQLAddField(conn, table, "XXX", "nvarchar (10) NULL ")) &&
               step(runChecked(conn, "insert into " + marker + " (xxx) values ('xxx')"));
    if (!prepared) {
        closeQuietly(conn);
        return false;
    }
    try {
        conn->CommitTrans(); // none is open on a fresh connection
    } catch (const ado::Exception&) {
    }
    // The lock is the row held by this open transaction: without it there is no lock to report.
    try {
        conn->BeginTrans();
        conn->Execute("update " + marker + "  set xxx='xxx'", nullptr, ado::adExecuteNoRecords);
    } catch (const ado::Exception&) {
        closeQuietly(conn);
        return false;
    }
    lockConnections_[key] = {table, conn};
    // Registered once a connection has opened: it runs before the database layer's statics go.
    static const bool releasedAtExit = std::atexit(&CSql::releaseLocksAtExit) == 0;
    (void)releasedAtExit;
    lockHolders().insert(this);
    return true;
}

QVariant CSql::DesActivaLock(QString& strTabela, const QString& DBName) {
    strTabela = sqlsessions::markerTable(strTabela);
    const auto held = lockConnections_.find(lockKey(DBName, strTabela));
    // Another workstation's lock is not ours to break.
    if (held == lockConnections_.end())
        return {};
    const auto [marker, conn] = held->second;
    lockConnections_.erase(held);
    releaseLock(marker, conn);
    return {};
}

bool CSql::SQLCheckLock(QString& strTable, const QString& DBName) {
    strTable = sqlsessions::markerTable(strTable);
    const QString wanted = strTable.trimmed().toUpper();
    auto conn = openPrivate(*this, DBName);
    const sqlclose::CloseOnExit closing(conn);
    // sp_lock lists every database's locks, and object ids repeat between databases:
    // only the marker's database counts, and its ids are read there (this connection's).
    const QVariant dbid =
        firstValue(conn, "select dbid from master..sysdatabases where name = '" + SqlText(DBName) + "'");
    auto rs = conn->Execute("sp_lock");
    bool free = true;
    while (free && rs && rs->State() == ado::ObjectState::Open && !rs->Eof()) {
        const QVariant objId = rs->Fields("ObjId").Value();
        if (rs->Fields("dbid").Value().toLongLong() == dbid.toLongLong() && objId.toLongLong() != 0) {
            const QString name =
                firstValue(conn, "select a=isnull(object_name(" + QString::number(objId.toLongLong()) + "),'' )")
                    .toString();
            free = name.trimmed().toUpper() != wanted;
        }
        rs->MoveNext();
    }
    if (rs && rs->State() == ado::ObjectState::Open)
        rs->Close();
    return free;
}

bool CSql::isLoggedOn(const QString& uID, QString* RetInfo) {
    if (RetInfo)
        RetInfo->clear();
    ado::ConnectionPtr conn;
    try {
        conn = openPrivate(*this, "master");
    } catch (const ado::Exception&) {
        return false;
    }
    bool loggedOn = false;
    try {
        auto rs = conn->Execute(sqlsessions::sessionsOfLogin(uID));
        QStringList hosts;
        int sessions = 0;
        for (; rs && rs->State() == ado::ObjectState::Open && !rs->Eof(); rs->MoveNext()) {
            ++sessions;
            const QString host = rs->Fields("hostname").Value().toString().trimmed();
            if (!hosts.contains(host, Qt::CaseInsensitive))
                hosts << host;
        }
        // The system's rule, kept as it is: three sessions or more.
        loggedOn = sessions >= 3;
        // sysprocesses comes in no fixed order
        hosts.sort(Qt::CaseInsensitive);
        if (RetInfo)
            *RetInfo = hosts.join(", ");
        if (rs && rs->State() == ado::ObjectState::Open)
            rs->Close();
    } catch (const ado::Exception& e) {
        ui::MsgBox(QString::number(e.number()) + "\r" + sqlsecret::withoutSecrets(e.description(), {gSQLPassword}),
                   ui::vbCritical);
        loggedOn = false;
    }
    closeQuietly(conn);
    return loggedOn;
}

void CSql::KillAllProcessesInCurrentMachine(const QString& DatabaseName) {
    const QString workstation = sqlsessions::workstationName();
    auto conn = ado::Connection::create();
    if (!CreateDBConnection(conn, gSQLServer, "master", gSQLLogin, gSQLPassword, 600, gErrCode, gErrDescription, 0)) {
        gErrDescription = sqlsecret::withoutSecrets(gErrDescription, {gSQLPassword});
        ui::MsgBox(QString::number(gErrCode) + "\r" + gErrDescription, ui::vbCritical);
        return;
    }
    std::vector<qint32> spids;
    try {
        auto rs = ado::Recordset::create();
        rs->Open(sqlsessions::sessionsOnDatabase(workstation, DatabaseName), conn, ado::adOpenDynamic,
                 ado::adLockOptimistic);
        for (; rs->State() == ado::ObjectState::Open && !rs->Eof(); rs->MoveNext())
            spids.push_back(rs->Fields("spid").Value().toInt());
        rs->Close();
    } catch (const ado::Exception&) {
    }
    // A session that ended meanwhile, our own (6104) or the placeholder 0 fail: each is passed over.
    for (const QString& kill : sqlsessions::killStatements(spids))
        runChecked(conn, kill);
    closeQuietly(conn);
}

namespace {

bool runOption(const ado::ConnectionPtr& conn, const QString& statement, qint32* code, QString* description) {
    try {
        if (!conn)
            throw ado::Exception(3709, "The connection cannot be used to perform this operation.");
        conn->Execute(statement, nullptr, ado::adExecuteNoRecords);
        return true;
    } catch (const ado::Exception& e) {
        if (code)
            *code = e.number();
        if (description)
            *description = e.description();
        return false;
    }
}

} // namespace

bool CSql::TrySingleUserMode(const ado::ConnectionPtr& connConnection, const QString& DBName, qint32* ErrorCode,
                             QString* ErrorDescription) {
    return runOption(connConnection, sqlsessions::singleUserOption(DBName, "true"), ErrorCode, ErrorDescription) &&
           runOption(connConnection, sqlsessions::singleUserOption(DBName, "false"), ErrorCode, ErrorDescription);
}

bool CSql::SetSingleUserMode(const ado::ConnectionPtr& connConnection, const QString& DBName, bool Setting,
                             qint32& ErrorCode, QString& ErrorDescription) {
    return runOption(connConnection, sqlsessions::singleUserOption(DBName, Setting ? "True" : "False"), &ErrorCode,
                     &ErrorDescription);
}
