/*
 * Exercises the schema side of the embedded server. It covers creating, altering and dropping
 * tables, columns and indexes, the catalog procedures sp_tables, sp_columns and sp_indexes, the
 * field types and sizes the recordset layer reports, and the error numbers and texts that bad
 * statements raise. Each test starts from the empty database created in SetUp and builds its
 * tables mostly with makeStandardTable and alter table. Results are checked through exists, which
 * runs a catalog query and tells whether any row came back, or through errorNumber, which runs a
 * lambda and returns the error number raised, storing its text when given a QString pointer. The
 * last test checks that databases created under plain and bracketed names each keep their own
 * file.
 */
#include "EmbeddedTestUtil.h"
#include "platform/core/Variant.h"
#include <QFile>
#include <QFileInfo>

using namespace embeddedtest;

namespace {

class EmbeddedSchema : public ::testing::Test {
protected:
    void SetUp() override {
        site.createDatabase("Telvane");
        c = site.connect("Telvane");
    }
    // A recordset is empty exactly when Eof and Bof are both true, so any returned row makes this
    // true; the recordset is closed before the answer is returned.
    bool exists(const QString& sql) {
        auto rs = c->Execute(sql);
        const bool found = !(rs->Eof() && rs->Bof());
        rs->Close();
        return found;
    }
    // Declared before c so that the connection is destroyed first and the site's files outlive it.
    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

TEST_F(EmbeddedSchema, StandardTableIsCreatedOnceWithItsNamedKey) {
    // The standard table carries a NumRegisto identity column and a primary key named PK_ followed
    // by the table name, which the sp_indexes lookup below relies on.
    makeStandardTable(c, "ConvLog");
    EXPECT_TRUE(exists("sp_tables @table_name = 'ConvLog'"));
    EXPECT_TRUE(exists("sp_indexes @table_name = 'ConvLog' , @index_name= 'PK_ConvLog'"));
    QString text;
    // Creating a second table under an existing name fails with 2714, and the message quotes that
    // name.
    EXPECT_EQ(
        errorNumber([&] { exec(c, " create table ConvLog ( NumRegisto numeric (18,0) identity (1,1) not null )"); },
                    &text),
        2714);
    EXPECT_EQ(text, "There is already an object named 'ConvLog' in the database.");
    // A key of the same name on another table: constraint names share the object namespace.
    exec(c, " create table Other ( NumRegisto numeric (18,0) identity (1,1) not null )");
    // Giving a key on another table the name PK_ConvLog collides in the same way and yields 2714
    // too.
    EXPECT_EQ(errorNumber([&] {
                  exec(c, "ALTER TABLE [dbo].[Other] WITH NOCHECK ADD  CONSTRAINT [PK_ConvLog] PRIMARY KEY  "
                          "NONCLUSTERED  ( [NumRegisto] )  ON [PRIMARY]");
              }),
              2714);
    // A second primary key on ConvLog is refused with 1779 even under a fresh name.
    EXPECT_EQ(errorNumber([&] {
                  exec(c, "ALTER TABLE [dbo].[ConvLog] WITH NOCHECK ADD  CONSTRAINT [PK_Second] PRIMARY KEY  "
                          "NONCLUSTERED  ( [NumRegisto] )  ON [PRIMARY]");
              }),
              1779);
}

TEST_F(EmbeddedSchema, AddedColumnsShowInOrderAndADuplicateGives2705) {
    makeStandardTable(c, "ConvLog");
    exec(c, " alter table ConvLog add LogDate nvarchar (10) null");
    exec(c, " alter table ConvLog add LogText text null");
    exec(c, " alter table ConvLog add InvalidFPError smallint null");
    QString text;
    // The repeated LogDate is refused with 2705, and fieldNames below shows the table kept exactly
    // one LogDate.
    EXPECT_EQ(errorNumber([&] { exec(c, " alter table ConvLog add LogDate nvarchar (10) null"); }, &text), 2705);
    EXPECT_EQ(text, "Column names in each table must be unique. Column name 'LogDate' in table 'ConvLog' is specified "
                    "more than once.");
    auto rs = c->Execute("Select * from ConvLog");
    // Columns come back in the order they were added, after the key column from the standard
    // table.
    EXPECT_EQ(fieldNames(rs), (std::vector<QString>{"NumRegisto", "LogDate", "LogText", "InvalidFPError"}));
    // With @COLUMN_NAME, sp_columns returns a row only for a column that exists; an unknown
    // column, like an unknown table in sp_tables, yields an empty result.
    EXPECT_TRUE(exists("sp_columns @table_name = 'ConvLog',@COLUMN_NAME='LogText'"));
    EXPECT_FALSE(exists("sp_columns @table_name = 'ConvLog',@COLUMN_NAME='Nothing'"));
    EXPECT_FALSE(exists("sp_tables @table_name = 'NoTable'"));
}

TEST_F(EmbeddedSchema, FieldTypesAndSizesAreAdosForEachDeclaredType) {
    struct Case {
        const char* decl;
        ado::DataType type;
        qint64 size;
    };
    // The sizes are not uniform: bit reports 2, numeric and decimal report 19 whatever their
    // precision, and ntext reports about half of text.
    const Case cases[] = {
        {"nvarchar (10)", ado::adVarWChar, 10},
        {"varchar (128)", ado::adVarChar, 128},
        {"char (5)", ado::adChar, 5},
        {"nchar (3)", ado::adWChar, 3},
        {"text", ado::adLongVarChar, 2147483647},
        {"ntext", ado::adLongVarWChar, 1073741823},
        {"image", ado::adLongVarBinary, 2147483647},
        {"varbinary (16)", ado::adVarBinary, 16},
        {"int", ado::adInteger, 4},
        {"smallint", ado::adSmallInt, 2},
        {"bigint", ado::adBigInt, 8},
        {"tinyint", ado::adTinyInt, 1},
        {"bit", ado::adBoolean, 2},
        {"numeric (18,0)", ado::adNumeric, 19},
        {"decimal (10,2)", ado::adNumeric, 19},
        {"float", ado::adDouble, 8},
        {"real", ado::adSingle, 4},
        {"datetime", ado::adDBTimeStamp, 8},
        {"smalldatetime", ado::adDBTimeStamp, 4},
    };
    makeStandardTable(c, "Typed");
    int n = 0;
    for (const Case& k : cases)
        exec(c, QString(" alter table Typed add C%1 %2 null").arg(n++).arg(k.decl));
    auto rs = c->Execute("Select * from Typed");
    // Resetting n makes the second loop read each column under the same name it was added with.
    n = 0;
    for (const Case& k : cases) {
        // SCOPED_TRACE puts the declaration into any failure message, so a mismatch names the type
        // it came from.
        SCOPED_TRACE(k.decl);
        ado::Field& f = rs->Fields(QString("C%1").arg(n++));
        EXPECT_EQ(f.Type(), k.type);
        EXPECT_EQ(f.DefinedSize(), k.size);
    }
}

TEST_F(EmbeddedSchema, SpColumnsAnswersWithSqlServersNineteenColumns) {
    makeStandardTable(c, "ConvLog");
    exec(c, " alter table ConvLog add LogDate nvarchar (10) null");
    auto rs = c->Execute("sp_columns @table_name = 'ConvLog'");
    EXPECT_EQ(fieldNames(rs),
              (std::vector<QString>{"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE",
                                    "TYPE_NAME", "PRECISION", "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS",
                                    "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
                                    "ORDINAL_POSITION", "IS_NULLABLE", "SS_DATA_TYPE"}));
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->value("TABLE_QUALIFIER").toString(), "Telvane");
    // The first row describes the identity key column: its type name carries "identity", it has
    // precision 18, and it is not nullable.
    EXPECT_EQ(rs->value("TYPE_NAME").toString(), "numeric() identity");
    EXPECT_EQ(rs->value("PRECISION").toInt(), 18);
    EXPECT_EQ(rs->value("NULLABLE").toInt(), 0);
    rs->MoveNext();
    EXPECT_EQ(rs->value("COLUMN_NAME").toString(), "LogDate");
    EXPECT_EQ(rs->value("DATA_TYPE").toInt(), -9);
    // For nvarchar (10) LENGTH is 20, twice the declared 10 characters, while ORDINAL_POSITION
    // counts from 1 with the key column first.
    EXPECT_EQ(rs->value("LENGTH").toInt(), 20);
    EXPECT_EQ(rs->value("IS_NULLABLE").toString(), "YES");
    EXPECT_EQ(rs->value("ORDINAL_POSITION").toInt(), 2);
}

TEST_F(EmbeddedSchema, SpTablesAndSpIndexesAnswerWithTheirColumns) {
    makeStandardTable(c, "ConvLog");
    // The lower-case name still finds the table, and TABLE_NAME returns it as it was created.
    auto tables = c->Execute("sp_tables @table_name = 'convlog'");
    EXPECT_EQ(fieldNames(tables),
              (std::vector<QString>{"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}));
    EXPECT_EQ(tables->value("TABLE_NAME").toString(), "ConvLog");
    EXPECT_EQ(tables->value("TABLE_TYPE").toString(), "TABLE");
    auto indexes = c->Execute("sp_indexes @table_name = 'ConvLog' , @index_name= 'PK_ConvLog'");
    EXPECT_EQ(fieldNames(indexes),
              (std::vector<QString>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFER",
                                    "INDEX_NAME", "TYPE", "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC",
                                    "CARDINALITY", "PAGES", "FILTER_CONDITION"}));
    EXPECT_EQ(indexes->value("COLUMN_NAME").toString(), "NumRegisto");
    // An index name that does not exist on the table yields an empty result.
    EXPECT_FALSE(exists("sp_indexes @table_name = 'ConvLog' , @index_name= 'IX_None'"));
}

TEST_F(EmbeddedSchema, AlterColumnChangesTheTypeAndKeepsTheRows) {
    makeStandardTable(c, "Emp");
    exec(c, " alter table Emp add Codigo varchar (5) null");
    exec(c, "insert into Emp (Codigo) values ('00017')");
    // Widening varchar (5) to nvarchar (20) rebuilds the column, and the row inserted before keeps
    // its leading zeros.
    exec(c, " alter table Emp ALTER COLUMN Codigo nvarchar (20) null");
    auto rs = c->Execute("sp_columns @table_name = 'Emp',@COLUMN_NAME='Codigo'");
    EXPECT_EQ(rs->value("TYPE_NAME").toString(), "nvarchar");
    EXPECT_EQ(rs->value("PRECISION").toInt(), 20);
    EXPECT_EQ(scalar(c, "select Codigo from Emp where NumRegisto = 1").toString(), "00017");
    // The identity keeps counting after the table was rebuilt.
    exec(c, "insert into Emp (Codigo) values ('00018')");
    // The existing row holds NumRegisto 1, so the next insert must receive 2, not restart the
    // count.
    EXPECT_EQ(scalar(c, "select max(NumRegisto) from Emp").toInt(), 2);
    // Narrowing below the data is refused and leaves the table as it was.
    exec(c, "insert into Emp (Codigo) values ('ABCDEFGHIJ')");
    // The column holds a 10-character value, so narrowing it to 4 fails with 8152; the count of 3
    // shows no row was lost by the failed change.
    EXPECT_EQ(errorNumber([&] { exec(c, " alter table Emp ALTER COLUMN Codigo nvarchar (4) null"); }), 8152);
    EXPECT_EQ(scalar(c, "select count(*) from Emp").toInt(), 3);
    QString text;
    EXPECT_EQ(errorNumber([&] { exec(c, " alter table Emp ALTER COLUMN Nada int null"); }, &text), 4924);
    EXPECT_EQ(text, "ALTER TABLE ALTER COLUMN failed because column 'Nada' does not exist in table 'Emp'.");
    // The identity key column cannot be altered, giving 5074;
    // DropColumnRemovesItAndRefusesKeysAndUnknowns expects the same number for dropping it.
    EXPECT_EQ(errorNumber([&] { exec(c, " alter table Emp ALTER COLUMN NumRegisto int null"); }), 5074);
}

TEST_F(EmbeddedSchema, DropColumnRemovesItAndRefusesKeysAndUnknowns) {
    makeStandardTable(c, "Emp");
    exec(c, " alter table Emp add Nome nvarchar (50) null");
    exec(c, " alter table Emp add Extra int null");
    exec(c, "insert into Emp (Nome, Extra) values ('Ana', 5)");
    exec(c, "Alter Table Emp Drop Column Extra");
    auto rs = c->Execute("Select * from Emp");
    // Only Extra is gone: the remaining columns keep their order, and the existing row keeps its
    // Nome value.
    EXPECT_EQ(fieldNames(rs), (std::vector<QString>{"NumRegisto", "Nome"}));
    EXPECT_EQ(rs->value("Nome").toString(), "Ana");
    rs->Close();
    // Dropping the already dropped column gives 4924, the same number as altering an unknown
    // column.
    EXPECT_EQ(errorNumber([&] { exec(c, "Alter Table Emp Drop Column Extra"); }), 4924);
    EXPECT_EQ(errorNumber([&] { exec(c, "Alter Table Emp Drop Column NumRegisto"); }), 5074);
}

TEST_F(EmbeddedSchema, IndexesAreCreatedCheckedAndEnforced) {
    makeStandardTable(c, "Emp");
    exec(c, " alter table Emp add Codigo varchar (5) null");
    exec(c, "CREATE UNIQUE INDEX [IX_Codigo] on [dbo].[Emp] ( Codigo ) ON [PRIMARY]");
    EXPECT_TRUE(exists("sp_indexes @table_name = 'Emp' , @index_name= 'IX_Codigo'"));
    // Reusing an index name gives 1913, an unknown column gives 1911 and an unknown table gives
    // 1088.
    EXPECT_EQ(errorNumber([&] { exec(c, "CREATE INDEX [IX_Codigo] on [dbo].[Emp] ( Codigo ) ON [PRIMARY]"); }), 1913);
    EXPECT_EQ(errorNumber([&] { exec(c, "CREATE INDEX [IX_X] on [dbo].[Emp] ( Nada ) ON [PRIMARY]"); }), 1911);
    EXPECT_EQ(errorNumber([&] { exec(c, "CREATE INDEX [IX_X] on [dbo].[Nada] ( Codigo ) ON [PRIMARY]"); }), 1088);
    exec(c, "insert into Emp (Codigo) values ('abc')");
    QString text;
    // Unique under the case-insensitive collation: 'ABC' is the same key.
    EXPECT_EQ(errorNumber([&] { exec(c, "insert into Emp (Codigo) values ('ABC')"); }, &text), 2601);
    EXPECT_EQ(text, "Cannot insert duplicate key row in object 'dbo.Emp' with unique index 'IX_Codigo'.");
    // A non-unique index may be added on a column that already has a unique one.
    exec(c, "CREATE INDEX [IX_Plain] on [dbo].[Emp] ( Codigo ) ON [PRIMARY]");
    EXPECT_TRUE(exists("sp_indexes @table_name = 'Emp' , @index_name= 'IX_Plain'"));
}

TEST_F(EmbeddedSchema, KeyAndNullViolationsGiveTheirNumbers) {
    // The key is declared inline under its own name, not through makeStandardTable, so the
    // messages below quote PK_Cfg.
    exec(c,
         "create table Cfg (Codigo varchar (10) not null constraint PK_Cfg primary key, Nome nvarchar (20) not null)");
    exec(c, "insert into Cfg (Codigo, Nome) values ('A1', 'x')");
    QString text;
    // 'a1' collides with the stored 'A1', so key comparison ignores case here as well.
    EXPECT_EQ(errorNumber([&] { exec(c, "insert into Cfg (Codigo, Nome) values ('a1', 'y')"); }, &text), 2627);
    EXPECT_EQ(text, "Violation of PRIMARY KEY constraint 'PK_Cfg'. Cannot insert duplicate key in object 'dbo.Cfg'.");
    // Leaving out the not-null Nome gives 515, and the message names the table in three parts with
    // the database name.
    EXPECT_EQ(errorNumber([&] { exec(c, "insert into Cfg (Codigo) values ('B2')"); }, &text), 515);
    EXPECT_EQ(text, "Cannot insert the value NULL into column 'Nome', table 'Telvane.dbo.Cfg'; column does not allow "
                    "nulls. INSERT fails.");
    EXPECT_EQ(errorNumber([&] { exec(c, "insert into Cfg (Codigo, Nome) values ('ABCDEFGHIJK', 'z')"); }), 8152);
    // A count of 1 shows that none of the three failed inserts left a row behind.
    EXPECT_EQ(scalar(c, "select count(*) from Cfg").toInt(), 1);
}

TEST_F(EmbeddedSchema, BadStatementsGiveSqlServersNumbers) {
    makeStandardTable(c, "T");
    struct Case {
        const char* sql;
        int number;
        const char* text;
    };
    // Each statement goes straight to Execute; text is compared only where the case gives one, so
    // the two cases with nullptr check just the number.
    const Case cases[] = {
        {"select * from Nothing", 208, "Invalid object name 'Nothing'."},
        {"select * from dbo.Nothing", 208, "Invalid object name 'dbo.Nothing'."},
        {"select Nada from T", 207, "Invalid column name 'Nada'."},
        {"insert into T (Nada) values (1)", 207, "Invalid column name 'Nada'."},
        {"selec * from T", 102, "Incorrect syntax near '*'."}, // 'selec' reads as a procedure's name
        {"select * from T where", 156, "Incorrect syntax near the keyword 'where'."},
        {"select * from T order T", 102, "Incorrect syntax near 'T'."},
        {"select 'abc from T", 105, "Unclosed quotation mark after the character string 'abc from T'."},
        {"insert into T (NumRegisto) values (5)", 544,
         "Cannot insert explicit value for identity column in table 'T' when IDENTITY_INSERT is set to OFF."},
        {"update T set NumRegisto = 1", 8102, "Cannot update identity column 'NumRegisto'."},
        {"exec sp_nothing", 2812, "Could not find stored procedure 'sp_nothing'."},
        {"select NoFunc(1)", 195, "'NoFunc' is not a recognized built-in function name."},
        {"create table X (a int identity(1,1), b int identity(1,1))", 2744,
         "Multiple identity columns specified for table 'X'. Only one identity column per table is allowed."},
        {"create table X (a nvarchar(10) identity(1,1))", 2749, nullptr},
        {"create table X (a notatype)", 2715, "Column, parameter, or variable #1: Cannot find data type notatype."},
        {"drop table Nothing", 3701,
         "Cannot drop the table 'Nothing', because it does not exist or you do not have "
         "permission."},
        {"select * from OtherDb.dbo.T", 50000, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        QString text;
        // The lambda must throw for errorNumber to report the expected number; every case here is
        // a statement that fails.
        EXPECT_EQ(errorNumber([&] { c->Execute(k.sql); }, &text), k.number);
        if (k.text) {
            EXPECT_EQ(text, k.text);
        }
    }
    // A failed statement leaves the connection usable.
    EXPECT_EQ(scalar(c, "select count(*) from T").toInt(), 0);
}

TEST_F(EmbeddedSchema, DropTableAndIndexRemoveThem) {
    makeStandardTable(c, "T");
    exec(c, " alter table T add C int null");
    exec(c, "CREATE INDEX [IX_C] on [dbo].[T] ( C ) ON [PRIMARY]");
    // The drop index form is table.index, and after it runs sp_indexes no longer finds the index.
    exec(c, "drop index T.IX_C");
    EXPECT_FALSE(exists("sp_indexes @table_name = 'T' , @index_name= 'IX_C'"));
    // The primary key's index cannot be removed with drop index, which gives 3723.
    EXPECT_EQ(errorNumber([&] { exec(c, "drop index T.PK_T"); }), 3723);
    exec(c, "drop table T");
    EXPECT_FALSE(exists("sp_tables @table_name = 'T'"));
    makeStandardTable(c, "T"); // and the names are free again
    EXPECT_TRUE(exists("sp_tables @table_name = 'T'"));
}

// Whatever the names, each database keeps its own file: none is taken over or emptied.
TEST_F(EmbeddedSchema, EveryDatabaseKeepsItsOwnFile) {
    // This connection names no database and serves only to issue CREATE DATABASE.
    auto sa = site.connect();
    // Files that are no database of the site, where a generated name could fall, are left alone too.
    QFile wal(site.dir() + "/db11.db-wal");
    ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
    wal.close();
    QFile foreign(site.dir() + "/db9.db");
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("not a database");
    foreign.close();

    // The names mix plain and bracketed forms, some bracketed names look plain, and others contain
    // spaces and '!'; connect takes each name with its brackets removed.
    const QStringList names = {"db7", "x1", "[not plain!]", "[db8]", "[another odd one]", "db10", "[x y!]", "[db6]"};
    int n = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        exec(sa, "CREATE DATABASE " + name);
        auto db = site.connect(QString(name).remove('[').remove(']'));
        makeStandardTable(db, "Owned");
        // Each database gets 2 + n rows, where n is its position in the list: db7 holds 2, x1
        // holds 3 and so on up to [db6] with 9. Two databases sharing a file would show a wrong
        // count.
        exec(db, "insert into Owned default values; insert into Owned default values");
        for (int i = 0; i < n; ++i)
            exec(db, "insert into Owned default values");
        ++n;
    }
    n = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto db = site.connect(QString(name).remove('[').remove(']'));
        EXPECT_EQ(scalar(db, "select count(*) from Owned").toInt(), 2 + n++);
    }
    // If the number of distinct lower-cased file names equals the number of rows, then no two
    // databases share a file, even ignoring case.
    auto files = sa->Execute("select count(distinct lower(filename)), count(*) from sysdatabases");
    EXPECT_EQ(files->Fields(0).Value().toInt(), files->Fields(1).Value().toInt());
    ASSERT_TRUE(foreign.open(QIODevice::ReadOnly));
    EXPECT_EQ(foreign.readAll(), QByteArray("not a database"));
    EXPECT_EQ(QFileInfo(wal.fileName()).size(), 0);
}

} // namespace
