/*
 * Wraps the SQLite C API for the embedded server: prepared statements that bind parameters, step
 * through rows and read columns, plus one-shot execution of SQL text. Every failing call goes
 * through raiseServerErrorOrTimeout. It first looks for a server error carried in SQLite's
 * message, then maps busy, locked and interrupt to a query timeout, and otherwise lets raiseSqlite
 * wrap the raw message as a storage failure. A Statement owns its compiled statement and finalizes
 * it on destruction.
 */
#include "Sqlite.h"
#include "Functions.h"
#include "ServerErrors.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"
#include <QDateTime>

namespace ado::embedded {

// Returns the message only when it is neither a server error nor a timeout, so the caller can
// throw it as some other error.
QString raiseServerErrorOrTimeout(sqlite3* db, int rc) {
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    int number = 0;
    QString text;
    if (takeServerError(msg, number, text))
        throw Exception(number, text);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_INTERRUPT)
        throw Exception(errc::Timeout, "Query timeout expired");
    return msg;
}

void raiseSqlite(sqlite3* db, int rc) { throw sqlerr::storageFailure(raiseServerErrorOrTimeout(db, rc)); }

// Throws if preparation fails, so a constructed Statement always has a compiled statement. Only
// the first statement in sql is compiled; any tail is ignored.
Statement::Statement(sqlite3* db, const QString& sql) : db_(db) {
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, u.constData(), static_cast<int>(u.size()), &st_, nullptr);
    if (rc != SQLITE_OK)
        raiseSqlite(db, rc);
}

Statement::~Statement() { sqlite3_finalize(st_); }

void bindValue(sqlite3_stmt* st, int i, const QVariant& v) {
    // A value without content, as var::hasValue judges it, binds SQL NULL.
    if (!var::hasValue(v)) {
        sqlite3_bind_null(st, i);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool: sqlite3_bind_int(st, i, v.toBool() ? 1 : 0); break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: sqlite3_bind_int64(st, i, v.toLongLong()); break;
    case QMetaType::Double:
    case QMetaType::Float: sqlite3_bind_double(st, i, v.toDouble()); break;
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the local QByteArray goes away; the text
    // case relies on the same.
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob64(st, i, b.constData(), static_cast<sqlite3_uint64>(b.size()), SQLITE_TRANSIENT);
        break;
    }
    // A date is converted by storeDateTime and bound again as whatever that returns; a QDate binds
    // as midnight of that day.
    case QMetaType::QDateTime: bindValue(st, i, storeDateTime(v.toDateTime())); break;
    case QMetaType::QDate: bindValue(st, i, storeDateTime(QDateTime(v.toDate(), QTime(0, 0)))); break;
    // Every other type, QString included, binds as UTF-8 text.
    default: {
        const QByteArray u = v.toString().toUtf8();
        sqlite3_bind_text64(st, i, u.constData(), static_cast<sqlite3_uint64>(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

Statement& Statement::bind(int i, const QVariant& v) {
    bindValue(st_, i, v);
    return *this;
}

// Returns true for a row and false when done. Any other result code throws, so control never
// reaches the end of the function.
bool Statement::step() {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    raiseSqlite(db_, rc);
}

void Statement::run() {
    while (step()) {
    }
}

// The byte count is read after column_text, so it matches the UTF-8 text just produced. A NULL
// column gives an empty string.
QString Statement::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
    return QString::fromUtf8(p, sqlite3_column_bytes(st_, col));
}

// A NULL or empty column yields a null pointer and 0 bytes, hence an empty QByteArray.
QByteArray Statement::blob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
    return QByteArray(p, sqlite3_column_bytes(st_, col));
}

void execSql(sqlite3* db, const QString& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    // The error text is freed right away because raiseSqlite reads the message from db again.
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        raiseSqlite(db, rc);
}

} // namespace ado::embedded
