/*
 * Checks CSql's string helpers and a failed connection without a working server.
 * BuildConnectionString picks the login or the integrated form from its kind argument and the
 * global gIntegratedSecurity, and the values it is given stay single values however they are
 * written. SqlName and SqlText quote names and text, and a failed open reports a number and text.
 * gIntegratedSecurity is shared global state, so the test that sets it puts it back to false.
 */
#include "sql/CSql.h"
#include "platform/ado/ConnectionString.h"
#include "sql/SqlGlobals.h"
#include <gtest/gtest.h>

namespace {

TEST(CSqlConnectionString, TheAuthenticationKindChoosesTheLoginOrIntegratedForm) {
    // With the global off, kinds 0 and 1 give the login form and kind 2 the integrated one. With
    // it on, kind 0 switches to integrated while kind 1 keeps the login. None of the forms carries
    // a password.
    gIntegratedSecurity = false;
    EXPECT_EQ(CSql::BuildConnectionString("srv", "master", "sa", 0),
              "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;Initial Catalog=master;Data Source=srv");
    EXPECT_EQ(CSql::BuildConnectionString("srv", "master", "sa", 1),
              CSql::BuildConnectionString("srv", "master", "sa", 0));
    EXPECT_EQ(CSql::BuildConnectionString("srv", "db", "sa", 2),
              "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=db;"
              "Data Source=srv");
    gIntegratedSecurity = true;
    EXPECT_TRUE(CSql::BuildConnectionString("srv", "db", "sa", 0).contains("Integrated Security=SSPI"));
    EXPECT_FALSE(CSql::BuildConnectionString("srv", "db", "sa", 1).contains("Integrated Security"));
    gIntegratedSecurity = false;
}

TEST(CSqlConnectionString, ValuesFromOutsideCannotAddKeys) {
    // The catalog and login carry ";", "=" and a quote. Parsing shows each stayed one value and
    // added no Password or Integrated Security key.
    const QString text = CSql::BuildConnectionString("srv", "db;Password=x", "a\"b;Integrated Security=SSPI", 0);
    const auto cs = ado::ConnectionString::parse(text);
    EXPECT_EQ(cs.value("Initial Catalog"), "db;Password=x");
    EXPECT_EQ(cs.value("User ID"), "a\"b;Integrated Security=SSPI");
    EXPECT_FALSE(cs.contains("Password"));
    EXPECT_FALSE(cs.contains("Integrated Security"));
}

// in is the input, name the expected SqlName result and text the expected SqlText result. PrintTo
// shows the input in test names and failures.
struct NameCase {
    QString in;
    QString name;
    QString text;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.in.toStdString() << '"'; }
};

class CSqlQuoting : public testing::TestWithParam<NameCase> {};

TEST_P(CSqlQuoting, PlainNamesStayAsWrittenOthersAreQuoted) {
    EXPECT_EQ(CSql::SqlName(GetParam().in), GetParam().name);
    EXPECT_EQ(CSql::SqlText(GetParam().in), GetParam().text);
}

// SqlName leaves a plain, qualified or well-bracketed name alone and brackets anything else,
// doubling "]": "a]b" gives "[a]]b]". SqlText only doubles single quotes, so "O'Neil" gives
// "O''Neil". Each dot part is judged alone ("dbo.my table" gives "dbo.[my table]"), and an
// unbalanced bracket or an empty part brackets the whole name.
INSTANTIATE_TEST_SUITE_P(Cases, CSqlQuoting,
                         testing::Values(NameCase{"ConvLog", "ConvLog", "ConvLog"},
                                         NameCase{"rp_emprelponto", "rp_emprelponto", "rp_emprelponto"},
                                         NameCase{"T; drop table x", "[T; drop table x]", "T; drop table x"},
                                         NameCase{"a]b", "[a]]b]", "a]b"}, NameCase{"O'Neil", "[O'Neil]", "O''Neil"}));

// Callers may pass names already qualified or bracketed; those are valid names as they are.
INSTANTIATE_TEST_SUITE_P(
    QualifiedOrBracketed, CSqlQuoting,
    testing::Values(NameCase{"dbo.T", "dbo.T", "dbo.T"}, NameCase{"[T]", "[T]", "[T]"},
                    NameCase{"[dbo].[T]", "[dbo].[T]", "[dbo].[T]"}, NameCase{"Work.dbo.T", "Work.dbo.T", "Work.dbo.T"},
                    NameCase{"Work..T", "Work..T", "Work..T"}, NameCase{"[a]]b]", "[a]]b]", "[a]]b]"},
                    NameCase{"[my table].x", "[my table].x", "[my table].x"},
                    NameCase{"dbo.my table", "dbo.[my table]", "dbo.my table"},
                    NameCase{"dbo.T; drop table x", "dbo.[T; drop table x]", "dbo.T; drop table x"},
                    NameCase{"[T", "[[T]", "[T"}, NameCase{"[T]x", "[[T]]x]", "[T]x"},
                    NameCase{"[T]; drop table x --]", "[[T]]; drop table x --]]]", "[T]; drop table x --]"},
                    NameCase{".T", "[.T]", ".T"}, NameCase{"T.", "[T.]", "T."}));

TEST(CSqlConnections, AFailedOpenReportsNumberAndText) {
    auto conn = ado::Connection::create();
    qint32 code = 0;
    QString text;
    CSql sql;
    // A closed local port: the provider must fail, never report success.
    EXPECT_FALSE(sql.CreateDBConnection(conn, "127.0.0.1,1", "master", "sa", "pw", 2, code, text, 0));
    EXPECT_NE(code, 0);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(conn->ConnectionString().contains("pw"));
    EXPECT_EQ(conn->State(), ado::ObjectState::Closed);
}

} // namespace
