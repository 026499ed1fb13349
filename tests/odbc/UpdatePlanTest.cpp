/*
 * Tests the planning half of updatable recordsets without any driver or server. singleSourceTable
 * and markBaseColumns find the one base table of a plain select, quoteName brackets names, and
 * declarationOf rebuilds a column's type from catalog facts. planUpdate takes a ResultTable, a row
 * index, the new Row and a per-column changed mask, and returns one UPDATE statement with
 * positional parameters. The helpers col and people build the ResultTable inputs by hand. In every
 * plan checked here the SET values come first, in column order, and the WHERE values follow.
 */
#include "platform/ado/Error.h"
#include "platform/ado/odbc/OdbcUpdate.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <gtest/gtest.h>

using namespace ado;
using namespace ado::odbc;

// Each case pairs a statement with the table expected from it, and empty text means the statement
// is not a plain single-table select. A join, a comma list, an alias, an update, a select with no
// FROM and two statements all give empty text. A bracketed name keeps its brackets and its doubled
// ]], and neither a trailing semicolon nor a subquery inside WHERE hides the table.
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

// Each dot-separated part is wrapped in brackets and an already bracketed part is left as it is,
// while a ] inside an unbracketed part is doubled, so "a]b" becomes "[a]]b]".
TEST(QuoteName, BracketsEveryPart) {
    EXPECT_EQ(quoteName("T"), "[T]");
    EXPECT_EQ(quoteName("dbo.T"), "[dbo].[T]");
    EXPECT_EQ(quoteName("[dbo].[My Table]"), "[dbo].[My Table]");
    EXPECT_EQ(quoteName("[a]]b]"), "[a]]b]");
    EXPECT_EQ(quoteName("a]b"), "[a]]b]");
}

namespace {

// Only the name and type are set; baseTable and baseColumn stay empty unless a test fills them.
ColumnInfo col(const QString& name, DataType type = adVarWChar) {
    ColumnInfo c;
    c.name = name;
    c.type = type;
    return c;
}

// One row of four columns in dbo.People: Id 1, Name Ana, a NULL Note and a three-byte Photo of
// long binary type, used to trace which columns go into SET and which into WHERE.
ResultTable people() {
    ResultTable t;
    t.baseTable = "dbo.People";
    t.columns = {col("Id", adInteger), col("Name"), col("Note"), col("Photo", adLongVarBinary)};
    t.rows = {{1, QString("Ana"), var::null(), QByteArray("jpg")}};
    return t;
}

} // namespace

// Only Name is marked changed, and the key "id" matches the result's Id column regardless of case.
// So WHERE holds just [Id] and no TOP (1) is added.
TEST(PlanUpdate, UsesKeyColumnsWhenTheResultHoldsThem) {
    const ResultTable t = people();
    Row next = t.rows[0];
    next[1] = QString("Bia");
    const UpdatePlan p = planUpdate(t, 0, next, {false, true, false, false}, TableFacts{{"id"}, {}});
    EXPECT_EQ(p.sql, "UPDATE [dbo].[People] SET [Name] = ? WHERE [Id] = ?");
    ASSERT_EQ(p.params.size(), 2u);
    EXPECT_EQ(p.params[0].value.toString(), "Bia");
    EXPECT_EQ(p.params[1].value.toInt(), 1);
}

TEST(PlanUpdate, FallsBackToTheOriginalValuesOfEveryColumn) {
    const ResultTable t = people();
    Row next = t.rows[0];
    next[1] = QString("Bia");
    next[3] = QByteArray("png");
    // The key column is not in the result: every column goes into WHERE, a long one through its (max) type.
    const UpdatePlan p = planUpdate(t, 0, next, {false, true, false, true}, TableFacts{{"PersonKey"}, {}});
    // Rows that agree in every value cannot be told apart: only one of them changes.
    EXPECT_EQ(p.sql, "UPDATE TOP (1) [dbo].[People] SET [Name] = ?, [Photo] = ? WHERE [Id] = ? AND [Name] = ? AND "
                     "[Note] IS NULL AND CAST([Photo] AS varbinary(max)) = ?");
    // Two SET values (Name, Photo) and three WHERE values (Id, Name, Photo); the NULL Note becomes
    // IS NULL and takes no parameter.
    ASSERT_EQ(p.params.size(), 5u);
    EXPECT_EQ(p.params[1].value.toByteArray(), "png");
    EXPECT_EQ(p.params[1].type, adLongVarBinary);
    EXPECT_EQ(p.params[3].value.toString(), "Ana") << "the WHERE holds the value read, not the new one";
    EXPECT_EQ(p.params[4].value.toByteArray(), "jpg");

    // A driver for another dialect gets neither TOP nor the casts of long values.
    TableFacts other{{}, {}, false};
    // With the third TableFacts member false, the plan has no TOP (1) and leaves the long Photo
    // column out of WHERE altogether.
    EXPECT_EQ(planUpdate(t, 0, next, {false, true, false, true}, other).sql,
              "UPDATE [dbo].[People] SET [Name] = ?, [Photo] = ? WHERE [Id] = ? AND [Name] = ? AND [Note] IS NULL");
}

// Alias maps to base column Real, so both SET and WHERE use [Real]. The expression column n has no
// base table and stays out of WHERE, and marking it changed throws rather than being skipped.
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
    EXPECT_EQ(p.sql, "UPDATE TOP (1) [T] SET [Real] = ? WHERE [Real] = ?");
    EXPECT_THROW(planUpdate(t, 0, {5, 10}, {false, true}, {}), Exception);
}

// An all-false mask gives empty sql and no error. A change made after baseTable is cleared throws
// with the description checked below.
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

// With catalog declarations, each WHERE parameter is wrapped in CAST(? AS declaration) so that it
// compares in the column's own type; the lookup matches "quando" to Quando regardless of case.
// Foto has no declaration and keeps the varbinary(max) cast of a long column.
TEST(PlanUpdate, ComparesOriginalValuesInTheColumnsDeclaredTypes) {
    ResultTable t;
    t.baseTable = "Configura";
    t.columns = {col("Quando", adDBTimeStamp), col("Valor", adNumeric), col("Nome"), col("Foto", adLongVarBinary)};
    const QDateTime when(QDate(2026, 12, 13), QTime(10, 0, 5, 3));
    // 12345678901234.5678 is not a double: the exact text read from the driver is what the WHERE compares.
    t.rows = {{when, 12345678901234.5678, QString("a"), QByteArray("x")}};
    // rowLocators holds one list per row, indexed by column. Entry 1 carries Valor's exact text,
    // while the invalid QVariant at entry 0 leaves Quando to its row value.
    t.rowLocators = {QVariantList{QVariant(), QString("12345678901234.5678")}};
    TableFacts facts;
    facts.declarations = {{"quando", "datetime"}, {"valor", "numeric(18,4)"}, {"nome", "nvarchar(20)"}};
    Row next = t.rows[0];
    next[3] = var::null();
    const UpdatePlan p = planUpdate(t, 0, next, {false, false, false, true}, facts);
    EXPECT_EQ(p.sql, "UPDATE TOP (1) [Configura] SET [Foto] = ? WHERE [Quando] = CAST(? AS datetime) AND "
                     "[Valor] = CAST(? AS numeric(18,4)) AND [Nome] = CAST(? AS nvarchar(20)) AND "
                     "CAST([Foto] AS varbinary(max)) = ?");
    ASSERT_EQ(p.params.size(), 5u);
    EXPECT_EQ(p.params[0].type, adLongVarBinary) << "a NULL keeps its column's type";
    EXPECT_TRUE(var::isNull(p.params[0].value));
    // Parameters 1 to 3 are the WHERE values of Quando, Valor and Nome, and Foto's old value is
    // parameter 4.
    EXPECT_EQ(p.params[1].value.toDateTime(), when);
    EXPECT_EQ(p.params[2].value.toString(), "12345678901234.5678");

    // Once the row holds another value (an earlier update), the stale exact text is not used.
    t.rows[0][1] = 2.5;
    EXPECT_EQ(planUpdate(t, 0, next, {false, false, false, true}, facts).params[2].value.toDouble(), 2.5);
}

// In these cases numeric and decimal get (size,digits), while character and binary types get
// (size), with 0 or 2147483647 giving (max). Trailing words such as identity and empty parentheses
// are dropped, and ntext and image give empty text.
TEST(DeclarationOf, RebuildsTheColumnTypeFromTheCatalog) {
    struct Case {
        QString typeName;
        qint64 size;
        int digits;
        QString declaration;
    };
    const std::vector<Case> cases = {
        {"datetime", 23, 3, "datetime"},
        {"numeric", 18, 4, "numeric(18,4)"},
        {"decimal() identity", 10, 0, "decimal(10,0)"},
        {"int identity", 10, 0, "int"},
        {"nvarchar", 50, 0, "nvarchar(50)"},
        {"nvarchar", 0, 0, "nvarchar(max)"},
        {"varchar", 2147483647, 0, "varchar(max)"},
        {"varbinary", 16, 0, "varbinary(16)"},
        {"ntext", 1073741823, 0, ""},
        {"image", 2147483647, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(declarationOf(c.typeName, c.size, c.digits), c.declaration) << c.typeName.toStdString();
}

TEST(MarkBaseColumns, TakesTheTableFromThePlainStatementNotFromPerColumnMetadata) {
    struct Case {
        QString sql;
        std::vector<QString> names;
        std::vector<QString> driverTables; // what SQL Server sends: a table only for text, ntext and image
        QString table;
        std::vector<QString> expected; // base column per result column; empty = not the table's
    };
    // The table comes from the statement text alone: a table reported by the driver on a long
    // column neither adds one nor changes it. In the third case the table is T, but n (an aliased
    // count) and the unnamed expression get no base column. With *, an extra item such as "1 as
    // extra" leaves the whole result without a table, and so does a join.
    const std::vector<Case> cases = {
        {"Select * from Configura",
         {"Id", "byteNacAdminFir"},
         {"", "Configura"},
         "Configura",
         {"Id", "byteNacAdminFir"}},
        {"select Id, [Nome Completo], dbo.T.Foto from dbo.T where Id = ?",
         {"Id", "Nome Completo", "Foto"},
         {"", "", "T"},
         "dbo.T",
         {"Id", "Nome Completo", "Foto"}},
        {"select Id, count(*) as n, Nome + 'x' from T", {"Id", "n", ""}, {"", "", ""}, "T", {"Id", "", ""}},
        {"select *, 1 as extra from T", {"Id", "extra"}, {"", ""}, "", {"", ""}},
        {"select a.Id from T a join U on a.Id = U.Id", {"Id"}, {""}, "", {""}},
    };
    for (const auto& c : cases) {
        ResultTable t;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            ColumnInfo info = col(c.names[i]);
            info.baseTable = c.driverTables[i];
            t.columns.push_back(info);
        }
        markBaseColumns(t, c.sql);
        EXPECT_EQ(t.baseTable, c.table) << c.sql.toStdString();
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(t.columns[i].baseTable.isEmpty() ? QString() : t.columns[i].baseColumn, c.expected[i])
                << c.sql.toStdString() << " column " << i;
    }
}
