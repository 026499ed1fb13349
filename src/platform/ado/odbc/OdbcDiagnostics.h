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
// driver lists its 18456 companion first), then the first with a native number,
// then the driver's own reason for a failed connection even when it is informational.
Error chooseError(const std::vector<DiagRecord>& records, Phase phase);

// The failure of a login with what an installer should check next: the driver's
// bare "unable to connect" says nothing of TCP/IP being off, the Browser's UDP
// port being blocked, or a server that forces encryption. serverName is as the
// user wrote it. Failures the server itself answered (18456, 4060) are left as they are.
Error withConnectionHint(Error e, const QString& serverName);

// Raises the failure recorded on handle; `fallback` is the text when the driver recorded none.
[[noreturn]] void raiseFrom(SQLSMALLINT handleType, SQLHANDLE handle, Phase phase, const QString& fallback);

// Raises when rc is SQL_ERROR or SQL_INVALID_HANDLE.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, Phase phase, const char* call);

} // namespace ado::odbc
