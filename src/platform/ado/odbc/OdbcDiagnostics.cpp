#include "OdbcDiagnostics.h"

namespace ado::odbc {

namespace {
// ADO's number for a provider failure that carries no native number.
constexpr qint32 kProviderFailure = -2147467259;
} // namespace

std::vector<DiagRecord> readDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<DiagRecord> out;
    // Drivers keep a handful of records; the bound only guards against a driver that never says "no more".
    for (SQLSMALLINT i = 1; i <= 64; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> text(1024);
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                                      static_cast<SQLSMALLINT>(text.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, i, state, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!succeeded(rc))
            break;
        const qsizetype chars = std::min<qsizetype>(length, static_cast<qsizetype>(text.size()) - 1);
        out.push_back({fromWide(state, 5), native, fromWide(text.data(), chars)});
    }
    return out;
}

QString stripDriverPrefixes(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == '[') {
        const qsizetype close = text.indexOf(']', i);
        if (close < 0)
            break;
        i = close + 1;
    }
    return text.mid(i).trimmed();
}

Error chooseError(const std::vector<DiagRecord>& records, Phase phase) {
    std::vector<const DiagRecord*> errors;
    for (const auto& r : records)
        if (!r.sqlState.startsWith("01")) // warnings and informational messages
            errors.push_back(&r);
    for (const auto* r : errors)
        if (r->sqlState == "HYT00" || r->sqlState == "HYT01")
            return {errc::Timeout, phase == Phase::Login ? "Login timeout expired" : "Query timeout expired",
                    r->sqlState};
    for (const auto* r : errors)
        if (r->native == 4060)
            return {r->native, stripDriverPrefixes(r->text), r->sqlState};
    for (const auto* r : errors)
        if (r->native != 0)
            return {r->native, stripDriverPrefixes(r->text), r->sqlState};
    if (!errors.empty()) {
        const auto* r = errors.front();
        const qint32 number = r->sqlState.startsWith("08") ? errc::NetworkError : kProviderFailure;
        return {number, stripDriverPrefixes(r->text), r->sqlState};
    }
    return {kProviderFailure, {}, {}};
}

void raiseFrom(SQLSMALLINT handleType, SQLHANDLE handle, Phase phase, const QString& fallback) {
    Error e = chooseError(readDiagnostics(handleType, handle), phase);
    if (e.description.isEmpty())
        e.description = fallback;
    throw Exception(std::move(e));
}

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, Phase phase, const char* call) {
    if (rc == SQL_INVALID_HANDLE)
        throw Exception(-2147467259, QString("%1 was given an invalid handle").arg(call));
    if (rc == SQL_ERROR)
        raiseFrom(handleType, handle, phase, QString("%1 failed").arg(call));
}

} // namespace ado::odbc
