// CSql's schema helpers and probes against a temporary embedded site.
#include "platform/ado/Recordset.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"
#include "support/TempSite.h"
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh TempSite with database Work and an embedded connection conn_ to it. The
// process-wide gSQLServer, gSQLLogin and gSQLPassword are pointed at the site as sa, because
// CheckDatabase, ValidarLoginSysAdmin and ExecutaSQL take no connection and depend on those
// globals.
class CSqlSchema : public testing::Test {
protected:
    void SetUp() override {
        site_.createDatabase("Work");
        conn_ = site_.connect("Work");
        gSQLServer = site_.server();
        gSQLLogin = "sa";
        gSQLPassword = site_.saPassword();
    }

    testsupport::TempSite site_;
    ado::ConnectionPtr conn_;
    CSql sql_;
};

// SQLCreateTable adds an identity key column NumRegisto and a primary key named PK_ followed by
// the table name, so two default-value inserts give a max of 2.
TEST_F(CSqlSchema, CreateTableMakesTheKeyColumnAndItsPrimaryKey) {
    EXPECT_FALSE(sql_.SQLCheckTable(conn_, "Items"));
    ASSERT_TRUE(sql_.SQLCreateTable(conn_, "Items"));
    EXPECT_TRUE(sql_.SQLCheckTable(conn_, "Items"));
    EXPECT_TRUE(sql_.SQLCheckTable(conn_, "ITEMS")) << "names compare without case";
    EXPECT_TRUE(sql_.SQLCheckField(conn_, "Items", "NumRegisto"));
    EXPECT_TRUE(sql_.SQLCheckIndex(conn_, "Items", "PK_Items"));
    conn_->Execute("insert into Items default values; insert into Items default values");
    auto rs = conn_->Execute("select max(NumRegisto) as n from Items");
    EXPECT_EQ(rs->Fields("n").Value().toInt(), 2) << "identity from 1, step 1";
}

// The second SQLCreateTable on the same name returns false, and sp_indexes still lists PK_Items
// exactly once.
TEST_F(CSqlSchema, CreatingAnExistingTableFailsBeforeTheKeyStatement) {
    ASSERT_TRUE(sql_.SQLCreateTable(conn_, "Items"));
    EXPECT_FALSE(sql_.SQLCreateTable(conn_, "Items"));
    // One primary key only: a second key statement would have failed or added another index.
    auto rs = conn_->Execute("sp_indexes @table_name = 'Items' , @index_name= 'PK_Items'");
    int rows = 0;
    while (!rs->Eof()) {
        ++rows;
        rs->MoveNext();
    }
    EXPECT_EQ(rows, 1);
}

// Add, change and drop return true only when their statement succeeds. A failed drop also fills
// code and text, and adding to a missing table returns false.
TEST_F(CSqlSchema, AddChangeAndDropColumns) {
    ASSERT_TRUE(sql_.SQLCreateTable(conn_, "T"));
    EXPECT_FALSE(sql_.SQLCheckField(conn_, "T", "C"));
    EXPECT_TRUE(sql_.SQLAddField(conn_, "T", "C", "nvarchar (10) null"));
    EXPECT_TRUE(sql_.SQLCheckField(conn_, "T", "C"));
    EXPECT_FALSE(sql_.SQLAddField(conn_, "T", "C", "nvarchar (10) null")) << "an existing column fails quietly";
    EXPECT_TRUE(sql_.SQLChangeField(conn_, "T", "C", "nvarchar (20) null"));
    qint32 code = 0;
    QString text;
    EXPECT_TRUE(sql_.SQLDropField(conn_, "T", "C", code, text));
    EXPECT_FALSE(sql_.SQLCheckField(conn_, "T", "C"));
    EXPECT_FALSE(sql_.SQLDropField(conn_, "T", "C", code, text));
    EXPECT_NE(code, 0);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(sql_.SQLAddField(conn_, "Missing", "C", "int null"));
}

// The last argument of SQLCreateIndex asks for a unique index, which the second insert of 'a'
// proves by throwing.
TEST_F(CSqlSchema, IndexesUniqueOrNot) {
    ASSERT_TRUE(sql_.SQLCreateTable(conn_, "T"));
    ASSERT_TRUE(sql_.SQLAddField(conn_, "T", "Code", "varchar (10) null"));
    EXPECT_TRUE(sql_.SQLCreateIndex(conn_, "IX_Code", "T", "Code", true));
    EXPECT_TRUE(sql_.SQLCheckIndex(conn_, "T", "IX_Code"));
    EXPECT_FALSE(sql_.SQLCreateIndex(conn_, "IX_Code", "T", "Code", false)) << "the name is taken";
    conn_->Execute("insert into T (Code) values ('a')");
    EXPECT_THROW(conn_->Execute("insert into T (Code) values ('a')"), ado::Exception) << "the index is unique";
    EXPECT_FALSE(sql_.SQLCheckIndex(conn_, "T", "IX_Other"));
}

// Create, add, change, index and drop take names as given, qualified with dbo., bracketed or
// containing blanks. The check functions take the plain name the catalog holds.
TEST_F(CSqlSchema, QualifiedAndBracketedNamesAreUsedAsGiven) {
    struct Case {
        const char* table;
        const char* plain; // the table's name as the catalog knows it
    };
    const Case cases[] = {{"dbo.Items", "Items"},
                          {"[Bracketed]", "Bracketed"},
                          {"[dbo].[Both]", "Both"},
                          {"[With Blank]", "With Blank"},
                          {"Spaced Out", "Spaced Out"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_TRUE(sql_.SQLCreateTable(conn_, c.table));
        EXPECT_TRUE(sql_.SQLCheckTable(conn_, c.plain));
        EXPECT_TRUE(sql_.SQLCheckIndex(conn_, c.plain, QString("PK_") + c.plain));
        EXPECT_TRUE(sql_.SQLAddField(conn_, c.table, "[Code]", "varchar (10) null"));
        EXPECT_TRUE(sql_.SQLCheckField(conn_, c.plain, "Code"));
        EXPECT_TRUE(sql_.SQLChangeField(conn_, c.table, "Code", "varchar (20) null"));
        EXPECT_TRUE(sql_.SQLCreateIndex(conn_, "[IX_Code]", c.table, "Code", false));
        EXPECT_TRUE(sql_.SQLCheckIndex(conn_, c.plain, "IX_Code"));
        ASSERT_TRUE(sql_.SQLAddField(conn_, c.table, "Other", "int null"));
        qint32 code = 0;
        QString text;
        EXPECT_TRUE(sql_.SQLDropField(conn_, c.table, "[Other]", code, text)) << text.toStdString();
        EXPECT_FALSE(sql_.SQLCheckField(conn_, c.plain, "Other"));
        // The table is dropped by the CSql::SqlName form of the given name, so the next case
        // starts without it.
        conn_->Execute("drop table " + CSql::SqlName(c.table));
    }
}

// Quotes, comment marks and semicolons stay part of the name: the checks find nothing, the add
// fails and Safe remains. CheckDatabase answers false and leaves unknown false.
TEST_F(CSqlSchema, NamesFromOutsideCannotChangeTheStatement) {
    ASSERT_TRUE(sql_.SQLCreateTable(conn_, "Safe"));
    EXPECT_FALSE(sql_.SQLCheckTable(conn_, "x' or 1=1 --"));
    EXPECT_FALSE(sql_.SQLCheckField(conn_, "Safe", "x' union select 1 --"));
    EXPECT_FALSE(sql_.SQLAddField(conn_, "Safe; drop table Safe", "C", "int null"));
    EXPECT_TRUE(sql_.SQLCheckTable(conn_, "Safe"));
    bool unknown = false;
    EXPECT_FALSE(sql_.CheckDatabase("x' or name like '%", unknown));
    EXPECT_FALSE(unknown);
}

// unknown turns true only when the server cannot be reached, here an embedded path under the site
// that does not exist, and gErrCode then holds a nonzero code.
TEST_F(CSqlSchema, CheckDatabaseIgnoresCaseAndTellsWhenItCannotKnow) {
    bool unknown = false;
    EXPECT_TRUE(sql_.CheckDatabase("work", unknown));
    EXPECT_TRUE(sql_.CheckDatabase("WORK", unknown));
    EXPECT_FALSE(sql_.CheckDatabase("Other", unknown));
    EXPECT_FALSE(unknown);
    gSQLServer = "embedded:" + site_.dir() + "/missing";
    EXPECT_FALSE(sql_.CheckDatabase("Work", unknown));
    EXPECT_TRUE(unknown);
    EXPECT_NE(gErrCode, 0);
}

// ValidateLogin fails on a wrong password or an unknown database. ValidarLoginSysAdmin trims the
// name it is given and ignores its case.
TEST_F(CSqlSchema, LoginsAndRoles) {
    EXPECT_TRUE(sql_.ValidateLogin("sa", site_.saPassword(), "Work", false));
    EXPECT_FALSE(sql_.ValidateLogin("sa", "wrong", "Work", true));
    EXPECT_FALSE(sql_.ValidateLogin("sa", site_.saPassword(), "NoSuchDb", false));
    EXPECT_TRUE(sql_.ValidarLoginSysAdmin("", "")) << "empty arguments check the process's login";
    EXPECT_TRUE(sql_.ValidarLoginSysAdmin("  SA ", "x")) << "case and blanks are ignored";
    EXPECT_FALSE(sql_.ValidarLoginSysAdmin("nobody", "x"));
    EXPECT_TRUE(sql_.SQL_CheckLoginSysAdmin(conn_));
    QString account = "stale";
    // The result is sa even though account starts out holding "stale".
    EXPECT_EQ(sql_.SQL_GetLoginName(conn_, account).toLower(), "sa");
}

// ExecutaSQL connects from the globals, so a wrong gSQLPassword makes it return nullptr instead of
// throwing.
TEST_F(CSqlSchema, ExecutaSqlReturnsRowsOrNothing) {
    auto rs = sql_.ExecutaSQL("master", "select name from sysdatabases where name = 'Work'");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->Fields("name").Value().toString(), "Work");
    gSQLPassword = "wrong";
    EXPECT_EQ(sql_.ExecutaSQL("master", "select 1"), nullptr);
}

// One CreateFieldList case: the separator, the excluded names and the expected join. PrintTo names
// the case in test output by its expected text.
struct FieldListCase {
    QString separator;
    QString excluded;
    QString expected;
    friend void PrintTo(const FieldListCase& c, std::ostream* os) { *os << c.expected.toStdString(); }
};

class CSqlFieldList : public CSqlSchema, public testing::WithParamInterface<FieldListCase> {};

TEST_P(CSqlFieldList, JoinsTheFieldsNotExcluded) {
    auto rs = conn_->Execute("select 1 as A, 2 as B, 3 as C");
    EXPECT_EQ(sql_.CreateFieldList(rs, GetParam().separator, GetParam().excluded), GetParam().expected);
}

// Exclusion ignores case (b drops B), and an empty or blank exclusion drops nothing.
INSTANTIATE_TEST_SUITE_P(Cases, CSqlFieldList,
                         testing::Values(FieldListCase{",", "b", "A,C"}, FieldListCase{",", "", "A,B,C"},
                                         FieldListCase{",", "  ", "A,B,C"},
                                         // B is part of the longer excluded name AB, so it goes too.
                                         FieldListCase{",", "AB", "C"}, FieldListCase{", ", "", "A, B, C,"}));

// With every field excluded, CreateFieldList throws ado::Exception rather than returning empty
// text.
TEST_F(CSqlSchema, FieldListWithNothingTakenFails) {
    auto rs = conn_->Execute("select 1 as A, 2 as B");
    EXPECT_THROW(sql_.CreateFieldList(rs, ",", "A,B"), ado::Exception);
}

} // namespace
