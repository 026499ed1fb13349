#pragma once
#include "OdbcApi.h"
#include "platform/ado/Types.h"

namespace ado::odbc {

// The ADO type a column of the given ODBC SQL type reports; typeName tells
// money apart from the other decimals.
DataType dataTypeOf(SQLSMALLINT sqlType, const QString& typeName);

// Reads the result set the statement is positioned on, all rows, long values
// with SQLGetData in chunks of chunkBytes. Decimals are read as numbers; a row
// holding any keeps their exact texts as its locator (a list by column).
ResultTable readResultSet(SQLHSTMT stmt, SQLSMALLINT columnCount, std::size_t chunkBytes = 8192);

} // namespace ado::odbc
