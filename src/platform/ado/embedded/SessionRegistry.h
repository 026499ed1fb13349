#pragma once
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ado::embedded {

// What a client says about itself when it connects.
struct ClientInfo {
    QString hostname;   // the workstation name ("Workstation ID"); the machine's name when not given
    QString program;    // "Application Name"; this program's name when not given
    QString netAddress; // the client's address when it came over the network
};

struct SessionRow {
    int spid = 0;
    qint64 pid = 0; // the OS process that holds the session
    QString login;
    int dbid = 0;
    ClientInfo client;
    QDateTime loginTime;
    bool killed = false;  // killed, its process not yet told
    bool waiting = false; // waiting for another session's lock
};

struct LockRow {
    int spid = 0;
    int dbid = 0;
    qint64 objId = 0;
    QString type; // DB or TAB
    QString mode; // S, X
};

// The sessions of every process that has a site open, kept in a SQLite file of
// its own beside master.db (sessions.db). Not in master.db: a session inside a
// transaction holds master's write lock (every database attaches it), and
// connecting must not wait for another connection's transaction to end.
// A session whose process has died is dropped the next time the registry is read
// or entered: each row keeps its process's id and start time, so a reused pid
// does not keep a dead session alive.
class SessionRegistry {
public:
    // The registry of the site in dir, one per process and site.
    static std::shared_ptr<SessionRegistry> forSite(const QString& dir);

    explicit SessionRegistry(QString path);
    ~SessionRegistry();
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    // Adds a session and returns its spid, the lowest free one from 51.
    // 924 when the database is in single-user mode and someone uses it.
    int enter(const QString& login, int dbid, const QString& dbName, const ClientInfo& client);
    void leave(int spid);
    void changeDatabase(int spid, int dbid, const QString& dbName); // 924 as enter

    void setWaiting(int spid, bool waiting);
    void addLock(const LockRow& lock);
    void releaseLocks(int spid);

    // Whether another session killed this one. Cheap: it reads the registry only
    // after some session has been killed.
    bool isKilled(int spid);
    void kill(int killer, int victim); // 6104 own, 6106 unknown

    // Calls onKilled, from a thread of the registry's, soon after another session kills
    // spid, until unwatch(spid) (which waits for a call under way). onKilled must not
    // wait for its session: a busy session learns of its kill at its next call anyway.
    void watch(int spid, std::function<void()> onKilled);
    void unwatch(int spid);

    std::vector<SessionRow> sessions();
    std::vector<LockRow> locks();
    // The live sessions, killed ones left out, that use dbid, except one.
    std::vector<int> othersIn(int dbid, int except);

    // Refused while other sessions use the database, unless they are to be rolled back
    // (killed): 5064 when it is single-user already, 5070 when it is to become so.
    void setSingleUser(int dbid, const QString& dbName, bool on, int by, bool rollbackOthers);
    void forgetDatabase(int dbid); // a dropped database keeps no mode

private:
    struct Transaction;
    class Query;
    sqlite3* connection();
    Query query(const char* sql); // a statement of this connection, prepared once
    void purgeDead();
    void mapKillCounter();
    void announceKill();
    std::vector<int> othersInLocked(int dbid, int except);
    void refuseIfSingleUserInUse(int dbid, const QString& dbName, int except);

    QString path_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    qint64 owner_ = 0; // the process that opened db_: a forked child opens its own
    // A counter shared by every process through a mapped file (sessions.kills): a kill
    // adds one, and a session reads its row again only when the count has moved.
    quint64* kills_ = nullptr;
    quint64 seenKills_ = ~quint64(0);
    QHash<const char*, sqlite3_stmt*> statements_; // by the address of their literal text
    QSet<int> killedHere_;                         // this process's sessions that another killed

    void watchLoop(quint64 seen);
    std::mutex watchMutex_;
    QHash<int, std::function<void()>> watched_;
    std::thread* watcher_ = nullptr; // a forked child leaves its parent's behind, neither joined nor freed
    qint64 watcherOwner_ = 0;
    int wakeFd_ = -1; // an eventfd that ends the watcher's wait
};

} // namespace ado::embedded
