/*
 * Turns the diagnostic records held on an ODBC handle into one ado Error and throws it. check is
 * called after an ODBC call and sends SQL_ERROR to raiseFrom. raiseFrom reads every record with
 * readDiagnostics, lets chooseError pick the one that explains the failure, and throws it with a
 * fallback text when the records give none. openSession applies withConnectionHint to a failed
 * login, appending advice chosen from the FreeTDS client number and the server name as typed.
 */
#include "OdbcDiagnostics.h"

namespace ado::odbc {

namespace {
// ADO's number for a provider failure that carries no native number.
constexpr qint32 kProviderFailure = -2147467259;
// FreeTDS's numbers for the ways a connection fails before the server answers.
constexpr qint32 kConnectionFailed = 20002; // the server closed the connection during the login
constexpr qint32 kUnableToConnect = 20009;  // refused, unreachable, or the instance's port not found
constexpr qint32 kUnknownHost = 20013;
constexpr qint32 kUnexpectedEof = 20017;
constexpr qint32 kFirstClientNumber = 20000; // the range of FreeTDS's own messages
constexpr qint32 kLastClientNumber = 20999;

// Keeps only the host: drops "tcp:", then everything from the first ',' and then from the first
// '\'. "tcp:srv\inst,1433" gives "srv".
QString hostOf(const QString& serverName) {
    QString host = serverName.trimmed();
    if (host.startsWith("tcp:", Qt::CaseInsensitive))
        host = host.mid(4);
    return host.section(',', 0, 0).section('\\', 0, 0).trimmed();
}

QString hintFor(qint32 number, const QString& serverName) {
    const QString host = hostOf(serverName);
    // Only an instance with no explicit port gets the Browser advice, matching serverAttributes,
    // which drops the instance when a port is given.
    const bool namedInstance = serverName.contains('\\') && !serverName.contains(',');
    switch (number) {
    case kUnableToConnect:
        if (namedInstance)
            return QString("The SQL Server Browser on %1 did not give the instance's port (UDP port 1434 "
                           "blocked by a "
                           "firewall, or the SQL Server Browser service stopped). Write the server as "
                           "host,port with "
                           "the instance's TCP port, shown in SQL Server Configuration Manager.")
                .arg(host);
        return QString("Nothing accepted the connection on %1. Check that SQL Server is running, that its TCP/IP "
                       "protocol is enabled (SQL Server Configuration Manager, then restart the service), that "
                       "the "
                       "firewall lets the port through, and that the port is right: write the server as "
                       "host,port "
                       "(1433 by default).")
            .arg(host);
    case kUnknownHost:
        return QString("The name %1 could not be resolved. Check its spelling, or write the server's IP address "
                       "instead.")
            .arg(host);
    case kConnectionFailed:
    case kUnexpectedEof:
        return "The server closed the connection during the login. A server that forces encryption refuses "
               "clients "
               "that do not encrypt: set Encryption=require in the Odbc/Attributes setting. If encryption is "
               "on and "
               "the failure stays, the server and this machine agree on no TLS version or cipher: check the "
               "server's TLS settings, or try TDS_Version=7.4 in Odbc/Attributes.";
    // Every other number, including server answers such as 18456 and 4060, gets no hint and leaves
    // the error unchanged.
    default: return {};
    }
}

} // namespace

Error withConnectionHint(Error e, const QString& serverName) {
    const QString hint = hintFor(e.number, serverName);
    if (!hint.isEmpty())
        e.description = (e.description.isEmpty() ? QString() : e.description + "\n") + hint;
    return e;
}

std::vector<DiagRecord> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<DiagRecord> out;
    // Drivers keep a handful of records; the bound only guards against a driver that never says "no more".
    for (SQLSMALLINT i = 1; i <= 64; ++i) {
        // Five SQLSTATE characters plus the terminator.
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // The length passed to SQLGetDiagRecW is in characters, so this first try holds messages
        // up to 1023 characters.
        std::vector<SQLWCHAR> text(1024);
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                                      static_cast<SQLSMALLINT>(text.size()), &length);
        // A truncated message reports its full length, so the buffer grows to length+1 and the
        // same record is read again. A 1500-character message is reread with a 1501-character
        // buffer.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &length);
        }
        // SQL_NO_DATA after the last record, or any failure, ends the loop; records already read
        // are kept.
        if (!succeeded(rc))
            break;
        // Caps the copied length at the buffer less its terminator in case the text is still
        // truncated.
        const qsizetype chars = std::min<qsizetype>(length, static_cast<qsizetype>(text.size()) - 1);
        out.push_back({fromWide(state, 5), native, fromWide(text.data(), chars)});
    }
    return out;
}

QString stripDriverPrefixes(const QString& text) {
    qsizetype i = 0;
    // Only leading bracketed groups are removed: "[unixODBC][FreeTDS][SQL Server]Login failed"
    // gives "Login failed". An unclosed '[' stops the scan and keeps the rest.
    while (i < text.size() && text[i] == '[') {
        const qsizetype close = text.indexOf(']', i);
        if (close < 0)
            break;
        i = close + 1;
    }
    return text.mid(i).trimmed();
}

Error chooseError(const std::vector<DiagRecord>& records, Phase phase) {
    // Class 01 records stay out of errors but are still searched by the FreeTDS pass below.
    std::vector<const DiagRecord*> errors;
    for (const auto& r : records)
        if (!r.sqlState.startsWith("01")) // warnings and informational messages
            errors.push_back(&r);
    // A time-out wins over every other record; its text is replaced by a fixed message chosen by
    // phase, with errc::Timeout as the number.
    for (const auto* r : errors)
        if (r->sqlState == "HYT00" || r->sqlState == "HYT01")
            return {errc::Timeout, phase == Phase::Login ? "Login timeout expired" : "Query timeout expired",
                    r->sqlState};
    for (const auto* r : errors)
        if (r->native == 4060)
            return {r->native, stripDriverPrefixes(r->text), r->sqlState};
    // Otherwise the first record, in driver order, that carries any native number.
    for (const auto* r : errors)
        if (r->native != 0)
            return {r->native, stripDriverPrefixes(r->text), r->sqlState};
    // FreeTDS gives the reason a connection failed as an informational record
    // (01000, its own number) beside a bare "Unable to connect to data source".
    for (const auto& r : records)
        if (r.native >= kFirstClientNumber && r.native <= kLastClientNumber)
            return {r.native, stripDriverPrefixes(r.text), r.sqlState};
    // With no native number anywhere, an SQLSTATE of class 08 maps to errc::NetworkError and
    // anything else to the provider failure: 08001 with native 0 gives NetworkError.
    if (!errors.empty()) {
        const auto* r = errors.front();
        const qint32 number = r->sqlState.startsWith("08") ? errc::NetworkError : kProviderFailure;
        return {number, stripDriverPrefixes(r->text), r->sqlState};
    }
    // No error records at all gives an empty description, which raiseFrom replaces with its
    // fallback.
    return {kProviderFailure, {}, {}};
}

// Diagnostics are read first, before any other ODBC call on the handle could replace them.
void raiseFrom(SQLSMALLINT handleType, SQLHANDLE handle, Phase phase, const QString& fallback) {
    Error e = chooseError(readDiagnostics(handleType, handle), phase);
    if (e.description.isEmpty())
        e.description = fallback;
    throw Exception(std::move(e));
}

// SQL_SUCCESS_WITH_INFO, SQL_NO_DATA and other codes return normally, so callers that stop on
// SQL_NO_DATA test for it themselves, as getLong and readResultSet do.
void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, Phase phase, const char* call) {
    // An invalid handle holds no diagnostics to read, so a fixed message naming the call is
    // thrown.
    if (rc == SQL_INVALID_HANDLE)
        throw Exception(-2147467259, QString("%1 was given an invalid handle").arg(call));
    if (rc == SQL_ERROR)
        raiseFrom(handleType, handle, phase, QString("%1 failed").arg(call));
}

} // namespace ado::odbc
