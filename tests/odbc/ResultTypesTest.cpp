#include "platform/ado/odbc/OdbcResults.h"
#include <gtest/gtest.h>

using namespace ado;
using namespace ado::odbc;

TEST(DataTypeOf, MapsOdbcTypesToAdoTypes) {
    struct Case {
        SQLSMALLINT sqlType;
        const char* typeName;
        DataType expected;
    };
    const std::vector<Case> cases = {
        {SQL_CHAR, "char", adChar},
        {SQL_VARCHAR, "varchar", adVarChar},
        {SQL_LONGVARCHAR, "text", adLongVarChar},
        {SQL_WCHAR, "nchar", adWChar},
        {SQL_WVARCHAR, "nvarchar", adVarWChar},
        {SQL_WLONGVARCHAR, "ntext", adLongVarWChar},
        {SQL_TINYINT, "tinyint", adTinyInt},
        {SQL_SMALLINT, "smallint", adSmallInt},
        {SQL_INTEGER, "int", adInteger},
        {SQL_BIGINT, "bigint", adBigInt},
        {SQL_REAL, "real", adSingle},
        {SQL_FLOAT, "float", adDouble},
        {SQL_NUMERIC, "numeric", adNumeric},
        {SQL_DECIMAL, "decimal", adNumeric},
        {SQL_DECIMAL, "money", adCurrency},
        {SQL_DECIMAL, "smallmoney", adCurrency},
        {SQL_BIT, "bit", adBoolean},
        {SQL_TYPE_TIMESTAMP, "datetime", adDBTimeStamp},
        {SQL_BINARY, "binary", adBinary},
        {SQL_VARBINARY, "varbinary", adVarBinary},
        {SQL_LONGVARBINARY, "image", adLongVarBinary},
        {SQL_GUID, "uniqueidentifier", adGUID},
        {-150, "sql_variant", adVarWChar}, // anything unknown is read as text
    };
    for (const auto& c : cases)
        EXPECT_EQ(dataTypeOf(c.sqlType, c.typeName), c.expected) << c.typeName;
}
