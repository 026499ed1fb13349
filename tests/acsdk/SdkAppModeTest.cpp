// The desktop-application connector against a real acserver-sim in app mode.
#include "platform/acsdk/AccessManager.h"
#include "platform/acsdk/AppAcServerLink.h"
#include "platform/acsdk/ErrorCodes.h"
#include "support/SimulatorProcess.h"
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace acsdk;
using testsupport::SimulatorProcess;

namespace {

// An administrator and three terminals; terminal 7 has an empty description, and terminal 9 has no
// users key, which the tests read back as an empty list.
const char* const kSeed = R"({
  "admin": {"id": "9999999999", "password": "s3cret", "authType": 2},
  "terminals": [
    {"id": 3, "name": "Entrada", "description": "Porta principal", "users": ["0000100001", "9999999999"]},
    {"id": 7, "name": "Armazem", "description": "", "users": ["0000100001", "1000200007"]},
    {"id": 9, "name": "Vazio", "description": "sem utilizadores"}
  ]
})";

// The extra switches are added to the simulator's command line; the fault tests use them.
SimulatorProcess::Options appOptions(QStringList extra = {}) {
    SimulatorProcess::Options o;
    o.mode = "app";
    o.seedJson = kSeed;
    o.extraArgs = std::move(extra);
    return o;
}

// A port on which nothing listens (taken and released again).
int closedPort() {
    testsupport::ensureCoreApplication();
    QTcpServer probe;
    // Port 0 lets the system pick a free port; once the probe closes, nothing here listens on it.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

class AppMode : public ::testing::Test {
protected:
    // Each fixture test gets its own simulator; a failed start stops the test with the reason.
    void SetUp() override {
        QString why;
        ASSERT_TRUE(sim.start(&why)) << why.toStdString();
    }
    SimulatorProcess sim{appOptions()};
};

} // namespace

TEST_F(AppMode, ListsTerminalsAndTheirUsersAfterTheAdministratorLogsIn) {
    AppAcServerLink link;
    link.Connect("127.0.0.1", qint16(sim.port()));
    ASSERT_EQ(link.LastError(), 0) << link.LastErrorText().toStdString();
    link.LoginAdmin("9999999999", "s3cret", 2);
    ASSERT_EQ(link.LastError(), 0) << link.LastErrorText().toStdString();

    auto data = link.Data();
    // NodeCount reports the seed's three terminals, and LoadNodes with 0 and that count fills
    // Nodes().
    const qint32 count = data->NodeCount();
    EXPECT_EQ(count, 3);
    data->LoadNodes(0, count);
    ASSERT_EQ(data->Nodes().size(), 3u);
    // Nodes() keeps the seed's order, so index 0 is terminal 3.
    EXPECT_EQ(data->Nodes()[0].ID, 3);
    EXPECT_EQ(data->Nodes()[0].Name, "Entrada");
    EXPECT_EQ(data->Nodes()[0].Description, "Porta principal");
    EXPECT_EQ(data->Nodes()[1].Description, "");

    struct Case {
        qint32 terminal;
        QStringList users;
    };
    // Users come back in seed order; terminal 9, seeded without users, gives an empty list.
    for (const Case& c : {Case{3, {"0000100001", "9999999999"}}, Case{7, {"0000100001", "1000200007"}}, Case{9, {}}}) {
        auto users = link.Data();
        users->LoadNodeUsers(c.terminal, 1, "", 0);
        EXPECT_EQ(link.LastError(), 0);
        QStringList got;
        for (const AppNodeUser& u : users->NodeUsers())
            got << u.UserID;
        EXPECT_EQ(got, c.users) << "terminal " << c.terminal;
    }
    link.Disconnect();
}

TEST_F(AppMode, RefusesWrongCredentialsAndCallsBeforeTheLogin) {
    struct Case {
        const char* id;
        const char* password;
        qint32 authType;
        qint32 code;
    };
    // A wrong password, an unknown ID and auth type 0 each give their own code.
    for (const Case& c :
         {Case{"9999999999", "wrong", 2, err::AuthFail}, Case{"1234567890", "s3cret", 2, err::UserNotFound},
          Case{"9999999999", "s3cret", 0, err::InvalidAuthType}}) {
        // A new link per case, so no earlier login or error carries over.
        AppAcServerLink link;
        link.Connect("127.0.0.1", qint16(sim.port()));
        ASSERT_EQ(link.LastError(), 0);
        link.LoginAdmin(c.id, c.password, c.authType);
        EXPECT_EQ(link.LastError(), c.code) << c.id << "/" << c.password;
        EXPECT_FALSE(link.LastErrorText().isEmpty());
        // still not logged in: the data calls are refused
        auto data = link.Data();
        // Before a successful login a data call returns 0 and leaves NotLogin as the link's last
        // error.
        EXPECT_EQ(data->NodeCount(), 0);
        EXPECT_EQ(link.LastError(), err::NotLogin);
    }
}

TEST_F(AppMode, UnknownTerminalIsRefused) {
    AppAcServerLink link;
    link.Connect("127.0.0.1", qint16(sim.port()));
    link.LoginAdmin("9999999999", "s3cret", 2);
    auto data = link.Data();
    // 42 is not among the seeded terminals.
    data->LoadNodeUsers(42, 1, "", 0);
    EXPECT_EQ(link.LastError(), err::NodeNotRegistered);
    EXPECT_TRUE(data->NodeUsers().empty());
}

TEST_F(AppMode, TheServiceClientIsNotServedByTheApplication) {
    AccessManager am;
    // AccessManager is the service client; the simulator in app mode answers it with NotSupported.
    am.Connect(0, "127.0.0.1", sim.port());
    EXPECT_EQ(am.LastError(), err::NotSupported);
}

TEST(AppModeConnection, NoServerGivesConnectionFail) {
    testsupport::ensureCoreApplication();
    AppAcServerLink link;
    link.Connect("127.0.0.1", qint16(closedPort()));
    EXPECT_EQ(link.LastError(), err::ConnectionFail);
    // The error text carries the code's digits, as the probe output further down also shows.
    EXPECT_TRUE(link.LastErrorText().contains("20010101"));
    AccessManager am;
    // closedPort() is called afresh, so this may be a different unused port.
    am.Connect(0, "127.0.0.1", closedPort());
    EXPECT_EQ(am.LastError(), err::ConnectionFail);
    am.LoginAdmin("9999999999", "x", 2); // calls on a connection never made
    EXPECT_EQ(am.LastError(), err::ConnectionFail);
}

TEST(AppModeFaults, ADroppedConnectionFailsThisCallAndEveryLaterOne) {
    // request 1 is the greeting, 2 the login, 3 (NodeCount) is dropped
    SimulatorProcess sim(appOptions({"--drop-after", "2"}));
    QString why;
    ASSERT_TRUE(sim.start(&why)) << why.toStdString();
    AppAcServerLink link;
    link.Connect("127.0.0.1", qint16(sim.port()));
    link.LoginAdmin("9999999999", "s3cret", 2);
    ASSERT_EQ(link.LastError(), 0);
    auto data = link.Data();
    data->NodeCount();
    // The simulator drops the connection at the third request, so this call fails, and LoadNodes,
    // with no reconnection in between, fails the same way.
    EXPECT_EQ(link.LastError(), err::ConnectionFail);
    data->LoadNodes(0, 3);
    EXPECT_EQ(link.LastError(), err::ConnectionFail);
    // a new connection is served again
    link.Connect("127.0.0.1", qint16(sim.port()));
    EXPECT_EQ(link.LastError(), 0);
}

TEST(AppModeFaults, AReplyLaterThanTheTimeOutGivesTimeoutThenConnectionFail) {
    SimulatorProcess sim(appOptions({"--latency", "700"}));
    QString why;
    ASSERT_TRUE(sim.start(&why)) << why.toStdString();
    AppAcServerLink link;
    // Each reply lags 700 ms, so Connect is given 5000 ms and succeeds; the 200 ms set next makes
    // the login reply arrive late.
    link.setTimeoutMs(5000);
    link.Connect("127.0.0.1", qint16(sim.port()));
    ASSERT_EQ(link.LastError(), 0);
    link.setTimeoutMs(200);
    link.LoginAdmin("9999999999", "s3cret", 2);
    EXPECT_EQ(link.LastError(), err::Timeout);
    link.LoginAdmin("9999999999", "s3cret", 2);
    // After a time-out the link does not wait for the late reply: the next call fails as
    // ConnectionFail.
    EXPECT_EQ(link.LastError(), err::ConnectionFail);
}

TEST(AppModeFaults, ARefusedUserGetsTheCodeAsked) {
    // The switch takes the user ID and, after a colon, the code; the login must fail with exactly
    // that code.
    SimulatorProcess sim(appOptions({"--refuse-user", "9999999999:0x30010202"}));
    QString why;
    ASSERT_TRUE(sim.start(&why)) << why.toStdString();
    AppAcServerLink link;
    link.Connect("127.0.0.1", qint16(sim.port()));
    link.LoginAdmin("9999999999", "s3cret", 2);
    EXPECT_EQ(link.LastError(), qint32(0x30010202));
}

TEST(SimulatorCommandLine, BadSwitchesAndSeedsAreRefusedWithAReason) {
    testsupport::ensureCoreApplication();
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The terminal's MAC is not 12 hexadecimal digits, so loading this seed fails.
    bad.write(R"({"terminals": [{"id": 1, "mac": "XYZ"}]})");
    bad.close();
    struct Case {
        QStringList args;
        const char* expect;
    };
    // Each case must make the simulator exit non-zero with an error naming the culprit: an unknown
    // mode, a port above 65535, an unknown operation, a refusal without a code, a missing seed, a
    // bad MAC, and service mode without --sql-server.
    const std::vector<Case> cases{
        {{"--mode", "desk"}, "--mode"},
        {{"--port", "70000"}, "--port"},
        {{"--drop-on", "NoSuchOp"}, "--drop-on"},
        {{"--refuse-user", "12345"}, "--refuse-user"},
        {{"--seed", dir.filePath("none.json"), "--port", "0"}, "cannot read the seed"},
        {{"--seed", bad.fileName(), "--port", "0"}, "12 hexadecimal digits"},
        {{"--mode", "service", "--port", "0"}, "--sql-server"},
    };
    for (const Case& c : cases) {
        const auto r = SimulatorProcess::run(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.expect)) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}

TEST(SimulatorCommandLine, ProbeReportsTheApplicationsTerminalsAndTheLoginResult) {
    SimulatorProcess sim(appOptions());
    QString why;
    ASSERT_TRUE(sim.start(&why)) << why.toStdString();
    const QStringList args{"probe", "--mode", "app", "--port", QString::number(sim.port()), "--admin", "9999999999"};
    // The probe takes the administrator's password from the environment, not from its arguments.
    const auto good = SimulatorProcess::run(args, {"ACSERVER_ADMIN_PASSWORD=s3cret"});
    EXPECT_EQ(good.exitCode, 0) << good.out.toStdString();
    // A probe line holds the terminal ID, the name, the description in parentheses, the user count
    // and the user IDs.
    EXPECT_TRUE(good.out.contains("7 Armazem (): 2 users 0000100001 1000200007")) << good.out.toStdString();
    const auto refused = SimulatorProcess::run(args, {"ACSERVER_ADMIN_PASSWORD=nope"});
    // A refused login exits with 1 and prints the code, its text and its constant name.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.contains("30010203 - User - Autenticação Falhada (ACSERVER_ERROR_AUTHFAIL)"))
        << refused.out.toStdString();
    const auto down = SimulatorProcess::run(
        {"probe", "--mode", "app", "--port", QString::number(closedPort()), "--admin", "9999999999"},
        {"ACSERVER_ADMIN_PASSWORD=s3cret"});
    EXPECT_EQ(down.exitCode, 1);
    EXPECT_TRUE(down.out.contains("20010101 - Cliente - Falha na Ligação (ACAMAPI_ERROR_CONNECTIONFAIL)"))
        << down.out.toStdString();
}

TEST(SimulatorCommandLine, DetachedSimulatorWritesItsPidFileAndStopsOnRequest) {
    testsupport::ensureCoreApplication();
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("sim.pid");
    // With --detach the command exits 0 while the simulator keeps running, and the pid file
    // already exists by then; --port 0 takes any free port.
    const auto started = SimulatorProcess::run({"--detach", "--pid-file", pidFile, "--port", "0"});
    ASSERT_EQ(started.exitCode, 0) << started.out.toStdString() << started.err.toStdString();
    EXPECT_TRUE(started.out.contains("listening on 127.0.0.1:"));
    EXPECT_TRUE(QFile::exists(pidFile));
    const auto stopped = SimulatorProcess::run({"stop", "--pid-file", pidFile});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
    EXPECT_FALSE(QFile::exists(pidFile));
    // stop removed the pid file, so a second stop finds nothing to stop and fails.
    const auto again = SimulatorProcess::run({"stop", "--pid-file", pidFile});
    EXPECT_NE(again.exitCode, 0);
}
