/*
 * Tests the ODBC connection string helpers. braceQuote writes each key as key={value}; and refuses
 * values whose closing braces FreeTDS and unixODBC would read differently. ConnectionStringBuilder
 * joins such pieces in order, and serverAttributes turns a SQL Server name into SERVER and PORT
 * attributes. parseAttributes reads extra attribute text, and resolveDriver picks a registered
 * driver name, a path or a FreeTDS library file. Failures are thrown as ado::Exception.
 */
#include "platform/ado/Error.h"
#include "platform/ado/odbc/OdbcConnectionString.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ado::odbc;

TEST(BraceQuote, PutsEveryValueInBracesAndEndsWithSemicolon) {
    EXPECT_EQ(braceQuote("UID", "sa"), "UID={sa};");
    // Semicolons, equals signs and opening braces need no escaping inside the braces.
    EXPECT_EQ(braceQuote("PWD", "a;b=c{d"), "PWD={a;b=c{d};");
    EXPECT_EQ(braceQuote("DATABASE", ""), "DATABASE={};");
}

TEST(BraceQuote, PassesClosingBracesBothReadersAgreeOn) {
    // FreeTDS ends a braced value only at "};"; unixODBC ends it at a single '}' and reads on.
    struct Case {
        QString value;
        bool passes;
    };
    // Each row pairs a value with whether braceQuote may pass it. A refused value must throw
    // InvalidArgument with a description that names the key but never contains the value.
    const std::vector<Case> cases = {
        {"s3cr}t", true},
        {"s3cr}}", true},
        {"}", true},
        {"a}}=b", true},
        {"s3cr};Database=injected;X={", false}, // FreeTDS would read a DATABASE of its own
        {"s3cr};", false},
        {"x}DRIVER={/tmp/evil.so", false}, // unixODBC would load another driver
        {"a}b=c", false},
        {"a}}}=b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(passesInBraces(c.value), c.passes) << c.value.toStdString();
        if (c.passes) {
            EXPECT_EQ(braceQuote("PWD", c.value), "PWD={" + c.value + "};");
            continue;
        }
        try {
            braceQuote("PWD", c.value);
            ADD_FAILURE() << "accepted " << c.value.toStdString();
        } catch (const ado::Exception& e) {
            EXPECT_EQ(e.number(), ado::errc::InvalidArgument);
            EXPECT_TRUE(e.description().contains("PWD")) << e.description().toStdString();
            EXPECT_FALSE(e.description().contains(c.value)) << "a value must not be echoed: it may be a password";
        }
    }
}

TEST(BraceQuote, RefusesKeysThatCouldSplitTheString) {
    // An empty key, or a key holding ';', '=' or braces, is refused whatever its value.
    for (const QString k : {"", "A;B", "A=B", "{A}"})
        EXPECT_THROW(braceQuote(k, "v"), ado::Exception) << k.toStdString();
}

TEST(ConnectionStringBuilder, JoinsAttributesInOrder) {
    ConnectionStringBuilder b;
    b.add("DRIVER", "FreeTDS");
    // Single pairs and attribute lists can be mixed; the text keeps the order of the calls and
    // braces every value.
    b.add(std::vector<Attribute>{{"TDS_Version", "7.4"}, {"ClientCharset", "UTF-8"}});
    b.add("UID", "o'brien");
    EXPECT_EQ(b.text(), "DRIVER={FreeTDS};TDS_Version={7.4};ClientCharset={UTF-8};UID={o'brien};");
}

TEST(ServerAttributes, TranslatesSqlServerNames) {
    struct Case {
        QString name;
        std::vector<Attribute> expected;
    };
    // A trailing port after a comma is split off and trimmed, and a tcp: prefix is dropped.
    // "(local)" and a leading dot become localhost. An instance name is kept unless a port is also
    // given.
    const std::vector<Case> cases = {
        {"db.example", {{"SERVER", "db.example"}}},
        {"db.example,1433", {{"SERVER", "db.example"}, {"PORT", "1433"}}},
        {" db.example , 2000 ", {{"SERVER", "db.example"}, {"PORT", "2000"}}},
        {"db\\SQLEXPRESS", {{"SERVER", "db\\SQLEXPRESS"}}},
        {"tcp:db,1500", {{"SERVER", "db"}, {"PORT", "1500"}}},
        {"(local)", {{"SERVER", "localhost"}}},
        {".\\INST", {{"SERVER", "localhost\\INST"}}},
        // FreeTDS must not get both; the explicit port wins.
        {"db\\INST,1600", {{"SERVER", "db"}, {"PORT", "1600"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serverAttributes(c.name), c.expected) << c.name.toStdString();
}

TEST(ServerAttributes, RefusesBadPortsAndEmptyNames) {
    // A port must be numeric and between 1 and 65535, and a host must remain once the prefix and
    // port are removed.
    for (const QString name : {"db,", "db,abc", "db,0", "db,65536", "", ",1433", "tcp:"})
        EXPECT_THROW(serverAttributes(name), ado::Exception) << name.toStdString();
}

TEST(ParseAttributes, ReadsPlainAndBracedValues) {
    // Blanks around keys and values are trimmed, braces are removed, and empty pieces between
    // semicolons are skipped.
    const auto attrs = parseAttributes(" TDS_Version=7.4; ClientCharset={UTF-8};;Encryption = require ");
    const std::vector<Attribute> expected = {
        {"TDS_Version", "7.4"}, {"ClientCharset", "UTF-8"}, {"Encryption", "require"}};
    EXPECT_EQ(attrs, expected);
    EXPECT_TRUE(parseAttributes("").empty());
}

TEST(ParseAttributes, RefusesMalformedText) {
    // A key without '=' and a brace that is never closed both throw.
    EXPECT_THROW(parseAttributes("TDS_Version"), ado::Exception);
    EXPECT_THROW(parseAttributes("X={abc"), ado::Exception);
}

TEST(ResolveDriver, UsesNamePathOrFreeTdsLibrary) {
    QTemporaryDir dir;
    const QString lib = dir.filePath("libtdsodbc.so");
    QFile f(lib);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString missing = dir.filePath("nowhere/libtdsodbc.so");

    // The arguments are the requested driver, the registered driver names and candidate library
    // paths. A registered name is returned as given, even in another case. Otherwise a FreeTDS
    // request falls back to the first library path that exists, and an absolute path is returned
    // unchanged; anything else throws.
    EXPECT_EQ(resolveDriver("FreeTDS", {"FreeTDS", "SQLite3"}, {lib}), "FreeTDS");
    EXPECT_EQ(resolveDriver("freetds", {"FreeTDS"}, {lib}), "freetds");
    EXPECT_EQ(resolveDriver("FreeTDS", {}, {missing, lib}), lib);
    EXPECT_EQ(resolveDriver("/opt/odbc/libmsodbcsql.so", {}, {}), "/opt/odbc/libmsodbcsql.so");
    EXPECT_THROW(resolveDriver("FreeTDS", {}, {missing}), ado::Exception);
    EXPECT_THROW(resolveDriver("ODBC Driver 18 for SQL Server", {"FreeTDS"}, {lib}), ado::Exception);
}
