// The provider with the real FreeTDS driver against the scripted TDS server.
#include "OdbcTestSettings.h"
#include "TdsTestServer.h"
#include "platform/ado/Command.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/odbc/OdbcProvider.h"
#include "platform/core/Settings.h"
#include "platform/core/Variant.h"
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace ado;
using odbctest::OdbcTestSettings;
using odbctest::TdsTestServer;

namespace {

QString connectionString(const QString& server, const QString& database, const QString& user = "sa") {
    return QString("Data Source=%1;Initial Catalog=%2;User ID=%3").arg(server, database, user);
}

// Runs f and returns the error it raised; fails the test when it raised none.
template <typename F> Error errorOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.error();
    }
    // Returns an empty Error after recording the failure, so the caller's own comparisons still
    // run and show what was expected.
    ADD_FAILURE() << "no error was raised";
    return {};
}

// Each test gets its own settings file pointing Odbc/Driver at the FreeTDS library and a fresh
// scripted server. settings_ is declared before server_, so it is built first and destroyed last.
class FreeTds : public ::testing::Test {
protected:
    // Stops the test at once with the server's own reason (no python3, no port line) instead of
    // letting every Open wait out its timeout.
    void SetUp() override { ASSERT_TRUE(server_.started()) << server_.startError().toStdString(); }

    // The defaults are the login the scripted server accepts (sa, secret, shop). The 10 s
    // connection timeout bounds how long a failed test can hang.
    ConnectionPtr open(const QString& database = "shop", const QString& password = "secret") {
        auto conn = Connection::create();
        conn->setConnectionTimeout(10);
        conn->Open(connectionString(server_.serverName(), database), {}, password);
        return conn;
    }

    OdbcTestSettings settings_{odbctest::kFreeTdsLibrary};
    TdsTestServer server_;
};

} // namespace

// The three rows check plain text, a non-ASCII name decoded from wide characters, and a NULL name
// that must come back as a null variant, not an empty string, while its id still reads 3.
TEST_F(FreeTds, LogsInAndReadsAResultSet) {
    auto conn = open();
    EXPECT_EQ(conn->DefaultDatabase(), "shop");
    auto rs = conn->Execute("select id, name from people");
    ASSERT_EQ(rs->FieldCount(), 2);
    EXPECT_EQ(rs->Fields(0).Type(), adInteger);
    EXPECT_EQ(rs->Fields("name").Type(), adVarWChar);
    EXPECT_EQ(rs->Fields("name").DefinedSize(), 50);
    std::vector<std::pair<int, QVariant>> rows;
    for (; !rs->Eof(); rs->MoveNext())
        rows.emplace_back(rs->Fields("id").Value().toInt(), rs->Fields("name").Value());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second.toString(), "Ana");
    EXPECT_EQ(rows[1].second.toString(), QString::fromUtf8("Zé Ninguém"));
    EXPECT_TRUE(var::isNull(rows[2].second));
    EXPECT_EQ(rows[2].first, 3);
}

// The password holds "}" and "}}", which end or escape a braced ODBC connection-string value. The
// login succeeds only if the provider escapes them, so the server compares the exact text.
TEST_F(FreeTds, PasswordWithClosingBracesReachesTheServerIntact) {
    auto conn = Connection::create();
    conn->setConnectionTimeout(10);
    conn->Open(connectionString(server_.serverName(), "shop", "brace"), {}, "se}cr}}et}");
    EXPECT_EQ(conn->State(), ObjectState::Open);
}

// The numbers and texts are SQL Server's: 18456 for a wrong password or an unknown user, 4060 for
// an unknown database. After a failed Open the connection must still be Closed.
TEST_F(FreeTds, RefusedLoginsCarrySqlServersNumberAndText) {
    struct Case {
        QString user, password, database;
        qint32 number;
        QString text;
    };
    const std::vector<Case> cases = {
        {"sa", "wrong", "shop", 18456, "Login failed for user 'sa'."},
        {"x", "secret", "shop", 18456, "Login failed for user 'x'."},
        {"sa", "secret", "nosuchdb", 4060,
         "Cannot open database \"nosuchdb\" requested by the login. The login failed."},
    };
    for (const auto& c : cases) {
        auto conn = Connection::create();
        conn->setConnectionTimeout(10);
        // Streaming c.user after each check names the case that failed.
        const Error e =
            errorOf([&] { conn->Open(connectionString(server_.serverName(), c.database, c.user), {}, c.password); });
        EXPECT_EQ(e.number, c.number) << c.user.toStdString();
        EXPECT_EQ(e.description, c.text);
        EXPECT_EQ(conn->State(), ObjectState::Closed);
    }
}

TEST_F(FreeTds, ReadsSeveralResultSetsAndRowsAffected) {
    auto conn = open();
    // It starts at -2 so the check proves Execute wrote it. The expected 3 is the count from the
    // update of the three people rows. The two selects return one row each and are not counted.
    qint64 affected = -2;
    auto rs = conn->Execute("select id from people where id = 1; update people set name = name; "
                            "select name from people where id = 2",
                            &affected);
    EXPECT_EQ(affected, 3);
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("id").Value().toInt(), 1);
    // The first NextRecordset passes over the update's count-only result and lands on the second
    // select. The next call returns nullptr because no results remain.
    ASSERT_NE(rs->NextRecordset(), nullptr);
    EXPECT_EQ(rs->Fields("name").Value().toString(), QString::fromUtf8("Zé Ninguém"));
    EXPECT_EQ(rs->NextRecordset(), nullptr);

    qint64 updated = 0;
    // A batch with no rows still returns a recordset object, in the Closed state, while the
    // affected count still arrives.
    auto none = conn->Execute("update people set name = name", &updated);
    EXPECT_EQ(updated, 3);
    EXPECT_EQ(none->State(), ObjectState::Closed);
}

TEST_F(FreeTds, ReadsImageAndNtextLongerThanOneChunk) {
    auto conn = open();
    auto rs = conn->Execute("select id, photo, notes from pictures");
    EXPECT_EQ(rs->Fields("photo").Type(), adLongVarBinary);
    EXPECT_EQ(rs->Fields("notes").Type(), adLongVarWChar);
    // The photo is 100000 bytes cycling 0..250. Since 30000 mod 251 = 131, a chunk that is
    // repeated or skipped shifts the pattern and the comparison fails.
    QByteArray expected(100000, '\0');
    for (int i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<char>(i % 251);
    EXPECT_EQ(rs->Fields("photo").Value().toByteArray(), expected);
    // "ação, café e pão; " is 18 characters, so the repeat gives 36000 wide characters, more than
    // one read.
    EXPECT_EQ(rs->Fields("notes").Value().toString(), QString::fromUtf8("ação, café e pão; ").repeated(2000));

    // Each GetChunk call continues where the last one stopped and returns null once the value is
    // exhausted: 30000, 30000, 30000, 10000, then null. Reading Value() beforehand must not use up
    // the chunks.
    QByteArray chunks;
    for (QVariant part = rs->Fields("photo").GetChunk(30000); !var::isNull(part);
         part = rs->Fields("photo").GetChunk(30000))
        chunks += part.toByteArray();
    EXPECT_EQ(chunks, expected);

    // The second picture row has NULL in both long columns, and NULL must read as null, not as an
    // empty value.
    rs->MoveNext();
    EXPECT_TRUE(var::isNull(rs->Fields("photo").Value()));
    EXPECT_TRUE(var::isNull(rs->Fields("notes").Value()));
}

// Parameters are appended with RETURN_VALUE first and the rest in the procedure's order. The
// output parameters have no value until Execute fills them. The expected 7, 42 (21 doubled) and
// "CAFÉ" come from the scripted tally procedure.
TEST_F(FreeTds, StoredProcedureTakesInputsAndReturnsOutputs) {
    Command cmd;
    cmd.setActiveConnection(open());
    cmd.setCommandType(adCmdStoredProc);
    cmd.setCommandText("tally");
    cmd.appendParameter(cmd.CreateParameter("RETURN_VALUE", adInteger, adParamReturnValue));
    cmd.appendParameter(cmd.CreateParameter("@n", adInteger, adParamInput, 0, 21));
    cmd.appendParameter(cmd.CreateParameter("@label", adVarWChar, adParamInput, 50, QString::fromUtf8("café")));
    cmd.appendParameter(cmd.CreateParameter("@doubled", adInteger, adParamOutput));
    cmd.appendParameter(cmd.CreateParameter("@shout", adVarWChar, adParamOutput, 50));
    auto rs = cmd.Execute();
    EXPECT_EQ(rs->Fields("label").Value().toString(), QString::fromUtf8("café"));
    // Output values arrive after the last result; the command has them once Execute returns.
    EXPECT_EQ(cmd.Parameters("RETURN_VALUE").value.toInt(), 7);
    EXPECT_EQ(cmd.Parameters("@doubled").value.toInt(), 42);
    EXPECT_EQ(cmd.Parameters("@shout").value.toString(), QString::fromUtf8("CAFÉ"));
}

// Each value is bound to "?". The string with quotes, a semicolon and a comment marker must come
// back verbatim, showing it travelled as data and not as SQL text. NULL must come back as NULL.
TEST_F(FreeTds, QuestionMarkParametersReachTheServerAsValues) {
    auto conn = open();
    const std::vector<std::pair<DataType, QVariant>> cases = {
        {adInteger, 42},
        {adInteger, -7},
        {adVarWChar, QString::fromUtf8("Zé's \"quoted\"; drop table people; --")},
        {adVarWChar, var::null()},
    };
    for (const auto& [type, value] : cases) {
        Command cmd;
        cmd.setActiveConnection(conn);
        cmd.setCommandText("select ? as v");
        cmd.appendParameter(cmd.CreateParameter("v", type, adParamInput, 50, value));
        auto rs = cmd.Execute();
        const QVariant back = rs->Fields("v").Value();
        if (var::isNull(value))
            EXPECT_TRUE(var::isNull(back));
        else
            EXPECT_EQ(back.toString(), value.toString());
    }
}

// 2812 comes from the server for an unknown procedure. The second name, which holds "}" and ";",
// is refused by the provider itself with errc::InvalidArgument.
TEST_F(FreeTds, UnknownProcedureAndUnsafeNamesAreErrors) {
    Command cmd;
    cmd.setActiveConnection(open());
    cmd.setCommandType(adCmdStoredProc);
    cmd.setCommandText("no_such_proc");
    const Error e = errorOf([&] { cmd.Execute(); });
    EXPECT_EQ(e.number, 2812);
    EXPECT_EQ(e.description, "Could not find stored procedure 'no_such_proc'.");
    cmd.setCommandText("tally(1)}; drop table people; --");
    EXPECT_EQ(errorOf([&] { cmd.Execute(); }).number, errc::InvalidArgument);
}

// After error 208 the same connection must answer the next query, so a server error must not leave
// pending results or drop the link.
TEST_F(FreeTds, ServerErrorsKeepTheConnectionUsable) {
    auto conn = open();
    const Error e = errorOf([&] { conn->Execute("select * from missing"); });
    EXPECT_EQ(e.number, 208);
    EXPECT_EQ(e.description, "Invalid object name 'missing'.");
    EXPECT_EQ(conn->Execute("select id, name from people")->Fields("name").Value().toString(), "Ana");
}

// A 1 s command timeout runs against a 30 s delay. Finishing under 15 s shows the client cancelled
// the batch. The follow-up query proves the cancel left the connection in step with the server.
TEST_F(FreeTds, QueryTimeOutCancelsTheStalledBatch) {
    auto conn = open();
    conn->setCommandTimeout(1);
    QElapsedTimer clock;
    clock.start();
    const Error e = errorOf([&] { conn->Execute("waitfor delay '00:00:30'"); });
    // The server holds its answer for 30 s; giving up must come from the client's own time-out.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(e.number, errc::Timeout);
    EXPECT_EQ(e.description, "Query timeout expired");
    EXPECT_EQ(conn->Execute("select id, name from people")->Fields("id").Value().toInt(), 1);
}

// The connection timeout is 20 s, but a refused port must fail well under 15 s. The error must
// keep the driver's number 20009, lose the bracketed driver prefixes, and keep the hint about
// TCP/IP.
TEST_F(FreeTds, ClosedPortFailsAtOnceWithTheDriversNumber) {
    auto conn = Connection::create();
    conn->setConnectionTimeout(20);
    QElapsedTimer clock;
    clock.start();
    const Error e = errorOf([&] {
        conn->Open(connectionString("127.0.0.1," + QString::number(odbctest::closedPort()), "shop"), {}, "secret");
    });
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(e.number, 20009);
    EXPECT_FALSE(e.description.startsWith('[')) << e.description.toStdString();
    EXPECT_TRUE(e.description.contains("TCP/IP protocol is enabled")) << e.description.toStdString();
}

// The listener reads the pre-login and closes the socket. The provider must turn that into a
// message that suggests Encryption=require.
TEST_F(FreeTds, ServerThatDropsTheLoginPointsAtEncryption) {
    odbctest::DroppingListener dropping;
    auto conn = Connection::create();
    conn->setConnectionTimeout(10);
    const Error e = errorOf([&] { conn->Open(connectionString(dropping.serverName(), "shop"), {}, "secret"); });
    EXPECT_TRUE(e.description.contains("Encryption=require")) << e.number << ": " << e.description.toStdString();
}

// A 2 s login timeout against a server that never answers must actually be waited out (at least
// 1.5 s), must end well before 15 s, and must be reported as "Login timeout expired".
TEST_F(FreeTds, SilentServerHonoursTheLoginTimeOut) {
    odbctest::SilentListener silent;
    auto conn = Connection::create();
    conn->setConnectionTimeout(2);
    QElapsedTimer clock;
    clock.start();
    const Error e = errorOf([&] { conn->Open(connectionString(silent.serverName(), "shop"), {}, "secret"); });
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(e.number, errc::Timeout);
    EXPECT_EQ(e.description, "Login timeout expired");
}

TEST_F(FreeTds, DriverSettingTakesANameOrALibraryPath) {
    // The library path works whether or not odbcinst.ini registers the driver.
    EXPECT_NO_THROW(open());
    {
        // The nested settings object switches to its own empty file for this scope. Its destructor
        // restores the fixture's file, so the later setValue writes there again.
        OdbcTestSettings defaults; // no Odbc keys: "FreeTDS", registered or found at its usual path
        EXPECT_NO_THROW(open());
        // An installer who clears a value gets the default, not an empty driver or TDS version.
        settings::setValue("Odbc/Driver", "");
        settings::setValue("Odbc/Attributes", "");
        EXPECT_NO_THROW(open());
    }
    // An unknown driver name becomes ProviderNotAvailable, and the message names the driver so it
    // can be found in the settings.
    settings::setValue("Odbc/Driver", "No Such Driver");
    const Error e = errorOf([&] { open(); });
    EXPECT_EQ(e.number, errc::ProviderNotAvailable);
    EXPECT_TRUE(e.description.contains("No Such Driver"));
}

TEST_F(FreeTds, ExtraAttributesComeFromTheSettings) {
    // TDS 5.0 is a protocol the test server does not speak: the login fails only if the attribute reached the
    // driver.
    settings::setValue("Odbc/Attributes", "TDS_Version=5.0;ClientCharset=UTF-8");
    EXPECT_THROW(open(), Exception);
    // The same key with a version the server speaks opens normally, so the failure above came from
    // the attribute alone.
    settings::setValue("Odbc/Attributes", "TDS_Version=7.4;ClientCharset=UTF-8");
    EXPECT_NO_THROW(open());
}

// openSession is called directly against a port nothing listens on. An InvalidArgument, rather
// than a connection error, shows the value was refused before any connect attempt. Integrated
// security is refused with its own message.
TEST(OdbcProvider, RefusesWhatCannotBePassedSafely) {
    OdbcTestSettings settings(odbctest::kFreeTdsLibrary);
    ConnectParams p;
    p.server = "127.0.0.1," + QString::number(odbctest::closedPort());
    p.user = "sa";
    p.password = "pa};ss";
    EXPECT_EQ(errorOf([&] { odbc::openSession(p); }).number, errc::InvalidArgument);
    p.password = "secret";
    p.database = "shop};Database=master;X={";
    EXPECT_EQ(errorOf([&] { odbc::openSession(p); }).number, errc::InvalidArgument);
    p.database = "shop";
    p.integratedSecurity = true;
    const Error e = errorOf([&] { odbc::openSession(p); });
    EXPECT_TRUE(e.description.contains("Integrated security is not available")) << e.description.toStdString();
}
