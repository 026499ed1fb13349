#pragma once
#include "DateText.h"
#include "platform/ado/Error.h"
#include <QDateTime>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_context;

namespace ado::embedded {

// Registers on one SQLite connection what the translated statements call:
// the case-insensitive collation TSQL_CI, LIKE with T-SQL patterns, and the
// tsql_* functions (GetDate, Substring, CharIndex, Convert, + ...).
void registerFunctions(sqlite3* db);
// Points the functions that read dates from text (CONVERT, DATEADD ...) at the
// session's SET DATEFORMAT; they read month-day-year until this is called.
void useDateOrder(sqlite3* db, const DateOrder* order);

// A function fails with SQL Server's number and text; the session reads them
// back out of the SQLite message (see takeServerError).
void raiseServerError(sqlite3_context* ctx, int number, const QString& text);
void raiseServerError(sqlite3_context* ctx, const Exception& error);
// "ACC#<number>#<text>" -> number and text; false for any other message.
bool takeServerError(const QString& sqliteMessage, int& number, QString& text);

// T-SQL LIKE: % _ [abc] [a-z] [^a], case-insensitive.
bool likeMatch(const QString& pattern, const QString& value, QChar escape = QChar());

} // namespace ado::embedded
