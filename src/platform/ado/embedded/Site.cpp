/*
 * Manages a site directory holding master.db (logins, server roles, the list of databases) and one
 * SQLite file for each user database. create() lays out master with its schema, roles and the sa
 * login. createDatabase and dropDatabase keep the __acc_databases rows and the files on disk in
 * step. authenticate checks salted hashes and keeps a per-process cache so repeat logins skip the
 * hash. openFile sets up every connection the same way and upgrades older files once, and acquire
 * and release keep up to eight idle connections per file in a process-wide pool that drops files
 * which no longer exist.
 */
#include "Site.h"
#include "Catalog.h"
#include "Functions.h"
#include "ServerErrors.h"
#include "Sqlite.h"
#include "platform/ado/Error.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <mutex>

namespace ado::embedded {

namespace {

// One salted round, as SQL Server keeps its logins: every fidrelo process logs in
// afresh, so a deliberately slow hash would cost each employee of a run. The
// catalog is kept from other users by the site folder's permissions instead.
// The rounds are stored per login, so hashes made with more still verify.
constexpr int kHashIterations = 1;
// create() inserts these into __acc_server_roles; isServerRoleMember answers nullopt for a name
// missing from that table.
const char* const kServerRoles[] = {"sysadmin",     "securityadmin", "serveradmin", "setupadmin",
                                    "processadmin", "diskadmin",     "dbcreator",   "bulkadmin"};

// Each byte is drawn separately from the system generator in [0, 256); used for salts, sids and
// the process key.
QByteArray randomBytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return b;
}

// Logins already checked by this process: the stored hash they were checked
// against and a keyed digest of the password (never the password itself).
struct CachedLogin {
    // The stored hash this entry was checked against; once the row's hash changes, for example
    // after a password change in another process, the entry no longer applies and a full check
    // runs.
    QByteArray storedHash;
    QByteArray digest;
};

// Guards loginCache.
std::mutex cacheMutex;
// Keyed by site directory, a newline, and the lower-cased login, so the same login in two sites
// has separate entries.
QHash<QString, CachedLogin>& loginCache() {
    static QHash<QString, CachedLogin> cache;
    return cache;
}

// Random for each process, so digests mean nothing outside it and are never written to disk.
const QByteArray& processKey() {
    static const QByteArray key = randomBytes(32);
    return key;
}

// One HMAC whatever the stored iteration count, compared only against digests cached by this
// process.
QByteArray fastDigest(const QString& password, const QByteArray& salt) {
    return QMessageAuthenticationCode::hash(salt + password.toUtf8(), processKey(), QCryptographicHash::Sha256);
}

// The same error for an unknown login, a disabled one and a wrong password.
[[noreturn]] void loginFailed(const QString& user) { throw sqlerr::loginFailed(user); }

QString now() { return storeDateTime(QDateTime::currentDateTime()); }

// SQL Server's columns over the site's databases, and its other system databases
// with their dbids; those have no file here and cannot be opened. User databases
// start at 5, as they always have.
const char* const kSysdatabasesView =
    "CREATE VIEW sysdatabases AS SELECT d.name AS name, d.dbid AS dbid, l.sid AS sid, 0 AS mode, "
    "16 AS status, 1090519040 AS status2, d.crdate AS crdate, d.crdate AS reserved, 0 AS category, "
    "80 AS cmptlevel, d.file AS filename, 539 AS version FROM __acc_databases d "
    "LEFT JOIN __acc_logins l ON l.name = d.owner "
    "UNION ALL SELECT s.name, s.dbid, x'01', 0, s.status, 1090519040, d.crdate, d.crdate, 0, 80, "
    "s.name || '.mdf', 539 FROM (SELECT 'tempdb' AS name, 2 AS dbid, 8 AS status UNION ALL "
    "SELECT 'model', 3, 0 UNION ALL SELECT 'msdb', 4, 24) s, __acc_databases d WHERE d.dbid = 1;";

// What a file made by an older server lacks, done once per file (user_version
// counts the changes): indexes on text re-sorted in the collation's dictionary
// order, and master's sysdatabases with the system databases.
constexpr int kFileVersion = 1;

void upgradeFile(sqlite3* db) {
    {
        Statement version(db, "PRAGMA user_version");
        if (version.step() && version.integer(0) >= kFileVersion)
            return;
    }
    try {
        execSql(db, "BEGIN IMMEDIATE");
        execSql(db, "REINDEX TSQL_CI");
        bool hasView = false;
        {
            Statement view(db, "SELECT 1 FROM sqlite_master WHERE type = 'view' AND name = 'sysdatabases'");
            hasView = view.step();
        }
        // A file without the view gets only the reindex and the version bump.
        if (hasView) {
            execSql(db, "DROP VIEW sysdatabases");
            execSql(db, kSysdatabasesView);
        }
        execSql(db, "PRAGMA user_version = " + QString::number(kFileVersion));
        execSql(db, "COMMIT");
    } catch (const Exception&) {
        // Another process holds the file: the next connection tries again.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

// Whether a file name is one no database of the site has and nothing on disk holds,
// its journal and WAL files included: a new database never takes over another's file.
bool freeFileName(sqlite3* master, const QString& dir, const QString& file) {
    // lower() on both sides, so Sales.db and sales.db count as the same file.
    Statement st(master, "SELECT 1 FROM __acc_databases WHERE lower(file) = lower(?)");
    st.bind(1, file);
    if (st.step())
        return false;
    // SQLite would take up a leftover -wal or -journal as belonging to a new file of that name.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (QFileInfo::exists(dir + '/' + file + suffix))
            return false;
    return true;
}

// The file of a new database: its name when that is a plain file name, else db<dbid>,
// with -2, -3 ... added until the name is free.
QString newDatabaseFile(sqlite3* master, const QString& dir, const QString& name, qint64 dbid) {
    // Letters, digits and underscore, with spaces and hyphens allowed after the first character.
    // Example: "Sales 2" gives "Sales 2.db", while "a/b", "master" or a taken name gives "db7.db"
    // for dbid 7, then "db7-2.db" if that is taken too.
    static const QRegularExpression plain("^[A-Za-z0-9_][A-Za-z0-9_ -]*$");
    if (plain.match(name).hasMatch() && name.compare("master", Qt::CaseInsensitive) != 0 &&
        freeFileName(master, dir, name + ".db"))
        return name + ".db";
    const QString stem = "db" + QString::number(dbid);
    QString file = stem + ".db";
    for (int n = 2; !freeFileName(master, dir, file); ++n)
        file = stem + '-' + QString::number(n) + ".db";
    return file;
}

} // namespace

// The password is the HMAC key, and the salt followed by block index 1 is the first message. Each
// further round HMACs the previous output and XORs it into out, so iterations of 1 or less return
// the first HMAC alone.
QByteArray passwordHash(const QString& password, const QByteArray& salt, int iterations) {
    // PBKDF2-HMAC-SHA256, one block of 32 bytes.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password.toUtf8());
    mac.addData(salt + QByteArray("\x00\x00\x00\x01", 4));
    QByteArray u = mac.result();
    QByteArray out = u;
    for (int i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (int k = 0; k < out.size(); ++k)
            out[k] = static_cast<char>(out[k] ^ u[k]);
    }
    return out;
}

// Stored as an absolute path, so cache keys and paths built from dir_ do not depend on the working
// directory.
Site::Site(QString dir) : dir_(QFileInfo(dir).absoluteFilePath()) {}

QString Site::masterPath() const { return dir_ + "/master.db"; }

// Only create adds SQLITE_OPEN_CREATE, so a missing database file fails with the connect error
// instead of becoming an empty file. WAL is set only when creating, because the mode stays with
// the file.
sqlite3* Site::openFile(const QString& path, bool create) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString("out of memory");
        sqlite3_close(db);
        throw Exception(errc::NetworkError, "SQL Server does not exist or access denied. (" + path + ": " + msg + ")");
    }
    // Callers compare against base result codes, as addLogin does with SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(db, 0);
    // "x" is a name, never a string: a misspelt column must fail, not compare as text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_busy_timeout(db, 30000);
    registerFunctions(db);
    if (create)
        execSql(db, "PRAGMA journal_mode=WAL");
    execSql(db, "PRAGMA synchronous=NORMAL");
    // Runs on every open, pooled connections excepted, because they are reused.
    upgradeFile(db);
    return db;
}

namespace {
// At most this many idle connections are kept per file; release closes the rest.
constexpr std::size_t kIdlePerFile = 8;
std::mutex poolMutex;

// Idle connections by file; closed at exit so that SQLite checkpoints and
// removes its log files.
struct IdlePool : QHash<QString, std::vector<sqlite3*>> {
    ~IdlePool() {
        for (const auto& idle : std::as_const(*this))
            for (sqlite3* db : idle)
                sqlite3_close(db);
    }
};

IdlePool& idlePool() {
    static IdlePool pool;
    return pool;
}
} // namespace

// The most recently released connection is reused first; the pool lock is dropped before openFile,
// which may be slow or throw.
sqlite3* Site::acquire(const QString& path) {
    {
        std::lock_guard lock(poolMutex);
        auto it = idlePool().find(path);
        if (it != idlePool().end() && !it->empty()) {
            sqlite3* db = it->back();
            it->pop_back();
            return db;
        }
    }
    return openFile(path);
}

// Session state is reset before pooling: an open transaction is rolled back, the progress handler
// is removed and the busy timeout is restored. Under the lock, entries for files that no longer
// exist are swept (path itself excepted), and db is pooled only when its file still exists and
// fewer than kIdlePerFile are idle. Swept and surplus connections are closed after the lock is
// released; closing a null db does nothing.
void Site::release(const QString& path, sqlite3* db) {
    if (!db)
        return;
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_busy_timeout(db, 30000); // the session's own busy handler must not outlive it
    std::vector<sqlite3*> stale;
    {
        std::lock_guard lock(poolMutex);
        // Files that are gone (a dropped database, a removed site) keep no connections.
        for (auto it = idlePool().begin(); it != idlePool().end();) {
            if (it.key() != path && !QFileInfo::exists(it.key())) {
                stale.insert(stale.end(), it->begin(), it->end());
                it = idlePool().erase(it);
            } else {
                ++it;
            }
        }
        auto& idle = idlePool()[path];
        if (QFileInfo::exists(path) && idle.size() < kIdlePerFile) {
            idle.push_back(db);
            db = nullptr;
        }
    }
    for (sqlite3* s : stale)
        sqlite3_close(s);
    sqlite3_close(db);
}

// Removes the file's entry and closes its idle connections outside the lock; used before a file is
// removed or reused.
void Site::forget(const QString& path) {
    std::vector<sqlite3*> idle;
    {
        std::lock_guard lock(poolMutex);
        idle = idlePool().take(path);
    }
    for (sqlite3* s : idle)
        sqlite3_close(s);
}

// Refuses when master.db already exists. The directory is made accessible to its owner only
// (rwx------) before anything is written. On any failure master.db is removed, so a retry starts
// from nothing.
void Site::create(const QString& dir, const QString& saPassword) {
    QDir d(dir);
    if (!d.exists() && !QDir().mkpath(dir))
        throw sqlerr::cannotCreateFile(dir);
    // The site's files hold its data and login hashes: only their owner may enter the folder.
    if (!QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw sqlerr::cannotSetFilePermissions(dir);
    Site site(dir);
    if (QFileInfo::exists(site.masterPath()))
        throw sqlerr::masterAlreadyExists();
    sqlite3* db = openFile(site.masterPath(), true);
    try {
        execSql(db, "BEGIN");
        Catalog::createSchema(db);
        execSql(db, "CREATE TABLE __acc_databases(dbid INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE, "
                    "file TEXT NOT NULL, crdate TEXT NOT NULL, owner TEXT NOT NULL COLLATE NOCASE);"
                    "CREATE TABLE __acc_logins(principal_id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE "
                    "NOCASE, sid BLOB NOT NULL, password_salt BLOB NOT NULL, password_hash BLOB NOT NULL, iterations "
                    "INTEGER NOT NULL, default_database TEXT NOT NULL, is_disabled INTEGER NOT NULL DEFAULT 0, "
                    "create_date TEXT NOT NULL);"
                    "CREATE TABLE __acc_server_roles(name TEXT PRIMARY KEY COLLATE NOCASE);"
                    "CREATE TABLE __acc_server_role_members(role TEXT NOT NULL COLLATE NOCASE, login TEXT NOT NULL "
                    "COLLATE NOCASE, PRIMARY KEY(role, login));"
                    "CREATE TABLE __acc_database_users(database TEXT NOT NULL COLLATE NOCASE, user_name TEXT NOT NULL "
                    "COLLATE NOCASE, login TEXT COLLATE NOCASE, PRIMARY KEY(database, user_name));");
        execSql(db, kSysdatabasesView);
        for (const char* role : kServerRoles) {
            Statement st(db, "INSERT INTO __acc_server_roles(name) VALUES (?)");
            st.bind(1, QString::fromLatin1(role)).run();
        }
        {
            // master is dbid 1, the row the view's system databases join on and the one
            // dropDatabase refuses.
            Statement st(db, "INSERT INTO __acc_databases(dbid, name, file, crdate, owner) VALUES (1, 'master', "
                             "'master.db', ?, 'sa')");
            st.bind(1, now()).run();
        }
        site.addLogin(db, "sa", saPassword, "master");
        addServerRoleMember(db, "sysadmin", "sa");
        execSql(db, "COMMIT");
    } catch (...) {
        sqlite3_close(db);
        QFile::remove(site.masterPath());
        throw;
    }
    sqlite3_close(db);
}

// sa always gets the one-byte sid 0x01, and every other login gets 16 random bytes. A duplicate
// name, matched without regard to case by the NOCASE unique column, ends in SQLITE_CONSTRAINT;
// this relies on openFile turning extended codes off. The cache is seeded, so the first
// authenticate skips the hash.
void Site::addLogin(sqlite3* master, const QString& name, const QString& password, const QString& defaultDb) const {
    const QByteArray salt = randomBytes(16);
    const QByteArray sid = name.compare("sa", Qt::CaseInsensitive) == 0 ? QByteArray(1, '\x01') : randomBytes(16);
    Statement st(master, "INSERT INTO __acc_logins(name, sid, password_salt, password_hash, iterations, "
                         "default_database, create_date) VALUES (?,?,?,?,?,?,?)");
    const QByteArray hash = passwordHash(password, salt, kHashIterations);
    st.bind(1, name).bind(2, sid).bind(3, salt).bind(4, hash);
    st.bind(5, kHashIterations).bind(6, defaultDb).bind(7, now());
    const int rc = sqlite3_step(st.handle());
    if (rc == SQLITE_CONSTRAINT)
        throw sqlerr::principalAlreadyExists(name);
    if (rc != SQLITE_DONE)
        raiseSqlite(master, rc);
    std::lock_guard lock(cacheMutex);
    loginCache().insert(dir_ + '\n' + name.toLower(), CachedLogin{hash, fastDigest(password, salt)});
}

// A new salt each time; replacing the cache entry makes the new password work at once and the old
// one fail.
void Site::setPassword(sqlite3* master, const QString& login, const QString& password) const {
    const QByteArray salt = randomBytes(16);
    const QByteArray hash = passwordHash(password, salt, kHashIterations);
    Statement st(master, "UPDATE __acc_logins SET password_salt = ?, password_hash = ?, iterations = ? WHERE name = ?");
    st.bind(1, salt).bind(2, hash).bind(3, kHashIterations).bind(4, login).run();
    std::lock_guard lock(cacheMutex);
    loginCache().insert(dir_ + '\n' + login.toLower(), CachedLogin{hash, fastDigest(password, salt)});
}

// Adding an existing member is a no-op.
void Site::addServerRoleMember(sqlite3* master, const QString& role, const QString& login) {
    Statement st(master, "INSERT OR IGNORE INTO __acc_server_role_members(role, login) VALUES (?, ?)");
    st.bind(1, role).bind(2, login).run();
}

// The name matches without regard to case through the column's collation, and info.name takes the
// stored spelling that the cache key uses. When the cached stored hash still equals the row's
// hash, the cheap digest decides either way. Otherwise a full passwordHash with the row's own
// iteration count runs, and a success is cached.
LoginInfo Site::authenticate(sqlite3* master, const QString& user, const QString& password) const {
    Statement st(master, "SELECT name, password_salt, password_hash, iterations, default_database, is_disabled, "
                         "EXISTS(SELECT 1 FROM __acc_server_role_members m WHERE m.role = 'sysadmin' AND "
                         "m.login = l.name) FROM __acc_logins l WHERE name = ?");
    st.bind(1, user);
    if (!st.step())
        loginFailed(user);
    LoginInfo info;
    info.name = st.text(0);
    const QByteArray salt = st.blob(1);
    const QByteArray stored = st.blob(2);
    const int iterations = static_cast<int>(st.integer(3));
    info.defaultDatabase = st.text(4);
    const bool disabled = st.integer(5) != 0;
    info.sysadmin = st.integer(6) != 0;
    if (disabled)
        loginFailed(user);

    const QString key = dir_ + '\n' + info.name.toLower();
    const QByteArray digest = fastDigest(password, salt);
    {
        std::lock_guard lock(cacheMutex);
        const auto it = loginCache().constFind(key);
        if (it != loginCache().constEnd() && it->storedHash == stored) {
            if (it->digest == digest)
                return info;
            // The same password, salt and key always give the same digest, so a mismatch fails
            // without the full hash.
            loginFailed(user);
        }
    }
    if (passwordHash(password, salt, iterations) != stored)
        loginFailed(user);
    std::lock_guard lock(cacheMutex);
    loginCache().insert(key, CachedLogin{stored, digest});
    return info;
}

// The path joins the given dir with the stored file name.
std::optional<DatabaseInfo> Site::findDatabase(sqlite3* master, const QString& dir, const QString& name) {
    Statement st(master, "SELECT dbid, name, file FROM __acc_databases WHERE name = ?");
    st.bind(1, name);
    if (!st.step())
        return std::nullopt;
    return DatabaseInfo{static_cast<int>(st.integer(0)), st.text(1), dir + '/' + st.text(2)};
}

bool Site::mayOpen(sqlite3* master, const LoginInfo& login, const QString& database) {
    // sysadmins may open any database and anyone may open master; everyone else needs to own it or
    // be mapped as a user in it.
    if (login.sysadmin || database.compare("master", Qt::CaseInsensitive) == 0)
        return true;
    Statement st(master, "SELECT 1 FROM __acc_databases WHERE name = ?1 AND owner = ?2 UNION ALL "
                         "SELECT 1 FROM __acc_database_users WHERE database = ?1 AND login = ?2");
    st.bind(1, database).bind(2, login.name);
    return st.step();
}

bool Site::loginExists(sqlite3* master, const QString& name) {
    Statement st(master, "SELECT 1 FROM __acc_logins WHERE name = ?");
    st.bind(1, name);
    return st.step();
}

namespace {
// tempdb, model and msdb: listed in sysdatabases, never made by CREATE DATABASE.
bool isSystemDatabaseName(const QString& name) {
    // Without regard to case, like database names in __acc_databases.
    for (const char* n : {"tempdb", "model", "msdb"})
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

// The length check runs before any lock. Under BEGIN IMMEDIATE, the duplicate check, the choice of
// dbid and the insert cannot race another process. Any throw rolls back master.
DatabaseInfo Site::createDatabase(sqlite3* master, const QString& name, const QString& owner) const {
    if (name.isEmpty() || name.size() > 128)
        throw sqlerr::syntaxErrorNear(name);
    execSql(master, "BEGIN IMMEDIATE");
    try {
        if (findDatabase(master, dir_, name) || isSystemDatabaseName(name))
            throw sqlerr::databaseAlreadyExists(name);
        qint64 dbid = 0;
        {
            Statement st(master, "SELECT max(dbid) + 1 FROM __acc_databases");
            st.step();
            // max+1 but at least 5: with only master (1) present the result is 5; with 5 and 7
            // present it is 8, so gaps below the maximum are not reused.
            dbid = std::max<qint64>(5, st.integer(0));
        }
        const QString file = newDatabaseFile(master, dir_, name, dbid);
        forget(dir_ + '/' + file); // idle connections to a dropped database's file
        sqlite3* db = openFile(dir_ + '/' + file, true);
        try {
            Catalog::createSchema(db);
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
        Statement st(master, "INSERT INTO __acc_databases(dbid, name, file, crdate, owner) VALUES (?,?,?,?,?)");
        st.bind(1, dbid).bind(2, name).bind(3, file).bind(4, now()).bind(5, owner).run();
        execSql(master, "COMMIT");
        return DatabaseInfo{static_cast<int>(dbid), name, dir_ + '/' + file};
    } catch (...) {
        sqlite3_exec(master, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Refuses unknown names and dbid 1 (master). There is no transaction of its own: both deletes run
// in whatever transaction the caller has. Idle pooled connections are closed before the files are
// removed.
void Site::dropDatabase(sqlite3* master, const QString& name) const {
    const auto info = findDatabase(master, dir_, name);
    if (!info || info->dbid == 1)
        throw sqlerr::cannotDropDatabase(name);
    Statement st(master, "DELETE FROM __acc_databases WHERE dbid = ?");
    st.bind(1, info->dbid).run();
    Statement users(master, "DELETE FROM __acc_database_users WHERE database = ?");
    users.bind(1, info->name).run();
    forget(info->path);
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(info->path + suffix);
}

// Three EXISTS in one row, so step always returns a row. The answer is nullopt when the role or
// the login is unknown, otherwise whether the login is a member.
std::optional<bool> Site::isServerRoleMember(sqlite3* master, const QString& role, const QString& login) {
    Statement st(master, "SELECT EXISTS(SELECT 1 FROM __acc_server_roles WHERE name = ?1), "
                         "EXISTS(SELECT 1 FROM __acc_logins WHERE name = ?2), "
                         "EXISTS(SELECT 1 FROM __acc_server_role_members WHERE role = ?1 AND login = ?2)");
    st.bind(1, role).bind(2, login);
    st.step();
    if (st.integer(0) == 0 || st.integer(1) == 0)
        return std::nullopt;
    return st.integer(2) != 0;
}

} // namespace ado::embedded
