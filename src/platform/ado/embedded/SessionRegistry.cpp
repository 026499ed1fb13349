#include "SessionRegistry.h"
#include "SessionErrors.h"
#include "Sqlite.h"
#include <QFile>
#include <QHash>
#include <sqlite3.h>
#include <unistd.h>

namespace ado::embedded {

namespace {

constexpr int kFirstSpid = 51;

// When the process started, in clock ticks since boot (field 22 of /proc/<pid>/stat):
// with the pid it names one process, even after the pid is reused. Null when it is gone.
std::optional<qint64> processStart(qint64 pid) {
    QFile f("/proc/" + QString::number(pid) + "/stat");
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')'); // the command name may hold blanks
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' '); // from field 3 on
    if (fields.size() < 20)
        return std::nullopt;
    return fields[19].toLongLong();
}

qint64 ownStart() {
    static const qint64 start = processStart(getpid()).value_or(0);
    return start;
}

QString now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz"); }

std::mutex sitesMutex;
QHash<QString, std::weak_ptr<SessionRegistry>>& sites() {
    static QHash<QString, std::weak_ptr<SessionRegistry>> s;
    return s;
}

} // namespace

// A short write transaction on the registry; rolled back unless committed.
struct SessionRegistry::Transaction {
    sqlite3* db;
    bool done = false;
    explicit Transaction(sqlite3* d) : db(d) { execSql(db, "BEGIN IMMEDIATE"); }
    void commit() {
        execSql(db, "COMMIT");
        done = true;
    }
    ~Transaction() {
        if (!done)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
};

std::shared_ptr<SessionRegistry> SessionRegistry::forSite(const QString& dir) {
    std::lock_guard lock(sitesMutex);
    std::weak_ptr<SessionRegistry>& slot = sites()[dir];
    if (auto r = slot.lock())
        return r;
    auto r = std::make_shared<SessionRegistry>(dir + "/sessions.db");
    slot = r;
    return r;
}

SessionRegistry::SessionRegistry(QString path) : path_(std::move(path)) {}

SessionRegistry::~SessionRegistry() {
    if (db_ && owner_ == getpid()) {
        sqlite3_finalize(dataVersion_);
        sqlite3_close(db_);
    }
}

sqlite3* SessionRegistry::connection() {
    if (db_ && owner_ == getpid())
        return db_;
    // A forked child must not use its parent's connection: SQLite's file locks belong to a process.
    db_ = nullptr;
    dataVersion_ = nullptr;
    seenVersion_ = -1;
    killedHere_.clear();
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, flags, nullptr) != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString("out of memory");
        sqlite3_close(db);
        throw Exception(errc::NetworkError, "SQL Server does not exist or access denied. (" + path_ + ": " + msg + ")");
    }
    sqlite3_busy_timeout(db, 10000);
    try {
        execSql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
        Transaction t(db);
        execSql(db, "CREATE TABLE IF NOT EXISTS sessions(spid INTEGER PRIMARY KEY, pid INTEGER NOT NULL, "
                    "started INTEGER NOT NULL, login TEXT NOT NULL, dbid INTEGER NOT NULL, hostname TEXT NOT NULL, "
                    "program TEXT NOT NULL, net_address TEXT NOT NULL, login_time TEXT NOT NULL, "
                    "killed INTEGER NOT NULL DEFAULT 0);"
                    "CREATE TABLE IF NOT EXISTS locks(spid INTEGER NOT NULL, dbid INTEGER NOT NULL, objid INTEGER "
                    "NOT NULL, type TEXT NOT NULL, mode TEXT NOT NULL, PRIMARY KEY(spid, dbid, objid, type));"
                    "CREATE TABLE IF NOT EXISTS single_user(dbid INTEGER PRIMARY KEY);");
        t.commit();
        sqlite3_prepare_v3(db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &dataVersion_, nullptr);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    db_ = db;
    owner_ = getpid();
    return db_;
}

void SessionRegistry::purgeDead() {
    std::vector<std::pair<qint64, qint64>> dead;
    {
        Statement st(db_, "SELECT DISTINCT pid, started FROM sessions");
        while (st.step()) {
            const qint64 pid = st.integer(0), started = st.integer(1);
            if (pid == getpid() && started == ownStart())
                continue;
            if (processStart(pid) != started)
                dead.emplace_back(pid, started);
        }
    }
    for (const auto& [pid, started] : dead) {
        Statement locks(db_, "DELETE FROM locks WHERE spid IN (SELECT spid FROM sessions WHERE pid = ?1 AND "
                             "started = ?2)");
        locks.bind(1, pid).bind(2, started).run();
        Statement st(db_, "DELETE FROM sessions WHERE pid = ? AND started = ?");
        st.bind(1, pid).bind(2, started).run();
    }
}

std::vector<int> SessionRegistry::othersInLocked(int dbid, int except) {
    Statement st(db_, "SELECT spid FROM sessions WHERE dbid = ? AND spid <> ? AND killed = 0 ORDER BY spid");
    st.bind(1, dbid).bind(2, except);
    std::vector<int> out;
    while (st.step())
        out.push_back(static_cast<int>(st.integer(0)));
    return out;
}

void SessionRegistry::refuseIfSingleUserInUse(int dbid, const QString& dbName, int except) {
    Statement st(db_, "SELECT 1 FROM single_user WHERE dbid = ?");
    st.bind(1, dbid);
    if (st.step() && !othersInLocked(dbid, except).empty())
        sessionerr::singleUserInUse(dbName);
}

int SessionRegistry::enter(const QString& login, int dbid, const QString& dbName, const ClientInfo& client) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    refuseIfSingleUserInUse(dbid, dbName, 0);
    // The lowest free spid, as SQL Server hands out the numbers of ended sessions again.
    Statement free(db_, "SELECT CASE WHEN NOT EXISTS(SELECT 1 FROM sessions WHERE spid = ?1) THEN ?1 ELSE "
                        "(SELECT min(spid) + 1 FROM sessions s WHERE spid >= ?1 AND NOT EXISTS(SELECT 1 FROM "
                        "sessions n WHERE n.spid = s.spid + 1)) END");
    free.bind(1, kFirstSpid);
    free.step();
    const int spid = static_cast<int>(free.integer(0));
    Statement st(db_, "INSERT INTO sessions(spid, pid, started, login, dbid, hostname, program, net_address, "
                      "login_time) VALUES (?,?,?,?,?,?,?,?,?)");
    st.bind(1, spid).bind(2, static_cast<qint64>(getpid())).bind(3, ownStart()).bind(4, login).bind(5, dbid);
    st.bind(6, client.hostname).bind(7, client.program).bind(8, client.netAddress).bind(9, now()).run();
    t.commit();
    return spid;
}

void SessionRegistry::leave(int spid) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    Statement locks(db_, "DELETE FROM locks WHERE spid = ?");
    locks.bind(1, spid).run();
    Statement st(db_, "DELETE FROM sessions WHERE spid = ? AND pid = ?");
    st.bind(1, spid).bind(2, static_cast<qint64>(getpid())).run();
    t.commit();
    killedHere_.remove(spid);
}

void SessionRegistry::changeDatabase(int spid, int dbid, const QString& dbName) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    refuseIfSingleUserInUse(dbid, dbName, spid);
    Statement st(db_, "UPDATE sessions SET dbid = ? WHERE spid = ?");
    st.bind(1, dbid).bind(2, spid).run();
    t.commit();
}

void SessionRegistry::addLock(const LockRow& l) {
    std::lock_guard lock(mutex_);
    // One row per resource with the strongest mode asked for, as SQL Server converts a lock.
    Statement st(connection(),
                 "INSERT INTO locks(spid, dbid, objid, type, mode) VALUES (?,?,?,?,?) ON CONFLICT "
                 "(spid, dbid, objid, type) DO UPDATE SET mode = excluded.mode WHERE excluded.mode = 'X'");
    st.bind(1, l.spid).bind(2, l.dbid).bind(3, l.objId).bind(4, l.type).bind(5, l.mode).run();
}

void SessionRegistry::releaseLocks(int spid) {
    std::lock_guard lock(mutex_);
    Statement st(connection(), "DELETE FROM locks WHERE spid = ?");
    st.bind(1, spid).run();
}

bool SessionRegistry::isKilled(int spid) {
    std::lock_guard lock(mutex_);
    connection();
    // data_version moves only when another connection commits: the common call costs one step.
    qint64 version = -1;
    if (sqlite3_step(dataVersion_) == SQLITE_ROW)
        version = sqlite3_column_int64(dataVersion_, 0);
    sqlite3_reset(dataVersion_);
    if (version != seenVersion_) {
        seenVersion_ = version;
        Statement st(db_, "SELECT spid FROM sessions WHERE pid = ? AND started = ? AND killed <> 0");
        st.bind(1, static_cast<qint64>(getpid())).bind(2, ownStart());
        killedHere_.clear();
        while (st.step())
            killedHere_.insert(static_cast<int>(st.integer(0)));
    }
    return killedHere_.contains(spid);
}

void SessionRegistry::kill(int killer, int victim) {
    if (killer == victim)
        sessionerr::killOwnProcess();
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    Statement st(db_, "SELECT pid FROM sessions WHERE spid = ? AND killed = 0");
    st.bind(1, victim);
    if (!st.step())
        sessionerr::notActiveProcess(victim);
    const qint64 pid = st.integer(0);
    Statement mark(db_, "UPDATE sessions SET killed = 1 WHERE spid = ?");
    mark.bind(1, victim).run();
    t.commit();
    // This connection's own writes leave data_version alone: a victim in this process learns it here.
    if (pid == getpid())
        killedHere_.insert(victim);
}

std::vector<SessionRow> SessionRegistry::sessions() {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    Statement st(db_, "SELECT spid, pid, login, dbid, hostname, program, net_address, login_time, killed "
                      "FROM sessions ORDER BY spid");
    std::vector<SessionRow> out;
    while (st.step()) {
        SessionRow r;
        r.spid = static_cast<int>(st.integer(0));
        r.pid = st.integer(1);
        r.login = st.text(2);
        r.dbid = static_cast<int>(st.integer(3));
        r.client = ClientInfo{st.text(4), st.text(5), st.text(6)};
        r.loginTime = QDateTime::fromString(st.text(7), "yyyy-MM-dd HH:mm:ss.zzz");
        r.killed = st.integer(8) != 0;
        out.push_back(std::move(r));
    }
    t.commit();
    return out;
}

std::vector<LockRow> SessionRegistry::locks() {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    Statement st(db_, "SELECT spid, dbid, objid, type, mode FROM locks ORDER BY spid, dbid, objid");
    std::vector<LockRow> out;
    while (st.step())
        out.push_back(LockRow{static_cast<int>(st.integer(0)), static_cast<int>(st.integer(1)), st.integer(2),
                              st.text(3), st.text(4)});
    t.commit();
    return out;
}

std::vector<int> SessionRegistry::othersIn(int dbid, int except) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    std::vector<int> out = othersInLocked(dbid, except);
    t.commit();
    return out;
}

bool SessionRegistry::isSingleUser(int dbid) {
    std::lock_guard lock(mutex_);
    Statement st(connection(), "SELECT 1 FROM single_user WHERE dbid = ?");
    st.bind(1, dbid);
    return st.step();
}

void SessionRegistry::setSingleUser(int dbid, const QString& dbName, bool on, int by, bool rollbackOthers) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    const std::vector<int> others = othersInLocked(dbid, by);
    bool single = false;
    {
        Statement st(db_, "SELECT 1 FROM single_user WHERE dbid = ?");
        st.bind(1, dbid);
        single = st.step();
    }
    if (!others.empty()) {
        if (rollbackOthers) {
            for (int spid : others) {
                Statement mark(db_, "UPDATE sessions SET killed = 1 WHERE spid = ?");
                mark.bind(1, spid).run();
                Statement pid(db_, "SELECT pid FROM sessions WHERE spid = ?");
                pid.bind(1, spid);
                if (pid.step() && pid.integer(0) == getpid())
                    killedHere_.insert(spid);
            }
        } else if (single) {
            sessionerr::stateChangeWhileSingleUser(dbName);
        } else if (on) {
            sessionerr::stateChangeWhileInUse(dbName);
        }
    }
    Statement st(db_,
                 on ? "INSERT OR IGNORE INTO single_user(dbid) VALUES (?)" : "DELETE FROM single_user WHERE dbid = ?");
    st.bind(1, dbid).run();
    t.commit();
}

void SessionRegistry::forgetDatabase(int dbid) {
    std::lock_guard lock(mutex_);
    Statement st(connection(), "DELETE FROM single_user WHERE dbid = ?");
    st.bind(1, dbid).run();
}

} // namespace ado::embedded
