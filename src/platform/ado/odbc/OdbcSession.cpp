#include "OdbcSession.h"
#include "OdbcDiagnostics.h"
#include "OdbcParameters.h"
#include "OdbcResults.h"
#include "OdbcUpdate.h"
#include <QRegularExpression>

namespace ado::odbc {

namespace {

// ADO's numbers and texts for transaction misuse and a row that changed under an update.
constexpr qint32 kTransactionActive = -2147168237;
constexpr qint32 kNoTransaction = -2147168242;
constexpr qint32 kRowNotFound = -2147217864;

Handle allocEnvironment() {
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
        throw Exception(errc::ProviderNotAvailable, "The ODBC driver manager could not be initialised.");
    Handle env(SQL_HANDLE_ENV, h);
    check(SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV, h,
          Phase::Login, "SQLSetEnvAttr");
    return env;
}

Handle allocChild(SQLSMALLINT type, const Handle& parent, Phase phase) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    check(SQLAllocHandle(type, parent.get(), &h), parent.type(), parent.get(), phase, "SQLAllocHandle");
    return Handle(type, h);
}

// Holds the full connection string, password included, and wipes it when done.
class SecretBuffer {
public:
    explicit SecretBuffer(std::size_t reserve) { chars_.reserve(reserve); }
    ~SecretBuffer() {
        volatile SQLWCHAR* p = chars_.data();
        for (std::size_t i = 0; i < chars_.capacity(); ++i)
            p[i] = 0;
    }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    void append(const QString& s) {
        for (QChar c : s)
            chars_.push_back(c.unicode());
    }
    SQLWCHAR* data() { return chars_.data(); }
    SQLSMALLINT size() const { return static_cast<SQLSMALLINT>(chars_.size()); }

private:
    std::vector<SQLWCHAR> chars_;
};

} // namespace

QStringList OdbcSession::registeredDrivers() {
    QStringList names;
    Handle env = allocEnvironment();
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // odbcinst.ini lists a handful of drivers; the bound only guards the loop.
    for (int i = 0; i < 1000; ++i) {
        SQLWCHAR name[256] = {};
        SQLWCHAR attrs[1024] = {};
        SQLSMALLINT nameLen = 0, attrsLen = 0;
        if (!succeeded(SQLDriversW(env.get(), direction, name, 256, &nameLen, attrs, 1024, &attrsLen)))
            break;
        names << fromWide(name, std::min<qsizetype>(nameLen, 255));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

OdbcSession::OdbcSession(const QString& connectionString, const QString& password, int loginTimeoutSec,
                         const QString& database)
    : env_(allocEnvironment()), dbc_(allocChild(SQL_HANDLE_DBC, env_, Phase::Login)), database_(database) {
    check(SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(loginTimeoutSec, 0))), 0),
          SQL_HANDLE_DBC, dbc_.get(), Phase::Login, "SQLSetConnectAttr");
    if (password.contains('}'))
        throw Exception(errc::InvalidArgument,
                        "The password contains '}', which cannot be passed safely to the ODBC driver.");
    if (connectionString.size() + password.size() > 30000) // SQLDriverConnect takes a SQLSMALLINT length
        throw Exception(errc::InvalidArgument, "The connection string is too long.");
    SecretBuffer full(static_cast<std::size_t>(connectionString.size() + password.size() + 16));
    full.append(connectionString);
    full.append("PWD={");
    full.append(password);
    full.append("};");
    const SQLRETURN rc = SQLDriverConnectW(dbc_.get(), nullptr, full.data(), full.size(), nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT);
    check(rc, SQL_HANDLE_DBC, dbc_.get(), Phase::Login, "SQLDriverConnect");
}

OdbcSession::~OdbcSession() {
    // Closing with a transaction open abandons it, as ADO's Close does.
    if (inTransaction_)
        SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
    SQLDisconnect(dbc_.get());
}

BatchResult OdbcSession::execute(const QString& text, std::vector<Parameter>& params, CommandTypeEnum type,
                                 int timeoutSec) {
    Handle stmt = allocChild(SQL_HANDLE_STMT, dbc_, Phase::Statement);
    SQLHSTMT st = stmt.get();
    check(SQLSetStmtAttrW(st, SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(timeoutSec, 0))), 0),
          SQL_HANDLE_STMT, st, Phase::Statement, "SQLSetStmtAttr");
    const QString sql = type == adCmdStoredProc ? procedureCall(text, params) : text;
    ParameterBinding binding(st, bindingOrder(params));

    SQLRETURN rc = SQLExecDirectW(st, wide(sql), static_cast<SQLINTEGER>(sql.size()));
    BatchResult out;
    if (rc == SQL_NO_DATA) // a searched UPDATE or DELETE that touched no row
        out.rowsAffected = 0;
    // A batch answers one result per statement; the driver ends the list with SQL_NO_DATA.
    while (rc != SQL_NO_DATA) {
        check(rc, SQL_HANDLE_STMT, st, Phase::Statement, "SQLExecDirect");
        SQLSMALLINT columns = 0;
        check(SQLNumResultCols(st, &columns), SQL_HANDLE_STMT, st, Phase::Statement, "SQLNumResultCols");
        if (columns > 0) {
            ResultTable table = readResultSet(st, columns);
            if (table.baseTable.isEmpty() && type != adCmdStoredProc)
                table.baseTable = singleSourceTable(sql);
            out.results.push_back(std::move(table));
        } else {
            SQLLEN count = -1;
            if (succeeded(SQLRowCount(st, &count)) && count >= 0)
                out.rowsAffected = std::max<qint64>(out.rowsAffected, 0) + count;
        }
        rc = SQLMoreResults(st);
    }
    binding.readOutputs();
    return out;
}

QStringList OdbcSession::primaryKeyOf(const QString& table) {
    const QString key = table.toLower();
    if (auto it = keys_.constFind(key); it != keys_.constEnd())
        return *it;
    QStringList parts = quoteName(table).split("].[");
    for (QString& p : parts) {
        p.remove(QRegularExpression(R"(^\[|\]$)"));
        p.replace("]]", "]");
    }
    const QString name = parts.value(parts.size() - 1);
    const QString schema = parts.size() > 1 ? parts.value(parts.size() - 2) : QString();
    QStringList columns;
    try {
        Handle stmt = allocChild(SQL_HANDLE_STMT, dbc_, Phase::Statement);
        const SQLRETURN rc =
            SQLPrimaryKeysW(stmt.get(), nullptr, 0, schema.isEmpty() ? nullptr : wide(schema),
                            static_cast<SQLSMALLINT>(schema.size()), wide(name), static_cast<SQLSMALLINT>(name.size()));
        SQLSMALLINT resultColumns = 0;
        if (succeeded(rc) && succeeded(SQLNumResultCols(stmt.get(), &resultColumns)) && resultColumns >= 4) {
            ResultTable keys = readResultSet(stmt.get(), resultColumns);
            for (const Row& r : keys.rows)
                columns << r.at(3).toString(); // COLUMN_NAME
        }
    } catch (const Exception&) {
        // A driver without catalog functions: the update falls back to the original values.
        columns.clear();
    }
    keys_.insert(key, columns);
    return columns;
}

void OdbcSession::updateRow(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                            const std::vector<bool>& changed, int timeoutSec) {
    QStringList keys;
    for (const auto& c : table.columns)
        if (c.isKey)
            keys << (c.baseColumn.isEmpty() ? c.name : c.baseColumn);
    if (keys.isEmpty() && !table.baseTable.isEmpty())
        keys = primaryKeyOf(table.baseTable);
    UpdatePlan plan = planUpdate(table, rowIndex, newValues, changed, keys);
    if (plan.sql.isEmpty())
        return;
    const BatchResult r = execute(plan.sql, plan.params, adCmdText, timeoutSec);
    if (r.rowsAffected == 0)
        throw Exception(kRowNotFound,
                        "Row cannot be located for updating. Some values may have been changed since it was last read.");
}

void OdbcSession::setAutocommit(bool on) {
    check(SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_AUTOCOMMIT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON
                                                                                  : SQL_AUTOCOMMIT_OFF)),
                             0),
          SQL_HANDLE_DBC, dbc_.get(), Phase::Statement, "SQLSetConnectAttr");
}

void OdbcSession::beginTransaction() {
    if (inTransaction_)
        throw Exception(kTransactionActive, "Only one transaction can be active on this session.");
    setAutocommit(false);
    inTransaction_ = true;
}

void OdbcSession::endTransaction(SQLSMALLINT completion) {
    if (!inTransaction_)
        throw Exception(kNoTransaction, "No transaction is active.");
    // Turning autocommit back on would commit whatever is pending, so only after SQLEndTran succeeded.
    check(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), completion), SQL_HANDLE_DBC, dbc_.get(), Phase::Statement,
          "SQLEndTran");
    inTransaction_ = false;
    setAutocommit(true);
}

void OdbcSession::commitTransaction() { endTransaction(SQL_COMMIT); }
void OdbcSession::rollbackTransaction() { endTransaction(SQL_ROLLBACK); }

QString OdbcSession::currentDatabase() const {
    SQLWCHAR buf[256] = {};
    SQLINTEGER bytes = 0;
    if (succeeded(SQLGetConnectAttrW(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &bytes)) && bytes > 0)
        return fromWide(buf, std::min<qsizetype>(bytes / 2, 255));
    return database_;
}

} // namespace ado::odbc
