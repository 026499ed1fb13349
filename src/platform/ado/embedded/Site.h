#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

struct sqlite3;

namespace ado::embedded {

struct LoginInfo {
    QString name;
    bool sysadmin = false;
    QString defaultDatabase;
};

struct DatabaseInfo {
    int dbid = 0;
    QString name;
    QString path; // absolute path of the database file
};

// A site directory is one server: master.db holds the server catalog
// (databases, logins, server roles, database users) and every other
// database is a file of its own beside it.
class Site {
public:
    explicit Site(QString dir);

    static void create(const QString& dir, const QString& saPassword);

    const QString& dir() const { return dir_; }
    QString masterPath() const;

    // Opens one database file with the functions, collation and settings the server needs.
    static sqlite3* openFile(const QString& path, bool create = false);
    // The same from the process's pool of idle connections: a closed session's
    // connections are kept for the next open, as OLE DB keeps its sessions.
    static sqlite3* acquire(const QString& path);
    static void release(const QString& path, sqlite3* db);
    static void forget(const QString& path); // closes the idle connections of a file about to go

    // Checks a login against its salted hash: 18456 when refused. The slow hash
    // is computed once per process and login; later opens compare a fast keyed digest.
    LoginInfo authenticate(sqlite3* master, const QString& user, const QString& password) const;
    static std::optional<DatabaseInfo> findDatabase(sqlite3* master, const QString& dir, const QString& name);
    static bool mayOpen(sqlite3* master, const LoginInfo& login, const QString& database);
    static bool loginExists(sqlite3* master, const QString& name);

    DatabaseInfo createDatabase(sqlite3* master, const QString& name, const QString& owner) const; // 1801
    void dropDatabase(sqlite3* master, const QString& name) const;                                 // 3701

    // Adds a login; this process then knows its password without hashing it again.
    void addLogin(sqlite3* master, const QString& name, const QString& password, const QString& defaultDb) const;
    void setPassword(sqlite3* master, const QString& login, const QString& password) const;
    static void addServerRoleMember(sqlite3* master, const QString& role, const QString& login);
    // Null when the role or the login does not exist.
    static std::optional<bool> isServerRoleMember(sqlite3* master, const QString& role, const QString& login);

private:
    QString dir_;
};

QByteArray passwordHash(const QString& password, const QByteArray& salt, int iterations);

} // namespace ado::embedded
