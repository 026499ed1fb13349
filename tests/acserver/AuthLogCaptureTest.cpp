// The authentication-log capture and the log query against a service-mode
// acserver-sim on a temporary site, reached through the embedded provider and,
// as at a site, through unixODBC and FreeTDS (acsqld serving the same site).
#include "acserver/cAcServer.h"
#include "platform/ado/Command.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Settings.h"
#include "platform/ui/MessageService.h"
#include "support/ProviderSite.h"
#include "support/SimulatorProcess.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace acserver;
using testsupport::SimulatorProcess;

namespace {

// Created as the administrator's password in SetUp and reused by every later login. The auth
// subcommand receives it only through ACSERVER_ADMIN_PASSWORD in its environment, never as an
// argument, and several tests check that it never appears in output.
const QString kAdminPassword = "adm-pw";

// One TerminalRealTimeEvent as the fixture records it. The defaulted == lets a test compare a
// whole vector of expected deliveries in one assertion.
struct Delivered {
    qint32 index;
    qint32 terminal;
    QString name;
    QString user;
    qint32 authType;
    qint16 functionKey;
    bool operator==(const Delivered&) const = default;
};

// Lets gtest print a Delivered in failure messages, e.g. {7, T1 'Entrada', 0000100001, auth 1, key
// 2}.
std::ostream& operator<<(std::ostream& os, const Delivered& d) {
    return os << "{" << d.index << ", T" << d.terminal << " '" << d.name.toStdString() << "', " << d.user.toStdString()
              << ", auth " << d.authType << ", key " << d.functionKey << "}";
}

// Seeded log: ten old authentications, the last two in the same second.
const char* const kSeed = R"({
  "authLog": [
    {"time": "2026-12-01T08:00:05", "user": "0000100001", "terminal": 1, "type": 128, "functionKey": 1},
    {"time": "2026-12-01T07:59:00", "user": "0000100002", "terminal": 5, "type": 3, "functionKey": 2},
    {"time": "2026-12-02T09:00:00", "user": "0000100001", "terminal": 11, "type": 4, "functionKey": 0},
    {"time": "2026-12-02T09:30:00", "user": "0000100002", "terminal": 1, "type": 128, "functionKey": 0},
    {"time": "2026-12-03T10:00:00", "user": "0000100001", "terminal": 5, "type": 7, "functionKey": 0},
    {"time": "2026-12-03T10:00:01", "user": "1000200001", "terminal": 5, "type": 128, "functionKey": 0},
    {"time": "2026-12-04T06:00:00", "user": "0000100002", "terminal": 1, "type": 128, "functionKey": 0},
    {"time": "2026-12-04T07:00:00", "user": "0000100001", "terminal": 1, "type": 128, "functionKey": 0},
    {"time": "2026-12-05T12:00:00", "user": "0000100001", "terminal": 11, "type": 128, "functionKey": 3},
    {"time": "2026-12-05T12:00:00", "user": "0000100002", "terminal": 11, "type": 128, "functionKey": 4}
  ]})";

using testsupport::Provider;

// Runs every test once for each provider (see the instantiation below). Each run gets its own
// config directory, site and simulator seeded with kSeed, so IndexKeys 1 to 10 are always the
// seed's rows.
class AuthLog : public ::testing::TestWithParam<Provider> {
protected:
    // The order matters: the site must exist before the simulator, which takes its SQL server and
    // sa password. A first connection then creates the administrator, three users and three
    // terminals and disconnects. FAIL() returns from SetUp, so no later step runs on a missing
    // site.
    void SetUp() override {
        testsupport::ensureCoreApplication();
        settings::setConfigFile(config.filePath("acconvert.ini"));
        try {
            sites = std::make_unique<testsupport::ProviderSite>(GetParam());
        } catch (const std::exception& e) {
            FAIL() << "no site: " << e.what();
        }
        site = &sites->site();
        SimulatorProcess::Options o;
        o.mode = "service";
        o.sqlServer = sqlServer();
        o.sqlPassword = site->saPassword();
        o.seedJson = kSeed;
        sim = std::make_unique<SimulatorProcess>(o);
        QString why;
        ASSERT_TRUE(sim->start(&why)) << why.toStdString();

        // The three user ids differ in their leading digits; in these tests 1000200001 is the one
        // the filter treats as another company.
        cAcServer first;
        ASSERT_TRUE(first.AM_ConnectToServer(0, "127.0.0.1", sim->port()));
        ASSERT_EQ(first.User_AddUser(kRunAdministratorId, "Administrador Nitgen", kAdminPassword, "", {}, 0, "", "", "",
                                     1, 2),
                  std::optional<bool>(true));
        ASSERT_TRUE(first.AM_CheckAdmin(kRunAdministratorId, kAdminPassword, true));
        for (const QString id : {"0000100001", "0000100002", "1000200001"})
            ASSERT_EQ(first.User_AddUser(id, "Empregado " + id, "", "", {}, 0, "", "", "", 2, 0),
                      std::optional<bool>(true));
        // Terminal ids 1, 11 and 5 get the names Entrada, Cais and Armazem; the expected
        // deliveries below rely on these names.
        for (auto [t, name] : {std::pair{1, "Entrada"}, {11, "Cais"}, {5, "Armazem"}}) {
            QString n = name, description;
            ASSERT_EQ(first.Terminal_EnrolTerminal(t, n, description), std::optional<bool>(true));
        }
        first.AM_Disconnect();

        // The session under test is a fresh connection, so its terminal cache holds exactly the
        // three terminals enrolled above. setAuthLogDatabase gives its capture the same SQL server
        // the simulator writes to.
        session = std::make_unique<cAcServer>();
        ASSERT_TRUE(session->AM_ConnectToServer(0, "127.0.0.1", sim->port()));
        ASSERT_TRUE(session->AM_CheckAdmin(kRunAdministratorId, kAdminPassword, false));
        ASSERT_TRUE(session->Connected());
        session->setAuthLogDatabase(sqlServer(), "sa", site->saPassword());
        // Using the session as the connection's context ties the lambda to the session's lifetime.
        // Every delivery must be an authentication event (type 0, no system log type), and only
        // the fields the tests compare are kept.
        QObject::connect(session.get(), &cAcServer::TerminalRealTimeEvent, session.get(),
                         [this](qint32 index, qint32 terminal, const QString& name, qint32 eventType, qint32 authType,
                                qint32 systemLogType, qint16 functionKey, const QString& user, const QDateTime&) {
                             EXPECT_EQ(eventType, 0);
                             EXPECT_EQ(systemLogType, -1);
                             delivered.push_back({index, terminal, name, user, authType, functionKey});
                         });
    }

    // What a terminal does when a user identifies there; the log index it got.
    qint32 authenticate(const QString& user, qint32 terminal, qint32 logType = 128, qint32 functionKey = 0) {
        const auto r =
            SimulatorProcess::run({"auth", "--port", QString::number(sim->port()), "--admin", kRunAdministratorId,
                                   "--user", user, "--terminal", QString::number(terminal), "--log-type",
                                   QString::number(logType), "--function-key", QString::number(functionKey)},
                                  {"ACSERVER_ADMIN_PASSWORD=" + kAdminPassword});
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const QString tail = r.out.section("log index ", 1).section(')', 0, 0);
        return tail.toInt();
    }

    // Reads the table directly through the site rather than through the session. The order by
    // IndexKey keeps the vector deterministic for equality checks.
    std::vector<std::pair<qint32, qint32>> rowsLeft() { // (IndexKey, TerminalID) still in Ardun_AuthLog
        std::vector<std::pair<qint32, qint32>> rows;
        auto conn = site->connect("NitgenAccessManager");
        for (auto rs = conn->Execute("Select IndexKey, TerminalID from Ardun_AuthLog Order By IndexKey"); !rs->Eof();
             rs->MoveNext())
            rows.emplace_back(rs->value("IndexKey").toInt(), rs->value("TerminalID").toInt());
        return rows;
    }

    // Runs the capture's three steps once, synchronously and in load, fire, clean order, without
    // its timers. A test thus decides exactly when rows are read, delivered and deleted.
    void tick() {
        AuthLogCapture& c = session->RealTimeCapture();
        c.loadTick();
        c.fireTick();
        c.cleanTick();
    }

    QString sqlServer() const { return sites->server(); }

    QTemporaryDir config;
    std::unique_ptr<testsupport::ProviderSite> sites;
    // Points into the object owned by sites and stays valid as long as sites does.
    const testsupport::TempSite* site = nullptr; // the site behind either provider
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<cAcServer> session;
    // Filled only by the lambda connected in SetUp; it starts empty for each test.
    std::vector<Delivered> delivered;
};

} // namespace

// Each test runs under both providers, with instances named by providerName.
INSTANTIATE_TEST_SUITE_P(Providers, AuthLog, testsupport::kBothProviders, testsupport::providerName);

// The first tick after StartRealTimeEvent only purges: of the ten seed rows, only row 6 (user
// 1000200001 on terminal 5) is kept, and nothing is delivered. In the new rows, log type 128
// arrives as auth 1, type 3 as auth 2, and 4 stays 4. The other company's new row stays in the
// table alongside row 6.
TEST_P(AuthLog, FirstLoadPurgesOlderRowsAndDeliversEachNewOneOnceInOrder) {
    session->setAuthLogFilter("0", "0001", "");
    ASSERT_EQ(rowsLeft().size(), 10u); // the seed's log, as the service keeps it
    session->StartRealTimeEvent();
    tick();
    // older rows are purged, those of other companies left alone
    const std::vector<std::pair<qint32, qint32>> otherCompany{{6, 5}};
    EXPECT_EQ(rowsLeft(), otherCompany);
    EXPECT_TRUE(delivered.empty());

    const qint32 a = authenticate("0000100001", 1, 128, 2);
    const qint32 b = authenticate("0000100002", 5, 3, 0);
    const qint32 other = authenticate("1000200001", 11); // another company: not captured
    const qint32 c = authenticate("0000100001", 11, 4, 1);
    tick();
    tick(); // a second load finds the same rows buffered or gone: nothing twice
    const std::vector<Delivered> expected{{a, 1, "Entrada", "0000100001", 1, 2},
                                          {b, 5, "Armazem", "0000100002", 2, 0},
                                          {c, 11, "Cais", "0000100001", 4, 1}};
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(rowsLeft(), (std::vector<std::pair<qint32, qint32>>{{6, 5}, {other, 11}}));
    // After the clean step, every delivered record has left the buffer.
    EXPECT_EQ(session->RealTimeCapture().buffer().Count(), 0);
}

// With the list "1;5;", terminal 11 must not match, even though "1" is a prefix of "11". Rows on
// 11 are neither purged on the first tick nor delivered later; that covers seed rows 3, 9 and 10
// and the new one.
TEST_P(AuthLog, TerminalListComparesWholeIds) {
    session->setAuthLogFilter("0", "0001", "1;5;");
    session->StartRealTimeEvent();
    tick();
    const qint32 on1 = authenticate("0000100001", 1);
    const qint32 on11 = authenticate("0000100001", 11);
    const qint32 on5 = authenticate("0000100002", 5);
    tick();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].index, on1);
    EXPECT_EQ(delivered[1].index, on5);
    // terminal 11's rows, old and new, are neither purged nor taken
    EXPECT_EQ(rowsLeft(), (std::vector<std::pair<qint32, qint32>>{{3, 11}, {6, 5}, {9, 11}, {10, 11}, {on11, 11}}));

    // a list that names no terminal at all matches none
    session->setAuthLogFilter("0", "0001", "x;");
    authenticate("0000100001", 1);
    tick();
    // The count is still the two deliveries from before the filter change.
    EXPECT_EQ(delivered.size(), 2u);
}

// Terminal 42 is enrolled through a second connection after the session cached its terminals. Its
// authentication still arrives, with an empty name and default log type 128 mapped to auth 1.
TEST_P(AuthLog, TerminalMissingFromTheCacheIsDeliveredWithoutName) {
    session->setAuthLogFilter("0", "0001", "");
    session->StartRealTimeEvent();
    tick();
    cAcServer other; // enrols a terminal the capturing session has not cached
    ASSERT_TRUE(other.AM_ConnectToServer(0, "127.0.0.1", sim->port()));
    ASSERT_TRUE(other.AM_CheckAdmin(kRunAdministratorId, kAdminPassword, false));
    QString name = "Novo", description;
    ASSERT_EQ(other.Terminal_EnrolTerminal(42, name, description), std::optional<bool>(true));
    const qint32 i = authenticate("0000100001", 42);
    tick();
    EXPECT_EQ(delivered, (std::vector<Delivered>{{i, 42, "", "0000100001", 1, 0}}));
}

// The record is loaded before StopRealTimeEvent, so it sits in the buffer. The fire and clean
// steps run after the stop: nothing is delivered and the record stays buffered. The table keeps
// two rows: seed row 6 and the new one.
TEST_P(AuthLog, StoppedCaptureDeliversNothingAndKeepsItsBuffer) {
    session->setAuthLogFilter("0", "0001", "");
    session->StartRealTimeEvent();
    tick();
    authenticate("0000100001", 1);
    session->RealTimeCapture().loadTick();
    session->StopRealTimeEvent();
    session->RealTimeCapture().fireTick();
    session->RealTimeCapture().cleanTick();
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(session->RealTimeCapture().buffer().Count(), 1);
    EXPECT_EQ(rowsLeft().size(), 2u);
}

// A wrong database password fails every tick, yet only one critical message appears over three
// ticks. Its text must begin with "18456" and a carriage return and must not contain the password.
// The table keeps all ten seed rows, since nothing could be purged.
TEST_P(AuthLog, FailedConnectionIsShownOnce) {
    auto box = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService guard(box);
    session->setAuthLogDatabase(sqlServer(), "sa", "wrong");
    session->setAuthLogFilter("0", "0001", "");
    session->StartRealTimeEvent();
    for (int i = 0; i < 3; ++i)
        tick();
    const auto shown = box->entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Ligação à Base de Dados Nitgen:");
    EXPECT_EQ(shown[0].style, ui::vbCritical);
    EXPECT_TRUE(shown[0].text.startsWith("18456\r")) << shown[0].text.toStdString();
    EXPECT_FALSE(shown[0].text.contains("wrong"));
    EXPECT_EQ(rowsLeft().size(), 10u);
}

// Here the capture's own timers run it with the three short intervals. waitFor pumps the event
// loop in 20 ms slices for up to 20 s and checks once more at the deadline. rowsLeft() == 1 first
// means the initial purge is done. Later it means the new row was delivered and deleted.
TEST_P(AuthLog, TimersDeliverLive) {
    session->setAuthLogFilter("0", "0001", "");
    session->setRealTimeIntervals({50, 20, 100});
    session->StartRealTimeEvent();
    auto waitFor = [](const std::function<bool()>& done) {
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return rowsLeft().size() == 1; }));
    const qint32 i = authenticate("0000100002", 5);
    ASSERT_TRUE(waitFor([&] { return !delivered.empty() && rowsLeft().size() == 1; }));
    EXPECT_EQ(delivered, (std::vector<Delivered>{{i, 5, "Armazem", "0000100002", 1, 0}}));
}

// Null bounds return all ten seed rows, sorted by SortKey: the time text followed by the index,
// e.g. "2026-12-01 07:59:00" + "2". Item is 1-based: Item(1) is row 2 (terminal 5, log type 3 as
// auth 2). The period from 2 Dec 00:00 to 4 Dec 06:30 keeps rows 3 to 7; row 8 at 07:00 falls
// outside. With no server left, the query returns nullptr.
TEST_P(AuthLog, LoginLogListByPeriodAndUserIsSorted) {
    auto indexes = [](const std::shared_ptr<cAcServerLoginLogCOL>& list) {
        std::vector<qint32> out;
        for (const auto& r : *list)
            out.push_back(r->LogIndex);
        return out;
    };
    const auto all = session->GetLoginLogList(QDateTime(), QDateTime());
    ASSERT_TRUE(all);
    // by time; within one second index 10 sorts before 9 (the key is text)
    EXPECT_EQ(indexes(all), (std::vector<qint32>{2, 1, 3, 4, 5, 6, 7, 8, 10, 9}));
    const auto first = all->Item(1);
    EXPECT_EQ(first->TerminalName, "Armazem");
    EXPECT_EQ(first->AuthType, 2); // card
    EXPECT_EQ(first->FunctionKey, 2);
    EXPECT_EQ(first->SortKey, "2026-12-01 07:59:002");
    EXPECT_EQ(all->Item(5)->AuthType, 7); // an unknown log type passes unchanged

    const QDateTime from(QDate(2026, 12, 2), QTime(0, 0)), to(QDate(2026, 12, 4), QTime(6, 30));
    const auto period = session->GetLoginLogList(from, to);
    ASSERT_TRUE(period);
    EXPECT_EQ(indexes(period), (std::vector<qint32>{3, 4, 5, 6, 7}));
    const auto user = session->GetLoginLogList(from, to, "0000100002");
    ASSERT_TRUE(user);
    EXPECT_EQ(indexes(user), (std::vector<qint32>{4, 7}));

    session->AM_Disconnect();
    sim->stop();
    EXPECT_EQ(session->GetLoginLogList(from, to), nullptr);
}

// Each case makes the auth subcommand exit with 1 and print the named error: unregistered terminal
// 99, unknown user, wrong password. The password it was given must not be echoed. Without --admin
// the exit code is non-zero. The table keeping its ten rows shows no attempt was recorded.
TEST_P(AuthLog, AuthCommandRefusesWhatATerminalCouldNotRecord) {
    struct Case {
        QStringList args;
        QString password;
        QString shown; // in the command's output
    };
    const QString port = QString::number(sim->port());
    const Case cases[] = {
        {{"--user", "0000100001", "--terminal", "99"}, kAdminPassword, "ACSERVER_ERROR_NODE_NOT_REGISTED"},
        {{"--user", "0000199999", "--terminal", "1"}, kAdminPassword, "ACSERVER_ERROR_NOUSER"},
        {{"--user", "0000100001", "--terminal", "1"}, "not-it", "ACSERVER_ERROR_AUTHFAIL"},
    };
    for (const Case& k : cases) {
        const auto r =
            SimulatorProcess::run(QStringList{"auth", "--port", port, "--admin", kRunAdministratorId} + k.args,
                                  {"ACSERVER_ADMIN_PASSWORD=" + k.password});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.contains(k.shown)) << r.out.toStdString();
        EXPECT_FALSE((r.out + r.err).contains(k.password));
    }
    const auto missing = SimulatorProcess::run({"auth", "--port", port, "--user", "0000100001"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(rowsLeft().size(), 10u) << "nothing recorded";
}

// follow-log runs as a separate process with the sa password in SQLCMDPASSWORD. The test waits for
// "Following" before authenticating so no entry comes before it starts. It follows terminals 1 and
// 5 without a company filter and exits after two entries, so the terminal 11 entry must not be
// printed. Only lines containing "  user " are compared.
TEST_P(AuthLog, FollowLogPrintsEachAuthenticationAsItArrives) {
    QProcess follow;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SQLCMDPASSWORD", site->saPassword());
    env.insert("ACSERVER_ADMIN_PASSWORD", kAdminPassword);
    follow.setProcessEnvironment(env);
    follow.start(SimulatorProcess::programPath(),
                 {"follow-log", "--port", QString::number(sim->port()), "--admin", kRunAdministratorId, "--sql-server",
                  sqlServer(), "--terminals", "1;5;", "--interval", "50", "--count", "2"});
    ASSERT_TRUE(follow.waitForStarted(10000));
    QString out;
    QDeadlineTimer deadline(30000);
    while (!out.contains("Following") && follow.waitForReadyRead(int(deadline.remainingTime())))
        out += QString::fromUtf8(follow.readAllStandardOutput());
    ASSERT_TRUE(out.contains("Following")) << out.toStdString();
    const qint32 a = authenticate("1000200001", 5, 3, 1); // no company filter here
    authenticate("0000100001", 11);
    const qint32 b = authenticate("0000100002", 1);
    ASSERT_TRUE(follow.waitForFinished(30000));
    out += QString::fromUtf8(follow.readAllStandardOutput());
    EXPECT_EQ(follow.exitCode(), 0) << QString::fromUtf8(follow.readAllStandardError()).toStdString();
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts).filter("  user ");
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QString("terminal 5 (Armazem)  user 1000200001  auth 2  key 1  index %1").arg(a)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString("terminal 1 (Entrada)  user 0000100002  auth 1  key 0  index %1").arg(b)))
        << lines[1].toStdString();
    EXPECT_FALSE(out.contains(site->saPassword()));
}

// Load and fire deliver the row once; then the table is dropped so the clean step's delete fails
// and the record stays buffered. The table is recreated with a row of the same index and time. The
// next tick must neither deliver it again nor keep it: it deletes the row and empties the buffer.
TEST_P(AuthLog, RecordWhoseDeleteFailedStaysAndIsNotDeliveredAgain) {
    session->setAuthLogFilter("0", "0001", "");
    session->StartRealTimeEvent();
    tick();
    const qint32 i = authenticate("0000100001", 1);
    AuthLogCapture& c = session->RealTimeCapture();
    c.loadTick();
    c.fireTick();
    ASSERT_EQ(delivered.size(), 1u);

    // the table is away while the cleaner runs: its delete fails
    auto conn = site->connect("NitgenAccessManager");
    // The row's time is kept so the re-inserted row matches the buffered record in both index and
    // time.
    auto rs = conn->Execute(QString("Select TransactionTime from Ardun_AuthLog Where IndexKey = %1").arg(i));
    const QDateTime when = rs->value("TransactionTime").toDateTime();
    rs->Close();
    conn->Execute("Drop Table Ardun_AuthLog");
    c.cleanTick();
    EXPECT_EQ(c.buffer().Count(), 1);

    conn->Execute(
        "Create Table Ardun_AuthLog (IndexKey int not null primary key, TerminalID int not null, AuthType "
        "int not null, FunctionKey int not null, UserID nvarchar(20) null, TransactionTime datetime not null)");
    ado::Command insert;
    insert.setActiveConnection(conn);
    insert.setCommandText("Insert Into Ardun_AuthLog Values (?, 1, 1, 0, '0000100001', ?)");
    insert.appendParameter({QString(), ado::adInteger, ado::adParamInput, 0, i});
    insert.appendParameter({QString(), ado::adDBTimeStamp, ado::adParamInput, 0, when});
    insert.Execute(nullptr, ado::adExecuteNoRecords);
    tick();
    EXPECT_EQ(delivered.size(), 1u) << "the row still there is not delivered again";
    EXPECT_EQ(c.buffer().Count(), 0);
    EXPECT_TRUE(rowsLeft().empty());
}
