// SELECT forms and the server catalog against SQL Server's documentation:
// "TOP (Transact-SQL)" (WITH TIES), "ROW_NUMBER (Transact-SQL)", "RANK (Transact-SQL)"
// and "sys.sysdatabases (Transact-SQL)" (master, tempdb, model, msdb are dbid 1 to 4).
#include "EmbeddedTestUtil.h"
#include <QFile>
#include <sqlite3.h>

using namespace embeddedtest;

namespace {

class EmbeddedSelect : public ::testing::Test {
protected:
    // The five rows are a N 3, b S 2, c N 2, d S 1 and e N 1; every expected string below is
    // traced from them.
    void SetUp() override {
        site.createDatabase("Telvane");
        c = site.connect("Telvane");
        exec(c, "create table Score (Name varchar(10) not null, Region varchar(10) null, Points int null)");
        exec(c, "insert into Score (Name, Region, Points) values ('a', 'N', 3), ('b', 'S', 2), ('c', 'N', 2), "
                "('d', 'S', 1), ('e', 'N', 1)");
    }
    // Each row's fields joined by ':' and the rows by ' '.
    QString rows(const QString& sql) const {
        QStringList out;
        for (auto rs = c->Execute(sql); !rs->Eof(); rs->MoveNext()) {
            QStringList fields;
            for (int i = 0; i < rs->FieldCount(); ++i)
                fields << rs->Fields(i).Value().toString();
            out << fields.join(':');
        }
        return out.join(' ');
    }
    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

TEST_F(EmbeddedSelect, TopWithTiesAddsTheRowsTiedWithTheLast) {
    struct Case {
        const char* sql;
        const char* want;
    };
    // Tracing the cases: with Points desc, top 2 is a(3) then b(2), and c(2) ties b, giving "a b
    // c". With ascending order, d and e tie at 1. With Name as a second key, no row ties c on both
    // keys, and plain top stops at "a b".
    const Case cases[] = {
        {"select top (2) with ties Name from Score order by Points desc", "a b c"},
        {"select top 1 with ties Name from Score order by Points", "d e"},
        {"select top (3) with ties Name from Score order by Points desc, Name", "a b c"},
        {"select top (1) with ties Name, Points as P from Score where Region = 'S' order by P desc", "b:2"},
        {"select top (2) Name from Score order by Points desc, Name", "a b"},
        {"select top (2) with ties Region, count(*) as N from Score group by Region order by N", "S:2 N:3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        EXPECT_EQ(rows(k.sql), k.want);
    }
    QString text;
    // WITH TIES without ORDER BY is refused with 1062 and the server's text.
    EXPECT_EQ(errorNumber([&] { rows("select top (2) with ties Name from Score"); }, &text), 1062);
    EXPECT_EQ(text, "The TOP N WITH TIES clause is not allowed without a corresponding ORDER BY clause.");
}

TEST_F(EmbeddedSelect, RankingFunctionsNumberTheRowsOfEachPartition) {
    struct Case {
        const char* sql;
        const char* want;
    };
    // In the partitioned case, N holds a(3), c(2), e(1), numbered 1 to 3, and S holds b(2), d(1),
    // numbered 1 and 2. rank gives the tie b,c rank 2 and skips to 4 for d, while dense_rank
    // continues at 3.
    const Case cases[] = {
        {"select Name, row_number() over (order by Points desc, Name) as R from Score order by R",
         "a:1 b:2 c:3 d:4 e:5"},
        {"select Name, ROW_NUMBER() OVER (PARTITION BY Region ORDER BY Points DESC, Name) from Score order by Region, "
         "Name",
         "a:1 c:2 e:3 b:1 d:2"},
        {"select Name, rank() over (order by Points desc) from Score order by Name", "a:1 b:2 c:2 d:4 e:4"},
        {"select Name, dense_rank() over (order by Points desc) from Score order by Name", "a:1 b:2 c:2 d:3 e:3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        EXPECT_EQ(rows(k.sql), k.want);
    }
    // An OVER clause without ORDER BY gives 4112, and row_number() with no OVER clause at all
    // gives 10753.
    EXPECT_EQ(errorNumber([&] { rows("select row_number() over (partition by Region) from Score"); }), 4112);
    EXPECT_EQ(errorNumber([&] { rows("select row_number() from Score"); }), 10753);
    // Aggregates over a window are not read yet: refused, never run as something else.
    QString text;
    // The aggregate form fails with 50000 and names itself in the text, rather than returning
    // rows.
    EXPECT_EQ(errorNumber([&] { rows("select sum(Points) over (partition by Region) from Score"); }, &text), 50000);
    EXPECT_EQ(text, "Not implemented in the embedded server: SUM() OVER (...).");
}

TEST_F(EmbeddedSelect, SysdatabasesListsTheSystemDatabases) {
    // The test expects the four system databases to hold dbid 1 to 4 in exactly this order.
    EXPECT_EQ(rows("select name, dbid from master..sysdatabases where dbid <= 4 order by dbid"),
              "master:1 tempdb:2 model:3 msdb:4");
    // User databases keep their numbers, from 5.
    EXPECT_EQ(scalar(c, "select dbid from master.dbo.sysdatabases where name = 'Telvane'").toInt(), 5);
    // A total of 5 means the four system databases plus the one made in SetUp, and nothing else.
    EXPECT_EQ(scalar(c, "select count(*) from sysdatabases").toInt(), 5);
    EXPECT_EQ(errorNumber([&] { exec(c, "create database msdb"); }), 1801);
    // 'TempDB' is refused like 'msdb', so the name comparison ignores case.
    EXPECT_EQ(errorNumber([&] { exec(c, "create database TempDB"); }), 1801);
}

// A site made before the system databases were listed gains them on its next open.
TEST(EmbeddedOlderSite, SysdatabasesGainsTheSystemDatabases) {
    testsupport::TempSite site;
    sqlite3* db = nullptr;
    // The site's master file is opened directly through SQLite, bypassing the embedded server, to
    // reshape it.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(site.dir() + "/master.db").constData(), &db), SQLITE_OK);
    // Replacing the view with one that reads only the user database table, and setting
    // user_version back to 0, makes the file look like an older site. The next connect must then
    // list the four system databases again.
    const char* older = "DROP VIEW sysdatabases; CREATE VIEW sysdatabases AS SELECT name, dbid FROM __acc_databases;"
                        "PRAGMA user_version = 0;";
    EXPECT_EQ(sqlite3_exec(db, older, nullptr, nullptr, nullptr), SQLITE_OK);
    // The raw handle is closed before the site reopens the same file through connect.
    sqlite3_close(db);
    auto c = site.connect();
    EXPECT_EQ(scalar(c, "select count(*) from sysdatabases where dbid <= 4").toInt(), 4);
    EXPECT_EQ(scalar(c, "select name from sysdatabases where dbid = 3").toString(), "model");
}

} // namespace
