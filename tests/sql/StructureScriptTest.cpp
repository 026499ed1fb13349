// The table script and the procedure script without a server: descriptions in, text out.
#include "sql/ProcedureScript.h"
#include "sql/TableScript.h"
#include <QRegularExpression>
#include <gtest/gtest.h>

using sql::ColumnDescription;

namespace {

// Fields not set here keep ColumnDescription's own defaults.
ColumnDescription column(QString name, QString type, bool nullable = true) {
    ColumnDescription c;
    c.name = std::move(name);
    c.type = std::move(type);
    c.nullable = nullable;
    return c;
}

// The key column that SQLCreateTable gives a table: a numeric (18,0) identity (1,1) primary key.
// Scale stays at its default, which prints as the 0 of "(18,0)".
ColumnDescription numRegisto() {
    ColumnDescription c = column("NumRegisto", "numeric", false);
    c.precision = 18;
    c.identity = true;
    c.seed = 1;
    c.increment = 1;
    c.primaryKey = true;
    return c;
}

// The line a column gets: the script of a one-column table between its first and last parts.
QString lineOf(const ColumnDescription& c) {
    // With an empty tag, "X" is no temporary name, so constraint names take the plain form
    // DF_X_<column>.
    const QString script = sql::createTableScript({c}, "X", {});
    const QString head = "Create Table [dbo].[X] (\r";
    const QString tail = ")  ON [PRIMARY]";
    EXPECT_TRUE(script.startsWith(head)) << script.toStdString();
    // indexOf finds the first tail, so a key column's ALTER TABLE after it is cut off. A missing
    // head or tail is reported, but some text is still returned.
    const qsizetype end = script.indexOf(tail);
    EXPECT_GT(end, 0) << script.toStdString();
    return script.mid(head.size(), end - head.size());
}

// The key is not in the column line. It follows in its own ALTER TABLE after a carriage return and
// is named PK_ plus the table name.
TEST(TableScript, TheKeyColumnOfACreatedTableAndItsKeyStatement) {
    EXPECT_EQ(sql::createTableScript({numRegisto()}, "X", {}),
              "Create Table [dbo].[X] (\r"
              "[NumRegisto] [numeric] (18,0) IDENTITY (1,1) NOT NULL)  ON [PRIMARY]\r"
              "ALTER TABLE [dbo].[X] WITH NOCHECK ADD CONSTRAINT [PK_X] PRIMARY KEY  NONCLUSTERED ( [NumRegisto] )  "
              "ON [PRIMARY]");
}

struct LineCase {
    const char* what;
    ColumnDescription column;
    QString line;
};

// Names each case by its description in test output.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class ColumnLine : public testing::TestWithParam<LineCase> {};

TEST_P(ColumnLine, SizeNullabilityAndDefault) { EXPECT_EQ(lineOf(GetParam().column), GetParam().line); }

// Only the length is set, and the type decides whether it is written. int, text and datetime show
// no size, so two blanks remain before NULL.
LineCase sized(const char* what, const char* type, qint16 length, const char* line) {
    ColumnDescription c = column("C", type);
    c.length = length;
    return {what, c, line};
}

// Precision 12, scale 3, seed 5 and step 2 give "(12,3)" and "IDENTITY (5,2)". An identity column
// is made not nullable.
LineCase decimalCase(const char* what, const char* type, bool identity, const char* line) {
    ColumnDescription c = column("C", type, !identity);
    c.precision = 12;
    c.scale = 3;
    c.identity = identity;
    c.seed = 5;
    c.increment = 2;
    return {what, c, line};
}

LineCase flagged(const char* what, ColumnDescription c, const char* line) { return {what, std::move(c), line}; }

ColumnDescription withDefault(ColumnDescription c, QString text) {
    c.defaultText = std::move(text);
    return c;
}

// An int identity gets no IDENTITY clause in the script, as the "int identity has no IDENTITY"
// case shows.
ColumnDescription identityInt() {
    ColumnDescription c = column("C", "int", false);
    c.identity = true;
    c.seed = 1;
    c.increment = 1;
    return c;
}

ColumnDescription rowGuid(bool flag) {
    ColumnDescription c = column("C", "uniqueidentifier", false);
    c.rowGuid = flag;
    return c;
}

// Type names keep their case ("NVARCHAR"), and length -1 prints as max. A default is wrapped in
// one more pair of parentheses with a trailing blank, so "((0))" becomes "DEFAULT (((0))) ". Its
// constraint is named DF_<table>_<column>, with "]" doubled in both parts.
INSTANTIATE_TEST_SUITE_P(
    Types, ColumnLine,
    testing::Values(sized("nvarchar", "nvarchar", 10, "[C] [nvarchar] (10) NULL"),
                    sized("char keeps its length", "char", 5, "[C] [char] (5) NULL"),
                    sized("varchar max", "varchar", -1, "[C] [varchar] (max) NULL"),
                    sized("nvarchar max", "NVARCHAR", -1, "[C] [NVARCHAR] (max) NULL"),
                    sized("varbinary max", "varbinary", -1, "[C] [varbinary] (max) NULL"),
                    sized("binary", "binary", 4, "[C] [binary] (4) NULL"),
                    sized("int has no size", "int", 4, "[C] [int]  NULL"),
                    sized("text", "text", 16, "[C] [text]  NULL"),
                    sized("datetime", "datetime", 8, "[C] [datetime]  NULL"),
                    decimalCase("decimal identity", "decimal", true, "[C] [decimal] (12,3) IDENTITY (5,2) NOT NULL"),
                    decimalCase("numeric", "numeric", false, "[C] [numeric] (12,3) NULL"),
                    flagged("int identity has no IDENTITY", identityInt(), "[C] [int]  NOT NULL"),
                    flagged("row GUID", rowGuid(true), "[C] [uniqueidentifier] ROWGUIDCOL NOT NULL"),
                    flagged("plain uniqueidentifier", rowGuid(false), "[C] [uniqueidentifier]  NOT NULL"),
                    flagged("default", withDefault(column("C", "int"), "((0))"),
                            "[C] [int]  NULL CONSTRAINT [DF_X_C] DEFAULT (((0))) "),
                    flagged("brackets in names are doubled", withDefault(column("a]b", "int"), "(1)"),
                            "[a]]b] [int]  NULL CONSTRAINT [DF_X_a]]b] DEFAULT ((1)) ")));

// Columns are joined by ", \r". A "]" in the table name is doubled in the table name and the key
// name alike.
TEST(TableScript, LinesAreSeparatedByCommaBlankAndCarriageReturnKeysFollowInColumnOrder) {
    ColumnDescription a = column("A", "int", false);
    a.primaryKey = true;
    ColumnDescription b = column("B", "varchar");
    b.length = 3;
    EXPECT_EQ(sql::createTableScript({a, b}, "My]T", {}),
              "Create Table [dbo].[My]]T] (\r"
              "[A] [int]  NOT NULL, \r"
              "[B] [varchar] (3) NULL)  ON [PRIMARY]\r"
              "ALTER TABLE [dbo].[My]]T] WITH NOCHECK ADD CONSTRAINT [PK_My]]T] PRIMARY KEY  NONCLUSTERED ( [A] )  "
              "ON [PRIMARY]");
}

// The tag goes after DF or PK only for a name starting with '#', giving "DFTAG_#Copia_D" and
// "PKTAG_#Copia". "Copia" keeps "DF_Copia_D", and the tag appears nowhere in its script.
TEST(TableScript, ATemporaryTableCarriesTheTagInItsConstraintNamesOthersDoNot) {
    ColumnDescription key = numRegisto();
    ColumnDescription d = withDefault(column("D", "int"), "(7)");
    const QString temp = sql::createTableScript({key, d}, "#Copia", "TAG");
    EXPECT_TRUE(temp.contains("CONSTRAINT [DFTAG_#Copia_D] DEFAULT ((7))")) << temp.toStdString();
    EXPECT_TRUE(temp.contains("ADD CONSTRAINT [PKTAG_#Copia] PRIMARY KEY")) << temp.toStdString();
    const QString plain = sql::createTableScript({key, d}, "Copia", "TAG");
    EXPECT_FALSE(plain.contains("TAG")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("[DF_Copia_D]"));
}

TEST(TableScript, ConstraintNamesAreCutToTheLengthSqlServerAllowsKeepingTheTag) {
    const QString tag(32, u'a');
    const QString longest = '#' + QString(115, u'T'); // a temporary table's longest name
    // 128 is SQL Server's identifier limit. Uncut, the key name would be 2 + 32 + 1 + 116 = 151
    // characters, and the default's name longer still. Both come out at 128 and keep their start,
    // so the cut falls at the end of the name.
    const QString script = sql::createTableScript({numRegisto(), withDefault(column("D", "int"), "(1)")}, longest, tag);
    static const QRegularExpression name(QStringLiteral("CONSTRAINT \\[([^\\]]+)\\]"));
    int names = 0;
    for (auto it = name.globalMatch(script); it.hasNext(); ++names) {
        const QString n = it.next().captured(1);
        EXPECT_EQ(n.size(), 128) << n.toStdString();
        EXPECT_TRUE(n.startsWith("PK" + tag + "_#T") || n.startsWith("DF" + tag + "_#T")) << n.toStdString();
    }
    EXPECT_EQ(names, 2);
}

TEST(TableScript, TagsNeverRepeat) {
    // Two calls in a row give different tags, each made of 32 lowercase hex digits.
    const QString a = sql::uniqueConstraintTag(), b = sql::uniqueConstraintTag();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 32);
    for (const QChar c : a)
        EXPECT_TRUE(c.isDigit() || (c >= u'a' && c <= u'f')) << a.toStdString();
}

struct SplitCase {
    const char* what;
    QString script;
    QStringList statements;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class ProcedureSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(ProcedureSplit, BatchesFromTheirCreateOn) {
    // Each batch between GO lines is kept from its first standalone "create" up to the line end
    // before the GO. A batch without that word is dropped.
    EXPECT_EQ(sql::procedureStatements(GetParam().script), GetParam().statements);
}

// "recreated" holds "create" inside a word and does not start a statement. Text with no GO line
// after it is kept whole, trailing line feed included.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ProcedureSplit,
    testing::Values(SplitCase{"CR LF and text before create",
                              "-- header\r\nset nocount on create procedure A as select 1\r\nGO\r\n"
                              "/* B */\r\nCREATE PROCEDURE B as\r\nselect 2\r\nGO\r\n",
                              {"create procedure A as select 1", "CREATE PROCEDURE B as\r\nselect 2"}},
                    SplitCase{"LF only, go in any case with blanks, final GO without a line end",
                              "create procedure A as select 1\n go \ncreate procedure B as select 2\nGo",
                              {"create procedure A as select 1", "create procedure B as select 2"}},
                    SplitCase{"CR only",
                              "create procedure A as select 1\rGO\rcreate procedure B as select 2",
                              {"create procedure A as select 1", "create procedure B as select 2"}},
                    SplitCase{"GO inside words and lines is no separator",
                              "create procedure A as\nselect 1 as\nGOAL\nselect 'GO' as CATEGORY\nGOTO_x:\n",
                              {"create procedure A as\nselect 1 as\nGOAL\nselect 'GO' as CATEGORY\nGOTO_x:\n"}},
                    SplitCase{
                        "batches without the word create are left out", "use Work\nGO\nprint 'recreated'\nGO\n", {}},
                    SplitCase{"the word, not a part of one",
                              "-- recreated nightly\ncreate procedure A as select 1",
                              {"create procedure A as select 1"}},
                    SplitCase{"empty", "", {}}));

TEST(ProcedureScript, WhatCreatesAProcedure) {
    // A procedure is create followed by PROC or PROCEDURE, in any case and across any whitespace,
    // also with "or alter". Creating a table, or a word that only starts with procedure, does not
    // count.
    EXPECT_TRUE(sql::createsProcedure("create procedure A as select 1"));
    EXPECT_TRUE(sql::createsProcedure("CREATE PROC A as select 1"));
    EXPECT_TRUE(sql::createsProcedure("create or alter procedure A as select 1"));
    EXPECT_TRUE(sql::createsProcedure("create\r\nprocedure A as select 1"));
    EXPECT_FALSE(sql::createsProcedure("create table T (a int)"));
    EXPECT_FALSE(sql::createsProcedure("create procedures_log (a int)"));
}

TEST(ProcedureScript, TheServersOwnProceduresAreNotTheScripts) {
    // Names starting with sp_, dt_ in any case, or xp_, and anything in the INFORMATION_SCHEMA
    // schema, are the server's; an empty schema still counts as a user procedure. procedureName
    // drops only a ";digits" suffix, so "a;b" stays as it is.
    EXPECT_TRUE(sql::isUserProcedure("dbo", "GetAcessoPrincipal"));
    EXPECT_TRUE(sql::isUserProcedure("", "Spool"));
    EXPECT_FALSE(sql::isUserProcedure("dbo", "sp_helpdiagrams"));
    EXPECT_FALSE(sql::isUserProcedure("dbo", "DT_verstamp006"));
    EXPECT_FALSE(sql::isUserProcedure("sys", "xp_logininfo"));
    EXPECT_FALSE(sql::isUserProcedure("INFORMATION_SCHEMA", "x"));
    EXPECT_EQ(sql::procedureName("GetAcessoPrincipal;1"), "GetAcessoPrincipal");
    EXPECT_EQ(sql::procedureName("Fn;0"), "Fn");
    EXPECT_EQ(sql::procedureName("a;b"), "a;b");
    EXPECT_EQ(sql::procedureName("P;12"), "P");
}

} // namespace
