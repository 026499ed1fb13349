#pragma once
#include "OdbcApi.h"
#include "platform/ado/Error.h"

namespace ado::odbc {

// One record of SQLGetDiagRec.
struct DiagRecord {
    QString sqlState;
    qint32 native = 0;
    QString text;
};

// What the failing call was doing: a time-out reads differently at login and in a query.
enum class Phase { Login, Statement };

std::vector<DiagRecord> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Drops the "[unixODBC][FreeTDS][SQL Server]" style prefixes so that the text is the server's own.
QString stripDriverPrefixes(const QString& text);

// Picks the record that explains the failure: time-outs first, then 4060 (the
// driver lists its 18456 companion first), then the first with a native number.
Error chooseError(const std::vector<DiagRecord>& records, Phase phase);

// Raises the failure recorded on handle; `fallback` is the text when the driver recorded none.
[[noreturn]] void raiseFrom(SQLSMALLINT handleType, SQLHANDLE handle, Phase phase, const QString& fallback);

// Raises when rc is SQL_ERROR or SQL_INVALID_HANDLE.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, Phase phase, const char* call);

} // namespace ado::odbc
