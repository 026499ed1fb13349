/*
 * Opens an ODBC connection through the driver manager, runs commands on it, and writes edited rows
 * back to their table. The constructor allocates an environment and a connection handle, then
 * connects with the caller's connection string plus a braced PWD attribute assembled in a buffer
 * that is zeroed on destruction. execute runs each command on a fresh statement handle, walks
 * every result the batch returns, and collects result tables and a summed rows-affected count.
 * updateRow builds one UPDATE through planUpdate from catalog facts that factsOf caches per
 * database and table. Transactions are tracked in inTransaction_ and mapped onto autocommit and
 * SQLEndTran.
 */
#include "OdbcSession.h"
#include "OdbcConnectionString.h"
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

// The ODBC 3 behaviour version is set straight after allocation, because the driver manager
// refuses to allocate a connection handle from an environment that has no version.
Handle allocEnvironment() {
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
        throw Exception(errc::ProviderNotAvailable, "The ODBC driver manager could not be initialised.");
    Handle env(SQL_HANDLE_ENV, h);
    check(SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV, h,
          Phase::Login, "SQLSetEnvAttr");
    return env;
}

// A failed allocation is diagnosed from the parent handle, since the new handle does not exist,
// and reported under the caller's phase.
Handle allocChild(SQLSMALLINT type, const Handle& parent, Phase phase) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    check(SQLAllocHandle(type, parent.get(), &h), parent.type(), parent.get(), phase, "SQLAllocHandle");
    return Handle(type, h);
}

// Holds the full connection string, password included, and wipes it when done.
class SecretBuffer {
public:
    // The constructor's reserve leaves 16 spare characters, and "PWD={" plus "};" add 7, so the
    // appends never reallocate and never leave an unwiped copy of the password behind in freed
    // memory.
    explicit SecretBuffer(std::size_t reserve) { chars_.reserve(reserve); }
    // Zeroes the whole capacity, not just the size, through a volatile pointer so the stores are
    // not dropped as dead writes before the vector frees its memory.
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
    // The narrowing is in range because the constructor rejects more than 30000 characters of
    // input before building the buffer.
    SQLSMALLINT size() const { return static_cast<SQLSMALLINT>(chars_.size()); }

private:
    std::vector<SQLWCHAR> chars_;
};

} // namespace

// Asks with SQL_FETCH_FIRST and then SQL_FETCH_NEXT, and stops at the first call that does not
// succeed, which includes SQL_NO_DATA after the last driver.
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
        // nameLen reports the full length even when the name was cut short, so it is clamped to
        // the 255 characters that fit before the terminator.
        names << fromWide(name, std::min<qsizetype>(nameLen, 255));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

// env_ must stay declared before dbc_, because members initialise in declaration order and dbc_ is
// allocated from env_.
OdbcSession::OdbcSession(const QString& connectionString, const QString& password, int loginTimeoutSec,
                         const QString& database)
    : env_(allocEnvironment()), dbc_(allocChild(SQL_HANDLE_DBC, env_, Phase::Login)), database_(database) {
    check(SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(loginTimeoutSec, 0))), 0),
          SQL_HANDLE_DBC, dbc_.get(), Phase::Login, "SQLSetConnectAttr");
    // Checked before the password is copied anywhere, so a rejected password never reaches the
    // buffer.
    if (!passesInBraces(password))
        throw Exception(errc::InvalidArgument,
                        "The password holds \"};\" or a '}' followed by '=', which the ODBC driver manager and the "
                        "driver would read differently; it cannot be passed safely. Change the password.");
    if (connectionString.size() + password.size() > 30000) // SQLDriverConnect takes a SQLSMALLINT length
        throw Exception(errc::InvalidArgument, "The connection string is too long.");
    SecretBuffer full(static_cast<std::size_t>(connectionString.size() + password.size() + 16));
    full.append(connectionString);
    full.append("PWD={");
    full.append(password);
    full.append("};");
    // No window and no output buffer are passed, so the driver cannot prompt and no completed
    // connection string with the password comes back.
    const SQLRETURN rc =
        SQLDriverConnectW(dbc_.get(), nullptr, full.data(), full.size(), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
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
    // Each call uses its own statement handle, so results and bindings of earlier calls never
    // interfere.
    Handle stmt = allocChild(SQL_HANDLE_STMT, dbc_, Phase::Statement);
    SQLHSTMT st = stmt.get();
    check(SQLSetStmtAttrW(st, SQL_ATTR_QUERY_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(timeoutSec, 0))), 0),
          SQL_HANDLE_STMT, st, Phase::Statement, "SQLSetStmtAttr");
    const QString sql = type == adCmdStoredProc ? procedureCall(text, params) : text;
    // The binding has to stay alive through execution and every SQLMoreResults, because output
    // parameters are filled in only after the last result is processed.
    ParameterBinding binding(st, bindingOrder(params));

    SQLRETURN rc = SQLExecDirectW(st, wide(sql), static_cast<SQLINTEGER>(sql.size()));
    BatchResult out;
    // If the execute itself returns SQL_NO_DATA, the loop never runs, so the count is set to 0
    // here.
    if (rc == SQL_NO_DATA) // a searched UPDATE or DELETE that touched no row
        out.rowsAffected = 0;
    // A batch answers one result per statement; the driver ends the list with SQL_NO_DATA.
    while (rc != SQL_NO_DATA) {
        check(rc, SQL_HANDLE_STMT, st, Phase::Statement, "SQLExecDirect");
        SQLSMALLINT columns = 0;
        check(SQLNumResultCols(st, &columns), SQL_HANDLE_STMT, st, Phase::Statement, "SQLNumResultCols");
        if (columns > 0) {
            ResultTable table = readResultSet(st, columns);
            // A stored procedure is sent as a procedure call, not as a SELECT, so there is no
            // statement text to take base columns from.
            if (type != adCmdStoredProc)
                markBaseColumns(table, sql);
            out.results.push_back(std::move(table));
        } else {
            // Counts from several statements add up: UPDATEs touching 2 and 3 rows give 5. The max
            // with 0 turns a negative starting count into 0 before the first addition, and a
            // negative driver count is skipped.
            SQLLEN count = -1;
            if (succeeded(SQLRowCount(st, &count)) && count >= 0)
                out.rowsAffected = std::max<qint64>(out.rowsAffected, 0) + count;
        }
        rc = SQLMoreResults(st);
    }
    binding.readOutputs();
    return out;
}

const TableFacts& OdbcSession::factsOf(const QString& table) {
    // Lower-casing makes the cache case-insensitive, and the database in the key keeps the same
    // table name in two databases apart.
    const QString cacheKey = currentDatabase().toLower() + '\n' + table.toLower();
    if (auto it = facts_.constFind(cacheKey); it != facts_.constEnd())
        return *it;
    // quoteName brackets every part, so splitting at "].[" and stripping the outer brackets gives
    // bare parts: "dbo.Orders" becomes "[dbo].[Orders]", then "dbo" and "Orders".
    QStringList parts = quoteName(table).split("].[");
    for (QString& p : parts) {
        p.remove(QRegularExpression(R"(^\[|\]$)"));
        p.replace("]]", "]");
    }
    // The last part is the table and the one before it the schema; a catalog part is ignored and
    // the catalog is passed as null.
    const QString name = parts.value(parts.size() - 1);
    const QString schema = parts.size() > 1 ? parts.value(parts.size() - 2) : QString();
    // A null schema argument lets the catalog function match the table in any schema.
    SQLWCHAR* schemaArg = schema.isEmpty() ? nullptr : wide(schema);
    const auto schemaLen = static_cast<SQLSMALLINT>(schema.size());
    const auto nameLen = static_cast<SQLSMALLINT>(name.size());

    // Runs one catalog function and reads its rows; a driver without it gives none.
    const auto catalog = [&](const auto& call) {
        try {
            Handle stmt = allocChild(SQL_HANDLE_STMT, dbc_, Phase::Statement);
            SQLSMALLINT columns = 0;
            if (succeeded(call(stmt.get())) && succeeded(SQLNumResultCols(stmt.get(), &columns)) && columns > 0)
                return readResultSet(stmt.get(), columns);
        } catch (const Exception&) {
        }
        return ResultTable{};
    };

    TableFacts facts;
    facts.sqlServerDialect = dbmsName().contains("SQL Server", Qt::CaseInsensitive);
    const ResultTable keys = catalog(
        [&](SQLHSTMT st) { return SQLPrimaryKeysW(st, nullptr, 0, schemaArg, schemaLen, wide(name), nameLen); });
    std::vector<std::pair<int, QString>> ordered; // KEY_SEQ, COLUMN_NAME
    // SQLPrimaryKeys returns COLUMN_NAME at index 3 and KEY_SEQ at index 4; sorting by KEY_SEQ
    // puts the key columns in key order.
    for (const Row& r : keys.rows)
        if (r.size() >= 5)
            ordered.emplace_back(r.at(4).toInt(), r.at(3).toString());
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [seq, column] : ordered)
        facts.keyColumns << column;

    const ResultTable columns = catalog([&](SQLHSTMT st) {
        return SQLColumnsW(st, nullptr, 0, schemaArg, schemaLen, wide(name), nameLen, nullptr, 0);
    });
    // SQLColumns gives COLUMN_NAME, TYPE_NAME, COLUMN_SIZE and DECIMAL_DIGITS at indexes 3, 5, 6
    // and 8.
    for (const Row& r : columns.rows)
        if (r.size() >= 9)
            facts.declarations.insert(r.at(3).toString().toLower(),
                                      declarationOf(r.at(5).toString(), r.at(6).toLongLong(), r.at(8).toInt()));
    return *facts_.insert(cacheKey, std::move(facts));
}

void OdbcSession::updateRow(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                            const std::vector<bool>& changed, int timeoutSec) {
    // A copy, so the fallback key columns added below never reach the cache.
    TableFacts facts = table.baseTable.isEmpty() ? TableFacts{} : factsOf(table.baseTable);
    for (const auto& c : table.columns)
        if (c.isKey && facts.keyColumns.isEmpty())
            facts.keyColumns << (c.baseColumn.isEmpty() ? c.name : c.baseColumn);
    UpdatePlan plan = planUpdate(table, rowIndex, newValues, changed, facts);
    if (plan.sql.isEmpty())
        return;
    const BatchResult r = execute(plan.sql, plan.params, adCmdText, timeoutSec);
    // Zero rows means the WHERE matched nothing: the row was changed or deleted since it was read.
    if (r.rowsAffected == 0)
        throw Exception(
            kRowNotFound,
            "Row cannot be located for updating. Some values may have been changed since it was last read.");
}

void OdbcSession::setAutocommit(bool on) {
    check(SQLSetConnectAttrW(
              dbc_.get(), SQL_ATTR_AUTOCOMMIT,
              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0),
          SQL_HANDLE_DBC, dbc_.get(), Phase::Statement, "SQLSetConnectAttr");
}

void OdbcSession::beginTransaction() {
    if (inTransaction_)
        throw Exception(kTransactionActive, "Only one transaction can be active on this session.");
    setAutocommit(false);
    inTransaction_ = true;
}

// inTransaction_ is cleared before autocommit is restored, so a failing setAutocommit still leaves
// the session out of its transaction.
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

QString OdbcSession::dbmsName() const {
    SQLWCHAR buf[256] = {};
    SQLSMALLINT bytes = 0;
    // The length is in bytes, so it is halved to count two-byte SQLWCHAR characters.
    if (succeeded(SQLGetInfoW(dbc_.get(), SQL_DBMS_NAME, buf, sizeof buf, &bytes)) && bytes > 0)
        return fromWide(buf, std::min<qsizetype>(bytes / 2, 255));
    return {};
}

QString OdbcSession::currentDatabase() const {
    SQLWCHAR buf[256] = {};
    SQLINTEGER bytes = 0;
    if (succeeded(SQLGetConnectAttrW(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, buf, sizeof buf, &bytes)) && bytes > 0)
        return fromWide(buf, std::min<qsizetype>(bytes / 2, 255));
    // Falls back to the database given to the constructor when the driver cannot report its
    // current catalog.
    return database_;
}

} // namespace ado::odbc
