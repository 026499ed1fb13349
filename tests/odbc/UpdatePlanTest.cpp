#include "platform/ado/Error.h"
#include "platform/ado/odbc/OdbcUpdate.h"
#include "platform/core/Variant.h"
#include <gtest/gtest.h>

using namespace ado;
using namespace ado::odbc;

TEST(SingleSourceTable, FindsTheOneTableOfAPlainSelect) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"select * from Users", "Users"},
        {"SELECT a, b FROM dbo.Users WHERE a = 1", "dbo.Users"},
        {"select top 10 a from [dbo].[User Table] order by a", "[dbo].[User Table]"},
        {"select a from [x]]y] with (nolock) where b in (select b from other)", "[x]]y]"},
        {"select a\nfrom T\nwhere c = 'x';", "T"},
        {"select a from T join U on T.id = U.id", ""},
        {"select a from T, U", ""},
        {"select a from T alias where a = 1", ""},
        {"update T set a = 1", ""},
        {"select 1", ""},
        {"select a from T; select b from U", ""},
    };
    for (const auto& [sql, table] : cases)
        EXPECT_EQ(singleSourceTable(sql), table) << sql.toStdString();
}

TEST(QuoteName, BracketsEveryPart) {
    EXPECT_EQ(quoteName("T"), "[T]");
    EXPECT_EQ(quoteName("dbo.T"), "[dbo].[T]");
    EXPECT_EQ(quoteName("[dbo].[My Table]"), "[dbo].[My Table]");
    EXPECT_EQ(quoteName("[a]]b]"), "[a]]b]");
    EXPECT_EQ(quoteName("a]b"), "[a]]b]");
}

namespace {

ColumnInfo col(const QString& name, DataType type = adVarWChar) {
    ColumnInfo c;
    c.name = name;
    c.type = type;
    return c;
}

ResultTable people() {
    ResultTable t;
    t.baseTable = "dbo.People";
    t.columns = {col("Id", adInteger), col("Name"), col("Note"), col("Photo", adLongVarBinary)};
    t.rows = {{1, QString("Ana"), var::null(), QByteArray("jpg")}};
    return t;
}

} // namespace

TEST(PlanUpdate, UsesKeyColumnsWhenTheResultHoldsThem) {
    const ResultTable t = people();
    Row next = t.rows[0];
    next[1] = QString("Bia");
    const UpdatePlan p = planUpdate(t, 0, next, {false, true, false, false}, {"id"});
    EXPECT_EQ(p.sql, "UPDATE [dbo].[People] SET [Name] = ? WHERE [Id] = ?");
    ASSERT_EQ(p.params.size(), 2u);
    EXPECT_EQ(p.params[0].value.toString(), "Bia");
    EXPECT_EQ(p.params[1].value.toInt(), 1);
}

TEST(PlanUpdate, FallsBackToOriginalValuesOfShortColumns) {
    const ResultTable t = people();
    Row next = t.rows[0];
    next[1] = QString("Bia");
    next[3] = QByteArray("png");
    // The key column is not in the result: every column that is not long goes into WHERE.
    const UpdatePlan p = planUpdate(t, 0, next, {false, true, false, true}, {"PersonKey"});
    EXPECT_EQ(p.sql, "UPDATE [dbo].[People] SET [Name] = ?, [Photo] = ? WHERE [Id] = ? AND [Name] = ? AND "
                     "[Note] IS NULL");
    ASSERT_EQ(p.params.size(), 4u);
    EXPECT_EQ(p.params[1].value.toByteArray(), "png");
    EXPECT_EQ(p.params[1].type, adLongVarBinary);
    EXPECT_EQ(p.params[3].value.toString(), "Ana") << "the WHERE holds the value read, not the new one";
}

TEST(PlanUpdate, WritesBaseColumnNamesAndSkipsExpressions) {
    ResultTable t;
    t.baseTable = "T";
    ColumnInfo a = col("Alias", adInteger);
    a.baseTable = "T";
    a.baseColumn = "Real";
    ColumnInfo expr = col("n", adInteger); // count(*) and the like carry no base table
    t.columns = {a, expr};
    t.rows = {{5, 9}};
    const UpdatePlan p = planUpdate(t, 0, {6, 9}, {true, false}, {});
    EXPECT_EQ(p.sql, "UPDATE [T] SET [Real] = ? WHERE [Real] = ?");
    EXPECT_THROW(planUpdate(t, 0, {5, 10}, {false, true}, {}), Exception);
}

TEST(PlanUpdate, RefusesWithoutABaseTableAndDoesNothingWithoutChanges) {
    ResultTable t = people();
    EXPECT_TRUE(planUpdate(t, 0, t.rows[0], {false, false, false, false}, {}).sql.isEmpty());
    t.baseTable.clear();
    try {
        planUpdate(t, 0, t.rows[0], {true, false, false, false}, {});
        ADD_FAILURE() << "planned an update without a table";
    } catch (const Exception& e) {
        EXPECT_EQ(e.description(), "Insufficient base table information for updating or refreshing.");
    }
}
