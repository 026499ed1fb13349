// Sessions as the other processes see them: the registry's side of a session
// (kills, locks, the database it uses) and the statements and procedures that
// read or change it: KILL, ALTER DATABASE ... SET SINGLE_USER, sp_who, sp_lock,
// sp_dboption and master..sysprocesses.
#include "EmbeddedSession.h"
#include "SessionErrors.h"
#include "Sqlite.h"
#include "platform/core/Variant.h"
#include <QHash>
#include <unistd.h>

namespace ado::embedded {

namespace {

ColumnInfo column(const QString& name, DataType type, qint64 size, bool nullable = true) {
    ColumnInfo c;
    c.name = name;
    c.type = type;
    c.definedSize = size;
    c.nullable = nullable;
    return c;
}

struct SessionProcedure {
    const char* name;
    std::vector<const char*> params;
};

const SessionProcedure kSessionProcedures[] = {
    {"sp_who", {"@loginame"}},
    {"sp_lock", {"@spid1", "@spid2"}},
    {"sp_dboption", {"@dbname", "@optname", "@optvalue"}},
};

// The arguments of a call in the procedure's order, read by name where named.
std::vector<QVariant> bindArguments(const SessionProcedure& p, const std::vector<ProcArg>& args) {
    std::vector<QVariant> values(p.params.size());
    std::size_t position = 0;
    for (const ProcArg& a : args) {
        std::size_t at = position++;
        if (!a.name.isEmpty()) {
            at = p.params.size();
            for (std::size_t i = 0; i < p.params.size(); ++i)
                if (a.name.compare(QLatin1String(p.params[i]), Qt::CaseInsensitive) == 0)
                    at = i;
            if (at == p.params.size())
                throw Exception(8145, a.name + " is not a parameter for procedure " + QLatin1String(p.name) + ".");
        }
        if (at >= values.size())
            throw Exception(8144,
                            "Procedure or function " + QLatin1String(p.name) + " has too many arguments specified.");
        values[at] = a.value;
    }
    return values;
}

QString text(const std::vector<QVariant>& a, std::size_t i) {
    return i < a.size() && var::hasValue(a[i]) ? a[i].toString().trimmed() : QString();
}

[[noreturn]] void noSuchDatabaseOption(const QString& db) {
    throw Exception(15010, "The database '" + db + "' does not exist. Use sp_helpdb to show available databases.");
}

[[noreturn]] void cannotAlterDatabase(const QString& db) {
    throw Exception(5011, "User does not have permission to alter database '" + db +
                              "', the database does not exist, or the database is not in a state that allows "
                              "access checks.");
}

[[noreturn]] void optionNotInMaster(const QString& option) {
    throw Exception(5058, "Option '" + option + "' cannot be set in database 'master'.");
}

QHash<int, QString> databaseNames(sqlite3* master) {
    QHash<int, QString> names;
    Statement st(master, "SELECT dbid, name FROM __acc_databases");
    while (st.step())
        names.insert(static_cast<int>(st.integer(0)), st.text(1));
    return names;
}

QString dbOwner(sqlite3* master, int dbid) {
    Statement st(master, "SELECT owner FROM __acc_databases WHERE dbid = ?");
    st.bind(1, dbid);
    return st.step() ? st.text(0) : QString();
}

} // namespace

// ---- the session's own entry

void EmbeddedSession::failIfKilled() {
    if (!killed_ && registry_->isKilled(spid_)) {
        // SQL Server rolls the victim back and closes its connection; here the
        // victim's process does both when it next uses the session.
        if (tranCount_ > 0) {
            tranCount_ = 0;
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            schemaChanged();
        }
        lockedTables_.clear();
        killed_ = true;
        registry_->leave(spid_);
    }
    if (killed_)
        sessionerr::connectionKilled();
}

void EmbeddedSession::noteWrite(const QString& table, const QString& mode) {
    if (tranCount_ == 0)
        return; // an autocommitted statement's lock ends with it: nothing for others to see
    const QString key = mode + ':' + table.toLower();
    if (lockedTables_.contains(key))
        return;
    Statement st(db_, "SELECT id FROM __acc_objects WHERE name = ?");
    st.bind(1, table);
    const qint64 objId = st.step() ? st.integer(0) : 0;
    registry_->addLock(LockRow{spid_, database_.dbid, objId, "TAB", mode});
    lockedTables_.insert(key);
}

void EmbeddedSession::releaseLocks() {
    if (lockedTables_.isEmpty())
        return;
    lockedTables_.clear();
    registry_->releaseLocks(spid_);
}

// sysprocesses is a table of this connection's own (temp), filled from the registry
// before each statement that reads it: the registry lives in a file of its own that
// a session's connection must not attach (a transaction would hold its write lock).
void EmbeddedSession::refreshSysprocesses() {
    execSql(db_, "CREATE TEMP TABLE IF NOT EXISTS acc_sysprocesses(spid INTEGER, kpid INTEGER, blocked INTEGER, "
                 "waittype BLOB, waittime INTEGER, lastwaittype TEXT, waitresource TEXT, dbid INTEGER, uid INTEGER, "
                 "cpu INTEGER, physical_io INTEGER, memusage INTEGER, login_time TEXT, last_batch TEXT, ecid "
                 "INTEGER, open_tran INTEGER, status TEXT, sid BLOB, hostname TEXT, program_name TEXT, hostprocess "
                 "TEXT, cmd TEXT, nt_domain TEXT, nt_username TEXT, net_address TEXT, net_library TEXT, loginame "
                 "TEXT);"
                 "DELETE FROM temp.acc_sysprocesses");
    const std::vector<SessionRow> sessions = registry_->sessions();
    QSet<int> holding;
    for (const LockRow& l : registry_->locks())
        holding.insert(l.spid);
    Statement st(db_, "INSERT INTO temp.acc_sysprocesses VALUES (?1, 0, 0, x'0000', 0, 'MISCELLANEOUS', '', ?2, 1, "
                      "0, 0, 0, ?3, ?3, 0, ?4, ?5, NULL, ?6, ?7, ?8, ?9, '', '', ?10, ?11, ?12)");
    for (const SessionRow& s : sessions) {
        const bool self = s.spid == spid_;
        const QString loginTime = s.loginTime.toString("yyyy-MM-dd HH:mm:ss.zzz");
        // Other sessions' transactions are known only by the locks they hold.
        const int openTran = self ? tranCount_ : holding.contains(s.spid) ? 1 : 0;
        const QString cmd = s.killed ? "KILLED/ROLLBACK" : self ? "SELECT" : "AWAITING COMMAND";
        st.bind(1, s.spid).bind(2, s.dbid).bind(3, loginTime).bind(4, openTran);
        st.bind(5, QString(self ? "runnable" : "sleeping")).bind(6, s.client.hostname).bind(7, s.client.program);
        st.bind(8, QString::number(s.pid)).bind(9, cmd).bind(10, s.client.netAddress);
        st.bind(11, QString(s.client.netAddress.isEmpty() ? "LPC" : "TCP/IP")).bind(12, s.login);
        st.run();
        sqlite3_reset(st.handle());
    }
}

// ---- statements

void EmbeddedSession::killStatement(Translator& tr) {
    if (!tr.peek().is(Token::Number))
        tr.syntaxError();
    const int victim = tr.next().text.toInt();
    const bool allowed =
        login_.sysadmin || Site::isServerRoleMember(master_, "processadmin", login_.name).value_or(false);
    if (!allowed)
        sessionerr::killPermissionDenied();
    registry_->kill(spid_, victim);
}

// ALTER DATABASE db SET SINGLE_USER | MULTI_USER [WITH ROLLBACK IMMEDIATE | WITH NO_WAIT]
void EmbeddedSession::alterDatabase(Translator& tr) {
    tr.expectWord("DATABASE");
    const QString name = tr.identifier();
    tr.expectWord("SET");
    const QString option = tr.identifier().toUpper();
    if (option != "SINGLE_USER" && option != "MULTI_USER")
        notImplemented("ALTER DATABASE ... SET " + option);
    bool rollbackOthers = false;
    if (tr.acceptWord("WITH")) {
        if (tr.acceptWord("ROLLBACK")) {
            if (!tr.acceptWord("IMMEDIATE"))
                notImplemented("ALTER DATABASE ... WITH ROLLBACK AFTER");
            rollbackOthers = true;
        } else if (!tr.acceptWord("NO_WAIT")) {
            tr.syntaxError();
        }
    }
    setSingleUser(name, option == "SINGLE_USER", rollbackOthers);
}

void EmbeddedSession::setSingleUser(const QString& database, bool on, bool rollbackOthers) {
    const auto info = Site::findDatabase(master_, site_.dir(), database);
    if (!info || (!login_.sysadmin && dbOwner(master_, info->dbid).compare(login_.name, Qt::CaseInsensitive) != 0))
        cannotAlterDatabase(database);
    if (info->dbid == 1)
        optionNotInMaster(on ? "SINGLE_USER" : "MULTI_USER");
    registry_->setSingleUser(info->dbid, info->name, on, spid_, rollbackOthers);
}

void EmbeddedSession::refuseDropInUse(const QString& database) {
    const auto info = Site::findDatabase(master_, site_.dir(), database);
    if (!info)
        return; // dropping it says it does not exist
    if (!registry_->othersIn(info->dbid, spid_).empty())
        sessionerr::databaseInUse(info->name);
    registry_->forgetDatabase(info->dbid);
}

// ---- procedures

bool EmbeddedSession::sessionProcedure(const QString& proc, const std::vector<ProcArg>& args, Batch& batch) {
    const SessionProcedure* found = nullptr;
    for (const SessionProcedure& p : kSessionProcedures)
        if (proc.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            found = &p;
    if (!found)
        return false;
    const std::vector<QVariant> a = bindArguments(*found, args);
    const QString name = QLatin1String(found->name);
    ResultTable r;
    if (name == "sp_dboption") {
        const QString db = text(a, 0), option = text(a, 1).toLower(), value = text(a, 2).toLower();
        if (db.isEmpty() || option.isEmpty() || value.isEmpty())
            notImplemented("sp_dboption listing the options");
        if (!Site::findDatabase(master_, site_.dir(), db))
            noSuchDatabaseOption(db);
        // SQL Server takes any unique beginning of an option's name.
        if (option.size() < 6 || !QString("single user").startsWith(option))
            notImplemented("sp_dboption '" + text(a, 1) + "'");
        if (value != "true" && value != "false" && value != "on" && value != "off")
            throw Exception(15241, "Usage: sp_dboption [dbname [,optname [,'true' | 'false']]]");
        setSingleUser(db, value == "true" || value == "on", false);
        rowCount_ = 0;
        return true;
    }
    const QHash<int, QString> dbNames = databaseNames(master_);
    if (name == "sp_who") {
        const QString who = text(a, 0);
        bool isSpid = false;
        const int onlySpid = who.toInt(&isSpid);
        const bool active = who.compare("active", Qt::CaseInsensitive) == 0;
        r.columns = {column("spid", adSmallInt, 2, false),     column("ecid", adSmallInt, 2, false),
                     column("status", adWChar, 30, false),     column("loginame", adWChar, 128),
                     column("hostname", adWChar, 128, false),  column("blk", adChar, 5),
                     column("dbname", adWChar, 128),           column("cmd", adWChar, 16, false),
                     column("request_id", adInteger, 4, false)};
        for (const SessionRow& s : registry_->sessions()) {
            const bool self = s.spid == spid_;
            if (isSpid && s.spid != onlySpid)
                continue;
            if (!isSpid && !active && !who.isEmpty() && s.login.compare(who, Qt::CaseInsensitive) != 0)
                continue;
            if (active && !self && !s.killed)
                continue; // idle sessions are not active
            const QString cmd = s.killed ? "KILLED/ROLLBACK" : self ? "SELECT" : "AWAITING COMMAND";
            r.rows.push_back({s.spid, 0, QString(self ? "runnable" : "sleeping"), s.login, s.client.hostname,
                              QString("0    "), dbNames.value(s.dbid), cmd, 0});
        }
    } else {
        const QString from = text(a, 0), to = text(a, 1);
        const int first = from.isEmpty() ? 0 : from.toInt(), second = to.isEmpty() ? first : to.toInt();
        auto wanted = [&](int spid) { return first == 0 || spid == first || spid == second; };
        r.columns = {column("spid", adSmallInt, 2),  column("dbid", adSmallInt, 2),  column("ObjId", adInteger, 4),
                     column("IndId", adSmallInt, 2), column("Type", adWChar, 4),     column("Resource", adWChar, 32),
                     column("Mode", adVarWChar, 8),  column("Status", adVarWChar, 5)};
        // Every session holds a shared lock on the database it uses; the registry has the rest.
        std::vector<LockRow> locks;
        for (const SessionRow& s : registry_->sessions())
            locks.push_back(LockRow{s.spid, s.dbid, 0, "DB", "S"});
        for (LockRow& l : registry_->locks())
            locks.push_back(std::move(l));
        std::stable_sort(locks.begin(), locks.end(),
                         [](const LockRow& x, const LockRow& y) { return x.spid < y.spid; });
        for (const LockRow& l : locks)
            if (wanted(l.spid))
                r.rows.push_back({l.spid, l.dbid, l.objId, 0, l.type, QString(), l.mode, QString("GRANT")});
    }
    rowCount_ = static_cast<qint64>(r.rows.size());
    batch.result.statements.push_back({static_cast<int>(batch.result.results.size()), rowCount_});
    batch.result.results.push_back(std::move(r));
    return true;
}

} // namespace ado::embedded
