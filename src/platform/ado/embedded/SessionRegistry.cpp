/*
 * Keeps a per-site SQLite registry of sessions, their locks and single-user databases, shared by
 * every process that opens the site, plus a mapped eight-byte kill counter beside it. Most public
 * methods take mutex_, get the connection through connection(), wrap their work in a Transaction
 * and call purgeDead() first, so rows of exited processes are dropped before anything is read or
 * checked. Statements are prepared once per connection and lent out as Query objects that reset
 * themselves when destroyed. A kill marks the victim's row and then increments the shared counter;
 * isKilled() and the watcher thread read rows again only when that counter has moved. Connection,
 * statements and watcher are tied to the pid that made them, so a forked child builds its own.
 */
#include "SessionRegistry.h"
#include "SessionErrors.h"
#include "Sqlite.h"
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ado::embedded {

namespace {

// Lowest spid handed out: enter() searches upward from here, so the first session gets 51 and the
// next 52.
constexpr int kFirstSpid = 51;

// When the process started, in clock ticks since boot (field 22 of /proc/<pid>/stat):
// with the pid it names one process, even after the pid is reused. Null when it is gone.
std::optional<qint64> processStart(qint64 pid) {
    QFile f("/proc/" + QString::number(pid) + "/stat");
    // A missing /proc entry means the process has ended; nullopt then never equals a stored start
    // time, so purgeDead counts the row as dead.
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')'); // the command name may hold blanks
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' '); // from field 3 on
    // Fewer fields than expected is treated like a vanished process.
    if (fields.size() < 20)
        return std::nullopt;
    // fields[0] is field 3, so index 19 is field 22; non-numeric text gives 0.
    return fields[19].toLongLong();
}

qint64 ownStart() {
    // Read once per process and cached; 0 if /proc could not be read.
    static const qint64 start = processStart(getpid()).value_or(0);
    return start;
}

// The same pattern sessions() uses to parse loginTime back, so the two must change together.
QString now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz"); }

// Kept for the life of the process, as the pool keeps idle connections: opening
// the registry file again for every connect would cost more than the connect.
std::mutex sitesMutex;
// Keyed by the directory string exactly as passed in, so two spellings of one directory get two
// registries; callers must hold sitesMutex.
QHash<QString, std::shared_ptr<SessionRegistry>>& sites() {
    static QHash<QString, std::shared_ptr<SessionRegistry>> s;
    return s;
}

} // namespace

// A short write transaction on the registry; rolled back unless committed.
struct SessionRegistry::Transaction {
    sqlite3* db;
    bool done = false;
    // BEGIN IMMEDIATE takes the write lock at once, so reads done inside the transaction
    // (purgeDead, the free-spid search) cannot be overtaken by another writer before the commit. A
    // busy lock is retried for the busy timeout set in connection().
    explicit Transaction(sqlite3* d) : db(d) { execSql(db, "BEGIN IMMEDIATE"); }
    void commit() {
        execSql(db, "COMMIT");
        done = true;
    }
    // Runs on every exception path, so a throw midway (for example from refuseIfSingleUserInUse)
    // undoes any partial writes; the ROLLBACK result is ignored because a destructor must not
    // throw.
    ~Transaction() {
        if (!done)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
};

// A cached statement in use: reset and unbound when the caller is done.
class SessionRegistry::Query {
public:
    Query(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    // Without the reset, the next use of the same cached statement would continue from where this
    // one stopped; clearing the bindings keeps old parameters from carrying over.
    ~Query() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int i, const QVariant& v) {
        bindValue(st_, i, v);
        return *this;
    }
    // Returns true for a row and false when done; any other code throws through raiseSqlite, and
    // the destructor still resets the statement.
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            raiseSqlite(db_, rc);
        return rc == SQLITE_ROW;
    }
    // Steps until done; for INSERT, UPDATE and DELETE this is one step.
    void run() {
        while (step()) {
        }
    }
    qint64 integer(int col) const { return sqlite3_column_int64(st_, col); }
    // The byte count is read after the text pointer, so the length matches the converted text; a
    // NULL column gives an empty string.
    QString text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        return QString::fromUtf8(p, sqlite3_column_bytes(st_, col));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* st_;
};

// statements_ is keyed by the literal's address, not its text: each call site gets its own cached
// statement, and a string built at run time would make a new entry on every call. connection()
// runs first because after a fork it empties statements_, so no parent statement is reused. A
// failed prepare leaves the slot null and is tried again next time.
SessionRegistry::Query SessionRegistry::query(const char* sql) {
    sqlite3* db = connection();
    sqlite3_stmt*& st = statements_[sql];
    if (!st) {
        const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK)
            raiseSqlite(db, rc);
    }
    return Query(db, st);
}

// Returns the registry already made for dir; otherwise drops the entries whose directories are
// gone, then makes one that only stores its path, since the file is opened on first use.
std::shared_ptr<SessionRegistry> SessionRegistry::forSite(const QString& dir) {
    std::lock_guard lock(sitesMutex);
    if (const auto it = sites().constFind(dir); it != sites().constEnd())
        return it.value();
    // Sites that are gone (tests make many) keep no registry open.
    for (auto it = sites().begin(); it != sites().end();)
        it = QFileInfo::exists(it.key()) ? std::next(it) : sites().erase(it);
    auto r = std::make_shared<SessionRegistry>(dir + "/sessions.db");
    sites().insert(dir, r);
    return r;
}

SessionRegistry::SessionRegistry(QString path) : path_(std::move(path)) {}

// Only the process that started the watcher stops it: writing 1 makes the eventfd readable, which
// ends watchLoop, and join waits for that to happen.
SessionRegistry::~SessionRegistry() {
    if (watcher_ && watcherOwner_ == getpid()) {
        const quint64 one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
        watcher_->join();
        delete watcher_;
        ::close(wakeFd_);
    }
    // Statements are finalized before closing, because SQLite refuses to close a connection that
    // still has statements; a child only forgets its copy of the handle.
    if (db_ && owner_ == getpid()) {
        for (sqlite3_stmt* st : std::as_const(statements_))
            sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    // The mapping is each process's own after fork, so any process unmaps its copy.
    if (kills_)
        ::munmap(kills_, 8);
}

// The connection is reused while owner_ is this pid. On first use, or in a forked child, the
// cached statements and kill state are dropped without finalizing them, because they belong to the
// parent's connection, and a new connection is opened.
sqlite3* SessionRegistry::connection() {
    if (db_ && owner_ == getpid())
        return db_;
    // A forked child must not use its parent's connection: SQLite's file locks belong to a process.
    db_ = nullptr;
    statements_.clear();
    // A value the counter will not hold, so the next isKilled() sees a change and reloads
    // killedHere_ from the table.
    seenKills_ = ~quint64(0);
    killedHere_.clear();
    sqlite3* db = nullptr;
    // SQLite's per-connection mutex is off; mutex_ serializes all use of the connection instead.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db, flags, nullptr) != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString("out of memory");
        sqlite3_close(db);
        throw Exception(errc::NetworkError, "SQL Server does not exist or access denied. (" + path_ + ": " + msg + ")");
    }
    // A call blocked by another process's write transaction retries for up to 10 s before failing
    // as busy.
    sqlite3_busy_timeout(db, 10000);
    try {
        execSql(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
        // IF NOT EXISTS lets every opener run the schema; the transaction keeps two processes
        // opening a new file at once from interleaving.
        Transaction t(db);
        execSql(db, "CREATE TABLE IF NOT EXISTS sessions(spid INTEGER PRIMARY KEY, pid INTEGER NOT NULL, "
                    "started INTEGER NOT NULL, login TEXT NOT NULL, dbid INTEGER NOT NULL, hostname TEXT NOT NULL, "
                    "program TEXT NOT NULL, net_address TEXT NOT NULL, login_time TEXT NOT NULL, "
                    "killed INTEGER NOT NULL DEFAULT 0, waiting INTEGER NOT NULL DEFAULT 0);"
                    "CREATE TABLE IF NOT EXISTS locks(spid INTEGER NOT NULL, dbid INTEGER NOT NULL, objid INTEGER "
                    "NOT NULL, type TEXT NOT NULL, mode TEXT NOT NULL, PRIMARY KEY(spid, dbid, objid, type));"
                    "CREATE TABLE IF NOT EXISTS single_user(dbid INTEGER PRIMARY KEY);");
        t.commit();
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    db_ = db;
    owner_ = getpid();
    // A MAP_SHARED mapping is inherited across fork, so a child keeps using its parent's counter
    // mapping.
    if (!kills_)
        mapKillCounter();
    return db_;
}

// The counter file sits beside sessions.db. ftruncate zero-fills, so a new counter starts at 0.
// The descriptor is closed right after mmap, and the mapping stays valid without it. A failure to
// stat, grow or map throws the same connect error as a failed open.
void SessionRegistry::mapKillCounter() {
    const QString path = QFileInfo(path_).path() + "/sessions.kills";
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Exception(errc::NetworkError, "SQL Server does not exist or access denied. (" + path + ")");
    struct stat st {};
    void* map = MAP_FAILED;
    // Growing the file to its size is harmless when another process has done it: the bytes stay.
    if (::fstat(fd, &st) == 0 && (st.st_size >= 8 || ::ftruncate(fd, 8) == 0))
        map = ::mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        throw Exception(errc::NetworkError, "SQL Server does not exist or access denied. (" + path + ")");
    kills_ = static_cast<quint64*>(map);
}

// Called only after the kill's commit, so any process that sees the new count also finds the
// killed row.
void SessionRegistry::announceKill() { __atomic_fetch_add(kills_, 1, __ATOMIC_SEQ_CST); }

// Caller holds mutex_ and an open Transaction, and this commits nothing itself. All (pid, started)
// pairs are collected first, inside their own scope, so the SELECT is reset before the deletes run
// on the same connection. Example: a row for pid 4242 started at 1000, while /proc/4242/stat now
// says 5000, means the pid was reused, so the row is dead.
void SessionRegistry::purgeDead() {
    std::vector<std::pair<qint64, qint64>> dead;
    {
        Query st = query("SELECT DISTINCT pid, started FROM sessions");
        while (st.step()) {
            const qint64 pid = st.integer(0), started = st.integer(1);
            // This process's own rows are skipped without reading /proc.
            if (pid == getpid() && started == ownStart())
                continue;
            if (processStart(pid) != started)
                dead.emplace_back(pid, started);
        }
    }
    // Locks go first because their subquery finds spids through the session rows that are deleted
    // next.
    for (const auto& [pid, started] : dead) {
        Query locks = query("DELETE FROM locks WHERE spid IN (SELECT spid FROM sessions WHERE pid = ?1 AND "
                            "started = ?2)");
        locks.bind(1, pid).bind(2, started).run();
        Query st = query("DELETE FROM sessions WHERE pid = ? AND started = ?");
        st.bind(1, pid).bind(2, started).run();
    }
}

// Caller holds mutex_ and a transaction. Killed sessions are left out, so a killed session still
// in the table does not block single-user mode; except 0 excludes nothing, since spids start at
// 51.
std::vector<int> SessionRegistry::othersInLocked(int dbid, int except) {
    Query st = query("SELECT spid FROM sessions WHERE dbid = ? AND spid <> ? AND killed = 0 ORDER BY spid");
    st.bind(1, dbid).bind(2, except);
    std::vector<int> out;
    while (st.step())
        out.push_back(static_cast<int>(st.integer(0)));
    return out;
}

void SessionRegistry::refuseIfSingleUserInUse(int dbid, const QString& dbName, int except) {
    Query st = query("SELECT 1 FROM single_user WHERE dbid = ?");
    st.bind(1, dbid);
    // Throws only when dbid is marked single-user and some live session other than except is using
    // it.
    if (st.step() && !othersInLocked(dbid, except).empty())
        throw sqlerr::singleUserInUse(dbName);
}

// Dead sessions are purged first, so a crashed process's rows neither block the single-user check
// nor keep their spids. The search and the insert share one IMMEDIATE transaction, so two
// processes cannot take the same number.
int SessionRegistry::enter(const QString& login, int dbid, const QString& dbName, const ClientInfo& client) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    refuseIfSingleUserInUse(dbid, dbName, 0);
    // The lowest free spid, as SQL Server hands out the numbers of ended sessions again.
    Query free = query("SELECT CASE WHEN NOT EXISTS(SELECT 1 FROM sessions WHERE spid = ?1) THEN ?1 ELSE "
                       "(SELECT min(spid) + 1 FROM sessions s WHERE spid >= ?1 AND NOT EXISTS(SELECT 1 FROM "
                       "sessions n WHERE n.spid = s.spid + 1)) END");
    // 51 is taken when it is free; otherwise the smallest spid s ≥ 51 whose s+1 is absent gives
    // s+1. With 51, 52 and 54 in use the result is 53; with 51 and 52 it is also 53.
    free.bind(1, kFirstSpid);
    // The CASE always yields one row with a value, so the result of step() is not checked.
    free.step();
    const int spid = static_cast<int>(free.integer(0));
    Query st = query("INSERT INTO sessions(spid, pid, started, login, dbid, hostname, program, net_address, "
                     "login_time) VALUES (?,?,?,?,?,?,?,?,?)");
    // The pid and start time identify this process for purgeDead in every other process.
    st.bind(1, spid).bind(2, static_cast<qint64>(getpid())).bind(3, ownStart()).bind(4, login).bind(5, dbid);
    st.bind(6, client.hostname).bind(7, client.program).bind(8, client.netAddress).bind(9, now()).run();
    t.commit();
    return spid;
}

// The session row is deleted only when it belongs to this pid. The spid is dropped from
// killedHere_ after the commit, so a later session that reuses the number is not reported as
// killed.
void SessionRegistry::leave(int spid) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    Query locks = query("DELETE FROM locks WHERE spid = ?");
    locks.bind(1, spid).run();
    Query st = query("DELETE FROM sessions WHERE spid = ? AND pid = ?");
    st.bind(1, spid).bind(2, static_cast<qint64>(getpid())).run();
    t.commit();
    killedHere_.remove(spid);
}

// The session itself is excluded, so it does not count against its own move into a single-user
// database.
void SessionRegistry::changeDatabase(int spid, int dbid, const QString& dbName) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    refuseIfSingleUserInUse(dbid, dbName, spid);
    Query st = query("UPDATE sessions SET dbid = ? WHERE spid = ?");
    st.bind(1, dbid).bind(2, spid).run();
    t.commit();
}

// No Transaction: a single UPDATE commits on its own, and an unknown spid updates nothing.
void SessionRegistry::setWaiting(int spid, bool waiting) {
    std::lock_guard lock(mutex_);
    Query st = query("UPDATE sessions SET waiting = ? WHERE spid = ?");
    st.bind(1, waiting ? 1 : 0).bind(2, spid).run();
}

// Only an X request overwrites an existing row: S then X leaves X, and X then S also leaves X.
void SessionRegistry::addLock(const LockRow& l) {
    std::lock_guard lock(mutex_);
    // One row per resource with the strongest mode asked for, as SQL Server converts a lock.
    Query st = query("INSERT INTO locks(spid, dbid, objid, type, mode) VALUES (?,?,?,?,?) ON CONFLICT "
                     "(spid, dbid, objid, type) DO UPDATE SET mode = excluded.mode WHERE excluded.mode = 'X'");
    st.bind(1, l.spid).bind(2, l.dbid).bind(3, l.objId).bind(4, l.type).bind(5, l.mode).run();
}

void SessionRegistry::releaseLocks(int spid) {
    std::lock_guard lock(mutex_);
    Query st = query("DELETE FROM locks WHERE spid = ?");
    st.bind(1, spid).run();
}

// connection() runs first so that kills_ is mapped and, after a fork, the cached state is reset.
// While the shared counter equals seenKills_, the cached set answers without touching SQLite. When
// it moves, for example from 3 to 4 after another process kills spid 53 here, the set is rebuilt
// and 53 is found.
bool SessionRegistry::isKilled(int spid) {
    std::lock_guard lock(mutex_);
    connection();
    const quint64 kills = __atomic_load_n(kills_, __ATOMIC_SEQ_CST);
    if (kills != seenKills_) {
        seenKills_ = kills;
        Query st = query("SELECT spid FROM sessions WHERE pid = ? AND started = ? AND killed <> 0");
        st.bind(1, static_cast<qint64>(getpid())).bind(2, ownStart());
        killedHere_.clear();
        while (st.step())
            killedHere_.insert(static_cast<int>(st.integer(0)));
    }
    return killedHere_.contains(spid);
}

// The watcher is started on first use in a process, or again in a forked child, whose copy of the
// parent's thread does not run. Lock order is watchMutex_ then mutex_, here and in watchLoop, so
// code holding mutex_ must not take watchMutex_. A second watch of the same spid replaces its
// callback.
void SessionRegistry::watch(int spid, std::function<void()> onKilled) {
    std::lock_guard lock(watchMutex_);
    if (!watcher_ || watcherOwner_ != getpid()) {
        watched_.clear(); // a forked child's copies of its parent's sessions are not its own
        {
            std::lock_guard registry(mutex_);
            connection(); // maps the kill counter
        }
        // The counter starts at 0 and is never read, so after the destructor's write it stays
        // readable.
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
        if (wakeFd_ < 0)
            throw Exception(errc::NetworkError, "SQL Server does not exist or access denied. (eventfd)");
        watcherOwner_ = getpid();
        // The count as of now, not as of whenever the thread first runs: a kill in between must count.
        const quint64 seen = __atomic_load_n(kills_, __ATOMIC_SEQ_CST);
        // The thread uses this, so the registry must outlive it; the destructor joins it before
        // anything is freed.
        watcher_ = new std::thread([this, seen] { watchLoop(seen); });
    }
    watched_.insert(spid, std::move(onKilled));
}

// Callbacks run while watchLoop holds watchMutex_, so taking the lock here waits for a call
// already under way; after return, spid's callback is not called again.
void SessionRegistry::unwatch(int spid) {
    std::lock_guard lock(watchMutex_);
    watched_.remove(spid);
}

// Wakes ten times a second to read the shared kill counter, a memory read and no
// lock, and tells this process's killed sessions only when it has moved.
void SessionRegistry::watchLoop(quint64 seen) {
    pollfd wake{wakeFd_, POLLIN, 0};
    // A 100 ms timeout (0) or an error such as an interrupted poll (<0) keeps the loop going; only
    // a readable eventfd ends it.
    while (::poll(&wake, 1, 100) <= 0 || (wake.revents & POLLIN) == 0) {
        const quint64 kills = __atomic_load_n(kills_, __ATOMIC_SEQ_CST);
        if (kills == seen)
            continue;
        seen = kills;
        // A callback that calls watch or unwatch on this registry would block on this lock.
        std::lock_guard lock(watchMutex_);
        for (auto it = watched_.cbegin(); it != watched_.cend(); ++it) {
            // The first isKilled of a pass rebuilds the set and the rest reuse it. A killed
            // session that is still watched is called again at every later counter change.
            try {
                if (isKilled(it.key()))
                    it.value()();
            } catch (const Exception&) {
                // The session finds its kill itself at its next call.
            }
        }
    }
}

// The self check needs no lock. Dead sessions are purged first, so a victim whose process has died
// is reported as not active. The counter is bumped only after the commit.
void SessionRegistry::kill(int killer, int victim) {
    if (killer == victim)
        throw sqlerr::killOwnProcess();
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    Query st = query("SELECT 1 FROM sessions WHERE spid = ? AND killed = 0");
    st.bind(1, victim);
    if (!st.step())
        throw sqlerr::notActiveProcess(victim);
    Query mark = query("UPDATE sessions SET killed = 1 WHERE spid = ?");
    mark.bind(1, victim).run();
    t.commit();
    announceKill();
}

// Runs in a write transaction because purgeDead may delete, and the commit keeps those deletions.
std::vector<SessionRow> SessionRegistry::sessions() {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    Query st = query("SELECT spid, pid, login, dbid, hostname, program, net_address, login_time, killed, waiting "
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
        r.waiting = st.integer(9) != 0;
        out.push_back(std::move(r));
    }
    t.commit();
    return out;
}

std::vector<LockRow> SessionRegistry::locks() {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    Query st = query("SELECT spid, dbid, objid, type, mode FROM locks ORDER BY spid, dbid, objid");
    std::vector<LockRow> out;
    while (st.step())
        out.push_back(LockRow{static_cast<int>(st.integer(0)), static_cast<int>(st.integer(1)), st.integer(2),
                              st.text(3), st.text(4)});
    t.commit();
    return out;
}

// The locking wrapper around othersInLocked, purging dead sessions first.
std::vector<int> SessionRegistry::othersIn(int dbid, int except) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    std::vector<int> out = othersInLocked(dbid, except);
    t.commit();
    return out;
}

// With no other session in the database, the mark is just set or cleared. With others present:
// rollbackOthers marks them killed first; otherwise an already single-user database throws 5064,
// and turning the mode on throws 5070. For example, turning single-user off while others use it,
// without rollbackOthers, throws because single is true. INSERT OR IGNORE makes turning it on
// twice harmless, and the counter is bumped only when someone was marked.
void SessionRegistry::setSingleUser(int dbid, const QString& dbName, bool on, int by, bool rollbackOthers) {
    std::lock_guard lock(mutex_);
    Transaction t(connection());
    purgeDead();
    const std::vector<int> others = othersInLocked(dbid, by);
    bool single = false;
    {
        Query st = query("SELECT 1 FROM single_user WHERE dbid = ?");
        st.bind(1, dbid);
        single = st.step();
    }
    if (!others.empty()) {
        if (rollbackOthers) {
            for (int spid : others) {
                Query mark = query("UPDATE sessions SET killed = 1 WHERE spid = ?");
                mark.bind(1, spid).run();
            }
        } else if (single) {
            throw sqlerr::stateChangeWhileSingleUser(dbName);
        } else if (on) {
            throw sqlerr::stateChangeWhileInUse(dbName);
        }
    }
    Query st =
        query(on ? "INSERT OR IGNORE INTO single_user(dbid) VALUES (?)" : "DELETE FROM single_user WHERE dbid = ?");
    st.bind(1, dbid).run();
    t.commit();
    if (rollbackOthers && !others.empty())
        announceKill();
}

// No purge or Transaction: one DELETE in autocommit, a no-op for an unmarked dbid.
void SessionRegistry::forgetDatabase(int dbid) {
    std::lock_guard lock(mutex_);
    Query st = query("DELETE FROM single_user WHERE dbid = ?");
    st.bind(1, dbid).run();
}

} // namespace ado::embedded
