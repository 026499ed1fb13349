#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <sqlite3.h>

namespace ado::embedded {

// A prepared statement that finalizes itself. Failures raise
// ado::Exception with the server's number when a function set one.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, const QVariant& v);
    bool step(); // true while rows come
    void run();  // steps to the end
    sqlite3_stmt* handle() const { return st_; }
    QString text(int col) const;
    qint64 integer(int col) const { return sqlite3_column_int64(st_, col); }
    bool isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
    QByteArray blob(int col) const;

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// Resets a cached prepared statement and clears its bindings when the scope ends,
// so that the next use starts clean whatever this one did.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* st) : st_(st) {}
    ~ResetOnExit() {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* st_;
};

void bindValue(sqlite3_stmt* st, int i, const QVariant& v);
// Runs statements that return no rows.
void execSql(sqlite3* db, const QString& sql);
// Raises the error SQLite reported for db (rc is the failing call's result).
[[noreturn]] void raiseSqlite(sqlite3* db, int rc);
// Raises a server error that a registered function carried through SQLite, or a
// time-out; otherwise returns SQLite's own message for the caller to map.
QString raiseServerErrorOrTimeout(sqlite3* db, int rc);

} // namespace ado::embedded
