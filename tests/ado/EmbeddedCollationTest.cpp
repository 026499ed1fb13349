// Text comparison in the embedded server, against SQL Server's documentation:
// "Collation and Unicode support" (SQL_Latin1_General_CP1_CI_AS: case-insensitive,
// accent-sensitive, dictionary order), "Comparison Operators (Transact-SQL)" with
// "How SQL Server compares strings with trailing spaces", and "LIKE (Transact-SQL)"
// (pattern matching with trailing blanks).
#include "EmbeddedTestUtil.h"
#include "platform/ado/embedded/Site.h"
#include <QFile>
#include <cstring>
#include <sqlite3.h>

using namespace embeddedtest;

namespace {

// Each test starts with eight words, stored both as nvarchar in Name and as varchar in Code, with
// Id 1 to 8.
class EmbeddedCollation : public ::testing::Test {
protected:
    void SetUp() override {
        site.createDatabase("Telvane");
        c = site.connect("Telvane");
        exec(c, "create table Word (Id int not null, Name nvarchar(20) null, Code varchar(20) null)");
        int id = 0;
        for (const char* w : {"Fa", "Élan", "Zulu", "elbe", "Elan", "árvore", "Abel", "Ábaco"})
            exec(c, QString("insert into Word (Id, Name, Code) values (%1, N'%2', '%2')").arg(++id).arg(w));
    }
    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

TEST_F(EmbeddedCollation, OrderBySortsAccentedLettersWithTheirLetters) {
    // Letters compare first without accents, and the unaccented form goes first on a tie. Ábaco
    // comes before Abel because "aba" is less than "abe", and Elan comes before Élan.
    const QStringList want = {"Ábaco", "Abel", "árvore", "Elan", "Élan", "elbe", "Fa", "Zulu"};
    for (const char* column : {"Name", "Code"}) {
        SCOPED_TRACE(column);
        QStringList got;
        auto rs = c->Execute(QString("select %1 from Word order by %1").arg(column));
        for (; !rs->Eof(); rs->MoveNext())
            got << rs->Fields(0).Value().toString();
        EXPECT_EQ(got, want);
        EXPECT_EQ(scalar(c, QString("select min(%1) from Word").arg(column)).toString(), "Ábaco");
        EXPECT_EQ(scalar(c, QString("select max(%1) from Word").arg(column)).toString(), "Zulu");
        // Below 'F' the largest word is elbe, since "elb" is greater than "ela".
        EXPECT_EQ(scalar(c, QString("select max(%1) from Word where %1 < 'F'").arg(column)).toString(), "elbe");
    }
    // An index keeps the same order.
    exec(c, "create index IX_Word_Name on Word (Name)");
    // Elan, Élan and elbe fall between 'E' and 'F'; Fa does not, because 'Fa' is greater than 'F'.
    EXPECT_EQ(scalar(c, "select count(*) from Word where Name between 'E' and 'F'").toInt(), 3);
}

TEST_F(EmbeddedCollation, ComparisonsIgnoreCaseAndTrailingBlanksButNotAccents) {
    struct Case {
        const char* condition;
        bool holds;
    };
    // 'straße' differs from 'STRASSE' because ß is not taken as "ss".
    const Case cases[] = {
        {"'a' = 'A'", true},       {"'a' = 'á'", false},
        {"'Á' = 'á'", true},       {"'abc' = 'abc   '", true},
        {"'abc  ' = 'ABC'", true}, {"' abc' = 'abc'", false},
        {"'abc' < 'abd '", true},  {"'Élan' < 'Fa'", true},
        {"'Élan' > 'Elan'", true}, {"'Élan' < 'Elbe'", true},
        {"'a' < 'á'", true},       {"'á' < 'b'", true},
        {"'Z' > 'É'", true},       {"'straße' = 'STRASSE'", false},
        {"N'Ção' = N'ção'", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.condition);
        EXPECT_EQ(scalar(c, QString("select case when %1 then 1 else 0 end").arg(k.condition)).toInt(),
                  k.holds ? 1 : 0);
    }
    struct Count {
        const char* where;
        int rows;
    };
    // Name < 'F' keeps the six words before Fa. Name > 'Elan' keeps Élan, elbe, Fa and Zulu. Only
    // Elan equals 'elan', because Élan differs by its accent, which leaves 7 rows for <>.
    const Count counts[] = {
        {"Name = 'elan'", 1},  {"Name = 'ÉLAN'", 1},  {"Name < 'F'", 6},     {"Name > 'Elan'", 4},
        {"Name = 'Fa   '", 1}, {"Code = 'ELBE '", 1}, {"Code <> 'elan'", 7},
    };
    for (const Count& k : counts) {
        SCOPED_TRACE(k.where);
        EXPECT_EQ(scalar(c, QString("select count(*) from Word where ") + k.where).toInt(), k.rows);
    }
}

TEST_F(EmbeddedCollation, LikeCountsTrailingBlanksAsTheDocumentationSays) {
    exec(c, "create table Person (Id int not null, Ascii varchar(30) null, Wide nvarchar(30) null)");
    exec(c, "insert into Person (Id, Ascii, Wide) values (1, 'Robert King   ', N'Robert King   ')");
    struct Case {
        const char* where;
        int rows;
    };
    const Case cases[] = {
        {"Ascii like '% King'", 1}, // varchar: the value's trailing blanks do not count
        {"Wide like '% King'", 0},  // nvarchar: they do
        {"rtrim(Wide) like '% King'", 1},
        {"Ascii like '% King '", 0}, // the value's blanks are dropped, the pattern's count
        {"Wide like '% King%'", 1},
        {"Ascii like 'robert%'", 1}, // case does not count
        {"Ascii like 'Röbert%'", 0}, // accents do
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        EXPECT_EQ(scalar(c, QString("select count(*) from Person where ") + k.where).toInt(), k.rows);
    }
    // 'e%' matches Elan and elbe but not Élan, because accents count.
    EXPECT_EQ(scalar(c, "select count(*) from Word where Name like 'e%'").toInt(), 2);
    // A range follows the collation's order: É comes after E, before F.
    EXPECT_EQ(scalar(c, "select count(*) from Word where Name like '[a-f]%'").toInt(), 7);
    EXPECT_EQ(scalar(c, "select count(*) from Word where Name like '[^a-e]%'").toInt(), 3);
}

// An index on text that an older server sorted otherwise is sorted again on the file's next open.
TEST(EmbeddedOlderFile, IndexesOnTextAreSortedAgain) {
    testsupport::TempSite site;
    site.createDatabase("Shop");
    const QString file = site.dir() + "/Shop.db";
    {
        auto c = site.connect("Shop");
        exec(c, "create table W (Name nvarchar(20) null)");
        exec(c, "create index IX_W on W (Name)");
        c->Close();
    }
    ado::embedded::Site::forget(file);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    // Another order under the same name: byte order backwards.
    const auto backwards = [](void*, int n1, const void* a, int n2, const void* b) {
        const int c = std::memcmp(b, a, static_cast<size_t>(std::min(n1, n2)));
        return c != 0 ? c : n2 - n1;
    };
    // Registered under the name TSQL_CI, so the rows inserted next are placed in the index in this
    // reversed order.
    sqlite3_create_collation(db, "TSQL_CI", SQLITE_UTF8, nullptr, backwards);
    // user_version is set back to 0, which the fixture's own comment gives as the mark of a file
    // from an older server.
    const char* rows = "INSERT INTO W (Name) VALUES ('Fa'), ('Élan'), ('Zulu'), ('elbe'), ('Elan'), ('Ábaco');"
                       "PRAGMA user_version = 0;";
    EXPECT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    auto c = site.connect("Shop");
    // The lookups on the next connect find the rows in the collation's order (one case-insensitive
    // match, three between E and F), which shows the index was sorted again.
    EXPECT_EQ(scalar(c, "select count(*) from W where Name = 'élan'").toInt(), 1);
    EXPECT_EQ(scalar(c, "select count(*) from W where Name between 'E' and 'F'").toInt(), 3);
    EXPECT_EQ(scalar(c, "select min(Name) from W where Name > 'A'").toString(), "Ábaco");
}

} // namespace
