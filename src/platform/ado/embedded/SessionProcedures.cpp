// Sessions as the other processes see them: the registry's side of a session
// (kills, locks, the database it uses) and the statements and procedures that
// read or change it: KILL, ALTER DATABASE ... SET SINGLE_USER, sp_who, sp_lock,
// sp_dboption and master..sysprocesses.
#include "EmbeddedSession.h"
#include "ResultColumns.h"
#include "ServerErrors.h"
#include "SessionErrors.h"
#include "Sqlite.h"
#include "platform/core/Variant.h"
#include <QDir>
#include <QFile>
#include <QHash>

namespace ado::embedded {

namespace {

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

// What SQL Server lists as a local client's net_address: this machine's network adapter
// (its hardware address as 12 hex digits), so that no session is without one.
QString localAdapterAddress() {
    static const QString address = [] {
        const QDir net("/sys/class/net");
        for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            QFile file(net.filePath(name + "/address"));
            if (name == "lo" || !file.open(QIODevice::ReadOnly))
                continue;
            const QString hex = QString::fromLatin1(file.readAll()).trimmed().remove(':').toUpper();
            if (hex.size() == 12 && hex != QString(12, '0'))
                return hex;
        }
        return QString(12, '0');
    }();
    return address;
}

// The session a waiting one waits for: whoever holds an exclusive lock in its database.
int blockerOf(const SessionRow& s, const std::vector<LockRow>& locks) {
    if (!s.waiting)
        return 0;
    for (const LockRow& l : locks)
        if (l.dbid == s.dbid && l.mode == "X" && l.spid != s.spid)
            return l.spid;
    return 0;
}

} // namespace

// ---- the session's own entry

EmbeddedSession::Call::Call(EmbeddedSession& s) : s_(s), lock_(s.use_) { s_.failIfKilled(); }

EmbeddedSession::Call::~Call() {
    if (!s_.waitingNoted_)
        return;
    s_.waitingNoted_ = false;
    try {
        s_.registry_->setWaiting(s_.spid_, false);
    } catch (const Exception&) {
        // Only sysprocesses' blocked column is stale until the next wait.
    }
}

void EmbeddedSession::noteWaiting() {
    if (waitingNoted_ || killed_)
        return;
    waitingNoted_ = true;
    try {
        registry_->setWaiting(spid_, true);
    } catch (const Exception&) {
        // The wait goes on unseen.
    }
}

void EmbeddedSession::failIfKilled() {
    if (!killed_ && registry_->isKilled(spid_))
        endKilled();
    if (killed_)
        throw sqlerr::connectionKilled();
}

// SQL Server rolls the victim back and closes its connection at once; here the
// registry's thread does it for an idle session, or the session's next call.
void EmbeddedSession::endKilled() {
    if (killed_)
        return;
    killed_ = true;
    lockedTables_.clear();
    // Out of the registry before the rollback frees the database: whoever gets the
    // lock next no longer sees the victim.
    try {
        registry_->leave(spid_);
    } catch (const Exception&) {
        // The row goes when a reader finds this process gone.
    }
    if (tranCount_ > 0) {
        tranCount_ = 0;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        schemaChanged();
    }
    // A killed session has ended, and its #tables with it; a failure here is retried at close.
    if (dropTemporaryTables())
        schemaChanged();
}

void EmbeddedSession::onKilledElsewhere() {
    std::unique_lock lock(use_, std::try_to_lock);
    if (lock.owns_lock())
        endKilled();
    else
        cancel(); // a running statement or lock wait stops; the next call ends the session
}

void EmbeddedSession::noteWrite(const QString& table, const QString& mode) {
    if (tranCount_ == 0)
        return; // an autocommitted statement's lock ends with it: nothing for others to see
    if (isTemporaryName(table))
        return; // no other session can reach a #table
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
    const std::vector<LockRow> locks = registry_->locks();
    QSet<int> holding;
    for (const LockRow& l : locks)
        holding.insert(l.spid);
    Statement st(db_, "INSERT INTO temp.acc_sysprocesses VALUES (?1, 0, ?13, x'0000', 0, ?14, '', ?2, 1, "
                      "0, 0, 0, ?3, ?3, 0, ?4, ?5, NULL, ?6, ?7, ?8, ?9, '', '', ?10, ?11, ?12)");
    for (const SessionRow& s : sessions) {
        const bool self = s.spid == spid_;
        const QString loginTime = s.loginTime.toString("yyyy-MM-dd HH:mm:ss.zzz");
        // Other sessions' transactions are known only by the locks they hold.
        const int openTran = self ? tranCount_ : holding.contains(s.spid) ? 1 : 0;
        const QString cmd = s.killed ? "KILLED/ROLLBACK" : self ? "SELECT" : "AWAITING COMMAND";
        st.bind(1, s.spid).bind(2, s.dbid).bind(3, loginTime).bind(4, openTran);
        st.bind(5, QString(self ? "runnable" : "sleeping")).bind(6, s.client.hostname).bind(7, s.client.program);
        st.bind(8, QString::number(s.pid)).bind(9, cmd);
        st.bind(10, s.client.netAddress.isEmpty() ? localAdapterAddress() : s.client.netAddress);
        st.bind(11, QString(s.client.netAddress.isEmpty() ? "LPC" : "TCP/IP")).bind(12, s.login);
        st.bind(13, blockerOf(s, locks)).bind(14, QString(s.waiting ? "LCK_M_X" : "MISCELLANEOUS"));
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
        throw sqlerr::killPermissionDenied();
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
    if (tranCount_ > 0)
        throw sqlerr::alterDatabaseInTransaction();
    setSingleUser(name, option == "SINGLE_USER", rollbackOthers);
}

void EmbeddedSession::setSingleUser(const QString& database, bool on, bool rollbackOthers) {
    const auto info = Site::findDatabase(master_, site_.dir(), database);
    if (!info || (!login_.sysadmin && dbOwner(master_, info->dbid).compare(login_.name, Qt::CaseInsensitive) != 0))
        throw sqlerr::cannotAlterDatabase(database);
    if (info->dbid == 1)
        throw sqlerr::optionNotInMaster(on ? "SINGLE_USER" : "MULTI_USER");
    registry_->setSingleUser(info->dbid, info->name, on, spid_, rollbackOthers);
}

void EmbeddedSession::dropUnusedDatabase(const QString& database) {
    const auto info = Site::findDatabase(master_, site_.dir(), database);
    if (info && !registry_->othersIn(info->dbid, spid_).empty())
        throw sqlerr::databaseInUse(info->name);
    site_.dropDatabase(master_, database); // 3701 when it does not exist
    if (info)
        registry_->forgetDatabase(info->dbid);
}

// ---- procedures

// sp_dboption: only 'single user' is kept; the other options mean nothing to SQLite.
ProcResults EmbeddedSession::spDbOption(const ProcArgs& a) {
    const QString db = a.text("@dbname").trimmed(), option = a.text("@optname").trimmed().toLower(),
                  value = a.text("@optvalue").trimmed().toLower();
    if (db.isEmpty() || option.isEmpty() || value.isEmpty())
        notImplemented("sp_dboption listing the options");
    if (!Site::findDatabase(master_, site_.dir(), db))
        throw sqlerr::noSuchDatabaseForOption(db);
    // SQL Server takes any unique beginning of an option's name.
    if (option.size() < 6 || !QString("single user").startsWith(option))
        notImplemented("sp_dboption '" + a.text("@optname") + "'");
    if (value != "true" && value != "false" && value != "on" && value != "off")
        throw sqlerr::dboptionUsage();
    setSingleUser(db, value == "true" || value == "on", false);
    return std::nullopt;
}

// sp_who [@loginame = login | spid | 'ACTIVE']
ProcResults EmbeddedSession::spWho(const ProcArgs& a) {
    const QString who = a.text("@loginame").trimmed();
    bool isSpid = false;
    const int onlySpid = who.toInt(&isSpid);
    const bool active = who.compare("active", Qt::CaseInsensitive) == 0;
    const QHash<int, QString> dbNames = databaseNames(master_);
    const std::vector<LockRow> locks = registry_->locks();
    ResultTable r;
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
                          QString::number(blockerOf(s, locks)).leftJustified(5), dbNames.value(s.dbid), cmd, 0});
    }
    return r;
}

// sp_lock [@spid1 [, @spid2]]
ProcResults EmbeddedSession::spLock(const ProcArgs& a) {
    const int first = a.given("@spid1") ? a.value("@spid1").toInt() : 0;
    const int second = a.given("@spid2") ? a.value("@spid2").toInt() : first;
    auto wanted = [&](int spid) { return first == 0 || spid == first || spid == second; };
    ResultTable r;
    r.columns = {column("spid", adSmallInt, 2),  column("dbid", adSmallInt, 2),  column("ObjId", adInteger, 4),
                 column("IndId", adSmallInt, 2), column("Type", adWChar, 4),     column("Resource", adWChar, 32),
                 column("Mode", adVarWChar, 8),  column("Status", adVarWChar, 5)};
    // Every session holds a shared lock on the database it uses; the registry has the rest.
    std::vector<LockRow> locks;
    for (const SessionRow& s : registry_->sessions())
        locks.push_back(LockRow{s.spid, s.dbid, 0, "DB", "S"});
    for (LockRow& l : registry_->locks())
        locks.push_back(std::move(l));
    std::stable_sort(locks.begin(), locks.end(), [](const LockRow& x, const LockRow& y) { return x.spid < y.spid; });
    for (const LockRow& l : locks)
        if (wanted(l.spid))
            r.rows.push_back({l.spid, l.dbid, l.objId, 0, l.type, QString(), l.mode, QString("GRANT")});
    return r;
}

} // namespace ado::embedded
