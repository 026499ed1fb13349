/*
 * Reads one result set from an executed ODBC statement into a ResultTable. readResultSet first
 * describes every column, deriving an ado DataType from the SQL type and the driver's type name.
 * It then fetches row by row and reads columns left to right through getValue, which makes one
 * fixed-size SQLGetData call or a chunked read depending on the type. Decimal columns are read as
 * exact text: the row holds a converted number and rowLocators keeps the text.
 */
#include "OdbcResults.h"
#include "OdbcDiagnostics.h"
#include "platform/core/Variant.h"
#include <QDateTime>

namespace ado::odbc {

namespace {

// Stands in for the driver's column size as definedSize; 0 means the driver's size is used.
qint64 fixedSize(DataType t) {
    switch (t) {
    case adTinyInt: return 1;
    case adSmallInt:
    case adBoolean: return 2;
    case adInteger:
    case adSingle: return 4;
    case adBigInt:
    case adDouble:
    case adCurrency: return 8;
    case adDBTimeStamp:
    case adGUID: return 16;
    case adNumeric:
    case adDecimal: return 19;
    default: return 0;
    }
}

// A refused attribute yields an empty string rather than an error, so a missing base table or type
// name is tolerated. The byte count is halved to characters and capped at 511.
QString columnText(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field) {
    SQLWCHAR buf[512] = {};
    SQLSMALLINT bytes = 0;
    if (!succeeded(SQLColAttributeW(stmt, col, field, buf, sizeof buf, &bytes, nullptr)))
        return {};
    return fromWide(buf, std::min<qsizetype>(bytes / 2, 511));
}

// Returns 0 on failure, which describe reads as not an identity column.
SQLLEN columnNumber(SQLHSTMT stmt, SQLUSMALLINT col, SQLUSMALLINT field) {
    SQLLEN n = 0;
    if (!succeeded(SQLColAttributeW(stmt, col, field, nullptr, 0, nullptr, &n)))
        return 0;
    return n;
}

ColumnInfo describe(SQLHSTMT stmt, SQLUSMALLINT col) {
    SQLWCHAR name[512] = {};
    SQLSMALLINT nameLen = 0, sqlType = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
    SQLULEN size = 0;
    // Unlike the attribute reads, a failing SQLDescribeCol throws.
    check(SQLDescribeColW(stmt, col, name, 512, &nameLen, &sqlType, &size, &digits, &nullable), SQL_HANDLE_STMT, stmt,
          Phase::Statement, "SQLDescribeCol");
    ColumnInfo c;
    c.name = fromWide(name, std::min<qsizetype>(nameLen, 511));
    c.type = dataTypeOf(sqlType, columnText(stmt, col, SQL_DESC_TYPE_NAME));
    const qint64 fixed = fixedSize(c.type);
    // An int column reports 4 whatever the driver says; an nvarchar(50) column keeps the driver's
    // 50.
    c.definedSize = fixed ? fixed : static_cast<qint64>(size);
    if (c.type == adNumeric || c.type == adDecimal || c.type == adCurrency) {
        // For decimals, column size is the precision and digits the scale: decimal(18,2) gives 18
        // and 2.
        c.precision = static_cast<int>(size);
        c.scale = digits;
    }
    // Unknown nullability counts as nullable.
    c.nullable = nullable != SQL_NO_NULLS;
    c.baseTable = columnText(stmt, col, SQL_DESC_BASE_TABLE_NAME);
    c.baseColumn = columnText(stmt, col, SQL_DESC_BASE_COLUMN_NAME);
    c.isIdentity = columnNumber(stmt, col, SQL_DESC_AUTO_UNIQUE_VALUE) == SQL_TRUE;
    return c;
}

// Fixed-size values come in one call.
template <typename T> bool getFixed(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, T& out) {
    SQLLEN ind = 0;
    // Returns false on NULL, leaving out as it was.
    check(SQLGetData(stmt, col, cType, &out, sizeof out, &ind), SQL_HANDLE_STMT, stmt, Phase::Statement, "SQLGetData");
    return ind != SQL_NULL_DATA;
}

// Text and binary values come in pieces: 01004 says more follows, SQL_NO_DATA that all was read.
QVariant getLong(SQLHSTMT stmt, SQLUSMALLINT col, bool binary, std::size_t chunkBytes) {
    const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_WCHAR;
    // Each text chunk ends with a two-byte terminator the driver writes, which holds no data;
    // binary chunks have none.
    const SQLLEN terminator = binary ? 0 : static_cast<SQLLEN>(sizeof(SQLWCHAR));
    // At least 16 bytes and rounded down to even, so a chunk never splits a UTF-16 unit: 4097
    // gives 4096.
    std::vector<char> buf(std::max<std::size_t>(chunkBytes, 16) & ~std::size_t{1});
    // Data bytes a full chunk holds: 4094 for text in a 4096-byte buffer, all 4096 for binary.
    const SQLLEN capacity = static_cast<SQLLEN>(buf.size()) - terminator;
    QByteArray bytes;
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, col, cType, buf.data(), static_cast<SQLLEN>(buf.size()), &ind);
        // SQL_NO_DATA after a piece means all was read; on the first call it yields an empty
        // value, not NULL.
        if (rc == SQL_NO_DATA)
            break;
        check(rc, SQL_HANDLE_STMT, stmt, Phase::Statement, "SQLGetData");
        if (ind == SQL_NULL_DATA)
            return var::null();
        // More follows when the driver reports truncation and the remaining total is unknown or
        // larger than a chunk. For 10000 text bytes at capacity 4094, the reads append 4094, 4094,
        // then the last reports 1812 and ends.
        const bool more = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > capacity);
        bytes.append(buf.data(), more ? capacity : std::min(ind, capacity));
        if (!more)
            break;
    }
    if (binary)
        return bytes;
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}

bool isDecimal(DataType t) { return t == adNumeric || t == adDecimal || t == adCurrency; }

QVariant decimalFromText(const QString& text, DataType type) {
    // Currency and text with a dot become double; other text becomes qlonglong when it parses,
    // else double. "42" gives 42 and "42.10" gives 42.1.
    if (type != adCurrency && !text.contains('.')) {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        if (ok)
            return n;
    }
    return text.toDouble();
}

QVariant getValue(SQLHSTMT stmt, SQLUSMALLINT col, DataType type, std::size_t chunkBytes) {
    switch (type) {
    case adTinyInt:
    case adSmallInt:
    case adInteger: {
        SQLINTEGER v = 0;
        return getFixed(stmt, col, SQL_C_SLONG, v) ? QVariant(static_cast<int>(v)) : var::null();
    }
    case adBigInt: {
        SQLBIGINT v = 0;
        return getFixed(stmt, col, SQL_C_SBIGINT, v) ? QVariant(static_cast<qlonglong>(v)) : var::null();
    }
    case adSingle:
    case adDouble: {
        double v = 0;
        return getFixed(stmt, col, SQL_C_DOUBLE, v) ? QVariant(v) : var::null();
    }
    case adBoolean: {
        unsigned char v = 0;
        return getFixed(stmt, col, SQL_C_BIT, v) ? QVariant(v != 0) : var::null();
    }
    case adDBTimeStamp: {
        SQL_TIMESTAMP_STRUCT ts{};
        if (!getFixed(stmt, col, SQL_C_TYPE_TIMESTAMP, ts))
            return var::null();
        return QDateTime(QDate(ts.year, ts.month, ts.day),
                         QTime(ts.hour, ts.minute, ts.second, static_cast<int>(ts.fraction / 1000000)));
    }
    case adNumeric:
    case adDecimal:
    case adCurrency: return getLong(stmt, col, false, 128); // the exact text; the caller converts it
    case adBinary:
    case adVarBinary:
    case adLongVarBinary: return getLong(stmt, col, true, chunkBytes);
    // Every other type, GUIDs included, is read as text.
    default: return getLong(stmt, col, false, chunkBytes);
    }
}

} // namespace

// An SQL type not listed maps to Unicode text. DECIMAL and NUMERIC become currency when the type
// name contains "money" in any case, as "smallmoney" does.
DataType dataTypeOf(SQLSMALLINT sqlType, const QString& typeName) {
    switch (sqlType) {
    case SQL_CHAR: return adChar;
    case SQL_VARCHAR: return adVarChar;
    case SQL_LONGVARCHAR: return adLongVarChar;
    case SQL_WCHAR: return adWChar;
    case SQL_WVARCHAR: return adVarWChar;
    case SQL_WLONGVARCHAR: return adLongVarWChar;
    case SQL_TINYINT: return adTinyInt;
    case SQL_SMALLINT: return adSmallInt;
    case SQL_INTEGER: return adInteger;
    case SQL_BIGINT: return adBigInt;
    case SQL_REAL: return adSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE: return adDouble;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return typeName.contains("money", Qt::CaseInsensitive) ? adCurrency : adNumeric;
    case SQL_BIT: return adBoolean;
    case SQL_DATETIME:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: return adDBTimeStamp;
    case SQL_BINARY: return adBinary;
    case SQL_VARBINARY: return adVarBinary;
    case SQL_LONGVARBINARY: return adLongVarBinary;
    case SQL_GUID: return adGUID;
    default: return adVarWChar;
    }
}

ResultTable readResultSet(SQLHSTMT stmt, SQLSMALLINT columnCount, std::size_t chunkBytes) {
    ResultTable table;
    for (SQLUSMALLINT c = 1; c <= columnCount; ++c)
        table.columns.push_back(describe(stmt, c));
    QString common;
    // baseTable is set only when every column naming a base table names the same one, ignoring
    // case. A computed column with none beside t.a and t.b still gives t.
    for (const auto& c : table.columns) {
        if (c.baseTable.isEmpty())
            continue;
        if (common.isEmpty())
            common = c.baseTable;
        else if (common.compare(c.baseTable, Qt::CaseInsensitive) != 0) {
            common.clear();
            break;
        }
    }
    table.baseTable = common;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        // SQL_SUCCESS_WITH_INFO from a fetch passes through check and the row is read.
        check(rc, SQL_HANDLE_STMT, stmt, Phase::Statement, "SQLFetch");
        Row row;
        row.reserve(table.columns.size());
        // Holds this row's decimal text at each decimal column's index, sized up to the last such
        // column; other entries stay invalid QVariants.
        QVariantList exact;
        for (SQLUSMALLINT c = 1; c <= columnCount; ++c) {
            const DataType type = table.columns[c - 1].type;
            QVariant value = getValue(stmt, c, type, chunkBytes);
            if (isDecimal(type) && !var::isNull(value)) {
                exact.resize(c);
                exact[c - 1] = value;
                value = decimalFromText(value.toString(), type);
            }
            row.push_back(std::move(value));
        }
        if (!exact.isEmpty()) {
            // Pads with empty entries for earlier rows without decimals so that entry i belongs to
            // row i; rows after the last decimal row get no entry.
            table.rowLocators.resize(table.rows.size());
            table.rowLocators.push_back(exact);
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

} // namespace ado::odbc
