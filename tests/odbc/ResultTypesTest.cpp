#include "platform/ado/odbc/OdbcResults.h"
#include <gtest/gtest.h>

using namespace ado;
using namespace ado::odbc;

// The rules beyond the ODBC type: money reads as currency although the driver says
// decimal, and a type without an ADO counterpart reads as text rather than failing.
// (Each column type as FreeTDS reports it is checked through the driver itself.)
TEST(DataTypeOf, MoneyIsToldApartByItsNameAndUnknownTypesReadAsText) {
    EXPECT_EQ(dataTypeOf(SQL_DECIMAL, "money"), adCurrency);
    EXPECT_EQ(dataTypeOf(SQL_DECIMAL, "smallmoney"), adCurrency);
    EXPECT_EQ(dataTypeOf(SQL_NUMERIC, "MONEY"), adCurrency);
    EXPECT_EQ(dataTypeOf(SQL_DECIMAL, "decimal"), adNumeric);
    EXPECT_EQ(dataTypeOf(-150, "sql_variant"), adVarWChar);
}
