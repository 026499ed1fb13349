// cAcServer against a real acserver-sim in service mode on a temporary site.
#include "acserver/cAcServer.h"
#include "bio/ConvertFP.h"
#include "platform/acsdk/ErrorCodes.h"
#include "platform/core/Settings.h"
#include "platform/nbio/Generator.h"
#include "platform/nbio/ReaderBackend.h"
#include "platform/ui/MessageService.h"
#include "support/SimulatorProcess.h"
#include "support/TempSite.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace acserver;
using testsupport::SimulatorProcess;
namespace err = acsdk::err;

namespace {

const QString kAdminPassword = "adm-pw";

class Session : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings go to a file in this test's own temporary directory, so a value a test writes,
        // such as the built-in administrator password, reaches no other test.
        settings::setConfigFile(config.filePath("acconvert.ini"));
        // Making a site can throw; the exception becomes a test failure with its text, and the
        // simulator is never started.
        try {
            site = std::make_unique<testsupport::TempSite>();
        } catch (const std::exception& e) {
            FAIL() << "no site: " << e.what();
        }
        SimulatorProcess::Options o;
        o.mode = "service";
        o.sqlServer = site->server();
        o.sqlPassword = site->saPassword();
        // Seeds terminal 5 with a MAC, hardware ID and IP; the terminal test reads these back
        // after enrolling it, while terminal 12, not seeded, gets its values from the server.
        o.seedJson = R"({"terminals": [{"id": 5, "mac": "001A2B3C4D5E", "hardwareId": 77, "ip": "192.168.1.5"}]})";
        sim = std::make_unique<SimulatorProcess>(o);
        QString why;
        ASSERT_TRUE(sim->start(&why)) << why.toStdString();
    }

    // What the run's first connection does: the administrator, then the built-in ones.
    void prepareAdministrators() {
        cAcServer s;
        ASSERT_TRUE(s.AM_ConnectToServer(0, "127.0.0.1", sim->port()));
        if (!s.AM_CheckAdmin(kRunAdministratorId, kAdminPassword, true)) {
            ASSERT_EQ(s.User_AddUser(kRunAdministratorId, "Administrador Nitgen", kAdminPassword, "", {}, 0, "", "", "",
                                     1, 2),
                      std::optional<bool>(true));
            ASSERT_TRUE(s.AM_CheckAdmin(kRunAdministratorId, kAdminPassword, true));
        }
        ASSERT_TRUE(s.Connected()) << s.ErrorDescription().toStdString();
        // Disconnects so each later session opens its own connection.
        s.AM_Disconnect();
    }

    // A session as the run's second connection opens it.
    std::unique_ptr<cAcServer> loggedIn() {
        // Passes false as the third argument, as a second connection does, after
        // prepareAdministrators has filled the store. The session is returned even when an
        // expectation fails, so the caller's next check shows what went wrong.
        auto s = std::make_unique<cAcServer>();
        EXPECT_TRUE(s->AM_ConnectToServer(0, "127.0.0.1", sim->port()));
        EXPECT_TRUE(s->AM_CheckAdmin(kRunAdministratorId, kAdminPassword, false));
        EXPECT_TRUE(s->Connected()) << s->ErrorDescription().toStdString();
        return s;
    }

    void restartWith(QStringList extra) {
        // The new arguments replace the old ones rather than adding to them, so restartWith({})
        // drops every earlier fault. The store written before the restart is still there
        // afterwards, as the last test checks.
        sim->setExtraArgs(std::move(extra));
        QString why;
        ASSERT_TRUE(sim->restart(&why)) << why.toStdString();
    }

    QJsonObject dump() {
        // Runs the simulator binary once more with dump and the same store arguments and
        // environment, so it reads the store this test's server uses.
        const auto r = SimulatorProcess::run(QStringList{"dump"} + sim->storeArgs(), sim->storeEnv());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Output that is not a JSON object gives an empty object, so every later lookup in it
        // finds nothing.
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }

    // Returns the first element whose key equals the value, or an empty object when none does;
    // then toString gives an empty string and toBool gives false.
    static QJsonObject find(const QJsonArray& list, const QString& key, const QJsonValue& value) {
        for (const QJsonValue& v : list)
            if (v.toObject().value(key) == value)
                return v.toObject();
        return {};
    }

    acsdk::UserManager& select(cAcServer& s, const QString& id) {
        // The manager comes from the session's current AccessManager; each test reads its fields
        // before the next select fills them again.
        auto um = s.AccessManager()->UserManager();
        um->SelectUser(id);
        EXPECT_EQ(um->LastError(), 0) << id.toStdString();
        return *um;
    }

    QTemporaryDir config;
    std::unique_ptr<testsupport::TempSite> site;
    std::unique_ptr<SimulatorProcess> sim;
};

// Listens on port 0 to get a free port from the system, then closes it, so right after this
// nothing is listening there and a connect is refused.
int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

TEST_F(Session, ConnectCountsTheServersAnswersAsReached) {
    cAcServer fresh;
    // An empty store answers AdminNotFound, yet the connect still returns true: that answer counts
    // as reaching the server, though the session is not connected.
    EXPECT_TRUE(fresh.AM_ConnectToServer(0, "127.0.0.1", sim->port()));
    EXPECT_EQ(fresh.ErrorCode(), err::AdminNotFound);
    EXPECT_FALSE(fresh.Connected());

    prepareAdministrators();
    cAcServer s;
    EXPECT_TRUE(s.AM_ConnectToServer(0, "127.0.0.1", sim->port()));
    EXPECT_EQ(s.ErrorCode(), 0);

    cAcServer down;
    // Nothing listens on the closed port, so the connect fails with ConnectionFail and the
    // Portuguese description text shown here.
    EXPECT_FALSE(down.AM_ConnectToServer(0, "127.0.0.1", closedPort()));
    EXPECT_EQ(down.ErrorCode(), err::ConnectionFail);
    EXPECT_EQ(down.ErrorDescription(), "20010101 - Cliente - Falha na Ligação (ACAMAPI_ERROR_CONNECTIONFAIL)");
    // the failed connect replaced the stored address: the login loop meets the dead port
    EXPECT_FALSE(down.AM_CheckAdmin("", "", false));
    EXPECT_EQ(down.ErrorCode(), err::ConnectionFail);

    // another answer than the three is not reached
    SimulatorProcess app({"app", "{}", {}, "sa", {}, {}});
    QString why;
    ASSERT_TRUE(app.start(&why)) << why.toStdString();
    cAcServer wrongServer;
    EXPECT_FALSE(wrongServer.AM_ConnectToServer(0, "127.0.0.1", app.port()));
    EXPECT_EQ(wrongServer.ErrorCode(), err::NotSupported);
}

TEST_F(Session, ConnectWhileLoggedInKeepsTheSdkObject) {
    prepareAdministrators();
    auto s = loggedIn();
    acsdk::AccessManager* before = s->AccessManager();
    // While logged in, the connect returns true even toward a closed port and keeps the SDK
    // object, and the next call still goes through the old connection.
    EXPECT_TRUE(s->AM_ConnectToServer(0, "127.0.0.1", closedPort()));
    EXPECT_EQ(s->AccessManager(), before);
    EXPECT_EQ(s->User_CheckUserInDB(kRunAdministratorId), std::optional<bool>(true));
}

TEST_F(Session, FirstLoginSetsTheOptionsThenCreatesTheBuiltInAdministratorsOnce) {
    cAcServer s;
    ASSERT_TRUE(s.AM_ConnectToServer(0, "127.0.0.1", sim->port()));
    // The check fails because the run administrator is not in the store yet.
    EXPECT_FALSE(s.AM_CheckAdmin(kRunAdministratorId, kAdminPassword, true));
    EXPECT_EQ(s.ErrorCode(), err::UserNotFound);
    QJsonObject state = dump();
    // The failed check has already written the ten options, before any user exists.
    EXPECT_EQ(state.value("options").toArray(), (QJsonArray{10, 2, 2, 101, 5, 7, 101, 3, 0, 0}));
    EXPECT_EQ(state.value("users").toArray().size(), 0);

    ASSERT_EQ(s.User_AddUser(kRunAdministratorId, "Administrador Nitgen", kAdminPassword, "", {}, 0, "", "", "", 1, 2),
              std::optional<bool>(true));
    EXPECT_TRUE(s.AM_CheckAdmin(kRunAdministratorId, kAdminPassword, true));
    EXPECT_TRUE(s.Connected());
    EXPECT_EQ(s.ErrorCode(), 0);
    state = dump();
    const QJsonArray users = state.value("users").toArray();
    // This successful check created the built-in administrators, taking the store from the one
    // user just added to 101.
    EXPECT_EQ(users.size(), 101);
    const QJsonObject first = find(users, "id", "9999999000");
    EXPECT_EQ(first.value("name").toString(), "Administrador Nitgen");
    EXPECT_EQ(first.value("privilege").toInt(), 1);
    EXPECT_EQ(first.value("authType").toInt(), 2);
    // The last built-in ID is stored with a password.
    EXPECT_TRUE(find(users, "id", "9999999099").value("hasPassword").toBool());

    // a second first login finds them all and adds none
    cAcServer again;
    ASSERT_TRUE(again.AM_ConnectToServer(0, "127.0.0.1", sim->port()));
    EXPECT_TRUE(again.AM_CheckAdmin(kRunAdministratorId, kAdminPassword, true));
    EXPECT_TRUE(again.Connected());
    EXPECT_EQ(dump().value("users").toArray().size(), 101);
}

TEST_F(Session, LogsInWithTheFirstBuiltInAdministratorTheServerAccepts) {
    prepareAdministrators();
    // the first one is refused (and cannot be read), so the session goes on to the second
    restartWith({"--refuse-user", "9999999000:0x30010017"});
    cAcServer s;
    ASSERT_TRUE(s.AM_ConnectToServer(0, "127.0.0.1", sim->port()));
    EXPECT_TRUE(s.AM_CheckAdmin(kRunAdministratorId, kAdminPassword, true));
    EXPECT_TRUE(s.Connected());
    // Reading the refused user gives no value, and ErrorCode reports DbError.
    EXPECT_EQ(s.User_CheckUserInDB("9999999000"), std::nullopt);
    EXPECT_EQ(s.ErrorCode(), err::DbError);
}

TEST_F(Session, WhenNoBuiltInAdministratorIsAcceptedTheCheckStillAnswersTrue) {
    prepareAdministrators();
    // With a built-in password the server does not accept, every built-in login fails.
    settings::setValue("AcServer/BuiltInAdminPassword", "other-####");
    cAcServer s;
    ASSERT_TRUE(s.AM_ConnectToServer(0, "127.0.0.1", sim->port()));
    // The check still answers true, but the session is not connected and loads no terminals.
    EXPECT_TRUE(s.AM_CheckAdmin(kRunAdministratorId, kAdminPassword, false));
    EXPECT_FALSE(s.Connected());
    EXPECT_EQ(s.Terminais()->Count(), 0);
    EXPECT_EQ(s.ErrorCode(), err::NotLogin) << "the reload was tried and refused";
}

TEST_F(Session, CheckUserInDBAnswersTrueFalseOrNothing) {
    prepareAdministrators();
    // Only user 0000100009 is refused: the run administrator answers true, a user not in the store
    // answers false with NoUser, and the refused one gives no value.
    restartWith({"--refuse-user", "0000100009:0x30010017"});
    auto s = loggedIn();
    EXPECT_EQ(s->User_CheckUserInDB(kRunAdministratorId), std::optional<bool>(true));
    EXPECT_EQ(s->User_CheckUserInDB("0000100001"), std::optional<bool>(false));
    EXPECT_EQ(s->ErrorCode(), err::NoUser);
    EXPECT_EQ(s->User_CheckUserInDB("0000100009"), std::nullopt);
}

TEST_F(Session, ADropInAddUserIsReconnectedOnceAndTheCallRepeated) {
    prepareAdministrators();
    // With AddUser:1 one AddUser is dropped and the session gets through; with AddUser:2 in the
    // next test the repeated call is dropped as well.
    restartWith({"--drop-on", "AddUser:1"});
    auto s = loggedIn();
    const acsdk::AccessManager* before = s->AccessManager();
    // The dropped call is repeated on a fresh connection, which gives the session a new
    // AccessManager.
    EXPECT_EQ(s->User_AddUser("0000100001", "Ana", "", "", {}, 0, "", "", "", 2, 1), std::optional<bool>(true));
    EXPECT_NE(s->AccessManager(), before) << "the call went through a new connection";
    EXPECT_EQ(s->ErrorCode(), 0);
    EXPECT_TRUE(s->Connected());
    EXPECT_EQ(s->User_CheckUserInDB("0000100001"), std::optional<bool>(true));
}

TEST_F(Session, ASecondDropInTheSameAddUserFails) {
    prepareAdministrators();
    restartWith({"--drop-on", "AddUser:2"});
    auto s = loggedIn();
    // After the second drop nothing is repeated again: no value, and ErrorCode reports
    // ConnectionFail.
    EXPECT_EQ(s->User_AddUser("0000100001", "Ana", "", "", {}, 0, "", "", "", 2, 1), std::nullopt);
    EXPECT_EQ(s->ErrorCode(), err::ConnectionFail);
    // the next call reconnects by itself
    EXPECT_EQ(s->User_CheckUserInDB("0000100001"), std::optional<bool>(false));
}

TEST_F(Session, ADropInLoadTerminaisIsReconnectedOnceAndASecondFails) {
    prepareAdministrators();
    {
        // This session enrols terminal 5 and is destroyed before the restart, so only the store
        // carries the terminal on.
        auto s = loggedIn();
        QString name = "Porta", description = "Entrada";
        ASSERT_EQ(s->Terminal_EnrolTerminal(5, name, description), std::optional<bool>(true));
    }
    // the login's own reload is answered; the explicit one is dropped once
    restartWith({"--drop-on", "ListTerminals:1:1"});
    auto s = loggedIn();
    const acsdk::AccessManager* before = s->AccessManager();
    EXPECT_TRUE(s->Terminal_LoadTerminais());
    EXPECT_NE(s->AccessManager(), before) << "the list came through a new connection";
    EXPECT_EQ(s->Terminais()->Count(), 1);

    // Two drops of the explicit reload use up the one reconnect, so the load fails with
    // ConnectionFail.
    restartWith({"--drop-on", "ListTerminals:2:1"});
    auto t = loggedIn();
    EXPECT_FALSE(t->Terminal_LoadTerminais());
    EXPECT_EQ(t->ErrorCode(), err::ConnectionFail);
}

TEST_F(Session, UserNamesCardsAndTemplatesAreSentByTheRules) {
    prepareAdministrators();
    auto s = loggedIn();
    // A 29-character name is kept whole; at 30 characters only its first and last words reach the
    // server, so name30 comes back as "Maria X".
    const QString name29 = "Maria da Conceicao Fernandes "; // 29 characters
    const QString name30 = "Maria da Conceicao Fernandes X";
    // Filling with i % 251 gives a pattern that does not repeat on byte boundaries, so a shifted
    // or cut block would not compare equal.
    QByteArray block(8080, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i % 251);

    // The card parts "1" and "5" become 1 * 16777216 + 5 = 16777221, and the template count 4
    // travels with the block.
    ASSERT_EQ(s->User_AddUser("0000100001", name29, "1234", "", block, 4, "1", "5", "", 2, 3),
              std::optional<bool>(true));
    // A blank password is sent as none, a blank second card part leaves no card, and with a
    // template count of 0 the block is not stored.
    ASSERT_EQ(s->User_AddUser("0000100002", name30, " ", "not converted", block, 0, "1", " ", "", 2, 3),
              std::optional<bool>(true));
    ASSERT_EQ(s->User_AddUser("0000100003", "Rui", "4321", "", {}, 0, "", "", "", 1, 2), std::optional<bool>(true));

    acsdk::UserManager& a = select(*s, "0000100001");
    EXPECT_EQ(a.UserName, name29);
    EXPECT_EQ(a.CardNumber, "16777221");
    EXPECT_EQ(a.TemplateCount, 4);
    EXPECT_EQ(a.FingerData.toByteArray(), block);
    EXPECT_EQ(a.UserKey, "0000100001");
    // Both dates were left empty and come back as 1990-01-01 and 2999-12-31.
    EXPECT_EQ(a.StartDate, QDate(1990, 1, 1));
    EXPECT_EQ(a.EndDate, QDate(2999, 12, 31));
    EXPECT_EQ(a.AuthType, 3);

    acsdk::UserManager& b = select(*s, "0000100002");
    EXPECT_EQ(b.UserName, "Maria X");
    EXPECT_EQ(b.CardNumber, "");
    EXPECT_EQ(b.TemplateCount, 0);
    EXPECT_TRUE(b.FingerData.isNull() || b.FingerData.toByteArray().isEmpty());

    acsdk::UserManager& c = select(*s, "0000100003");
    EXPECT_EQ(c.Privilege, 1);
    EXPECT_EQ(c.TemplateCount, 0);

    const QJsonObject state = dump();
    EXPECT_TRUE(find(state.value("users").toArray(), "id", "0000100001").value("hasPassword").toBool());
    EXPECT_FALSE(find(state.value("users").toArray(), "id", "0000100002").value("hasPassword").toBool())
        << "a blank password is sent as none";

    // the server's refusal reaches ErrorCode and the result has no value
    EXPECT_EQ(s->User_AddUser("0000100004", "Duplicate card", "", "", {}, 0, "1", "5", "", 2, 3), std::nullopt);
    EXPECT_EQ(s->ErrorCode(), err::DuplicateRfid);
    EXPECT_EQ(s->User_AddUser("0000100001", "Again", "", "", {}, 0, "", "", "", 2, 3), std::nullopt);
    EXPECT_EQ(s->ErrorCode(), err::UserExist);
    // Privilege 1 with a blank password is refused with InvalidParam.
    EXPECT_EQ(s->User_AddUser("0000100005", "Sem senha", " ", "", {}, 0, "", "", "", 1, 2), std::nullopt)
        << "the server keeps no administrator without a password";
    EXPECT_EQ(s->ErrorCode(), err::InvalidParam);
}

TEST_F(Session, ATemplateTextIsConvertedOnlyWhenNoBytesCome) {
    prepareAdministrators();
    auto s = loggedIn();
    // A simulated reader, a recording message service and a captured conversion log stay in place
    // for the whole test, so the conversion can be watched and no dialog is shown.
    nbio::ScopedReaderBackend scopedReader(std::make_shared<nbio::SimulatedReader>());
    auto boxes = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scopedBoxes(boxes);
    QStringList steps;
    bio::ScopedConvertFPLog scopedLog([&](const QString& line) { steps << line; });
    const QString text = nbio::generateTemplateText(2, 77);

    // Bytes are given, so the text is ignored; with a count of 0 no template is stored.
    ASSERT_EQ(s->User_AddUser("0000100001", "Ana", "", text, QByteArray(8080, '\0'), 0, "", "", "", 2, 1),
              std::optional<bool>(true));
    EXPECT_TRUE(steps.isEmpty()) << "bytes were given: the text is not converted";
    EXPECT_EQ(select(*s, "0000100001").TemplateCount, 0);

    // No bytes are given, so the text is converted, which gives 4 templates in 8080 bytes with no
    // message shown.
    ASSERT_EQ(s->User_AddUser("0000100002", "Rui", "", text, {}, 0, "", "", "", 2, 1), std::optional<bool>(true));
    EXPECT_FALSE(steps.isEmpty());
    acsdk::UserManager& converted = select(*s, "0000100002");
    EXPECT_EQ(converted.TemplateCount, 4);
    EXPECT_EQ(converted.FingerData.toByteArray().size(), 8080);
    EXPECT_TRUE(boxes->entries().empty());
}

TEST_F(Session, UpdateAndDeleteUsers) {
    prepareAdministrators();
    auto s = loggedIn();
    // Updating a user not in the store gives no value.
    EXPECT_EQ(s->User_UpdateUser("0000100001", "Ana", "", "", {}, 0, "", "", "", 2, 1), std::nullopt);
    ASSERT_EQ(s->User_AddUser("0000100001", "Ana", "", "", {}, 0, "", "", "", 2, 1), std::optional<bool>(true));
    EXPECT_EQ(s->User_UpdateUser("0000100001", "Ana Maria", "", "", {}, 0, "2", "1", "", 2, 1),
              std::optional<bool>(true));
    // Card parts "2" and "1" become 2 * 16777216 + 1 = 33554433.
    EXPECT_EQ(select(*s, "0000100001").CardNumber, "33554433");
    // A privilege of 7 is refused with false rather than no value, and ErrorCode reports
    // InvalidPrivId.
    EXPECT_EQ(s->User_UpdateUser("0000100001", "Ana", "", "", QByteArray(10, 'x'), 0, "", "", "", 7, 1),
              std::optional<bool>(false));
    EXPECT_EQ(s->ErrorCode(), err::InvalidPrivId);
    EXPECT_TRUE(s->User_DeleteUser("0000100001"));
    // A second delete of the same user fails with NoUser.
    EXPECT_FALSE(s->User_DeleteUser("0000100001"));
    EXPECT_EQ(s->ErrorCode(), err::NoUser);
}

TEST_F(Session, TerminalsGetDefaultsMacTextAndTheirUsers) {
    prepareAdministrators();
    auto s = loggedIn();
    QString name, description = "   ";
    // An empty name becomes "Terminal 5", and the three-space description comes back as a single
    // space.
    ASSERT_EQ(s->Terminal_EnrolTerminal(5, name, description), std::optional<bool>(true));
    EXPECT_EQ(name, "Terminal 5");
    EXPECT_EQ(description, " ");
    QString name12 = "Armazem", description12 = "Cais";
    ASSERT_EQ(s->Terminal_EnrolTerminal(12, name12, description12), std::optional<bool>(true));
    ASSERT_TRUE(s->Terminal_LoadTerminais());
    ASSERT_EQ(s->Terminais()->Count(), 2);
    // Cached terminals are keyed by "K" followed by the terminal ID.
    auto t5 = s->Terminais()->Item("K5");
    ASSERT_NE(t5, nullptr);
    EXPECT_EQ(t5->TermName, "Terminal 5");
    EXPECT_EQ(t5->Description, " ");
    EXPECT_EQ(t5->MacAddr, "001A2B3C4D5E");
    EXPECT_EQ(t5->HardwareID, 77);
    EXPECT_EQ(t5->IpAddr, "192.168.1.5");
    EXPECT_EQ(t5->FWVersion, "1");
    // Unseeded terminal 12 gets a generated MAC whose last byte is 12 written in hex.
    EXPECT_EQ(s->Terminais()->Item("K12")->MacAddr, "000B4E00000C");

    QString empty, blank;
    EXPECT_EQ(s->Terminal_UpdateTerminalInfo(12, empty, blank), std::optional<bool>(true));
    EXPECT_EQ(empty, "Terminal 12");
    QString tabbed = "Doca", tab = "\t";
    EXPECT_EQ(s->Terminal_UpdateTerminalInfo(12, tabbed, tab), std::optional<bool>(true));
    EXPECT_EQ(tab, "\t") << "a tab is a description, not a blank one";

    ASSERT_EQ(s->User_AddUser("0000100001", "Ana", "", "", {}, 0, "", "", "", 2, 1), std::optional<bool>(true));
    EXPECT_TRUE(s->User_AddUserToTerminal("0000100001", 5));
    // The run administrator can be put on a terminal too; an ID not in the store is refused.
    EXPECT_TRUE(s->User_AddUserToTerminal(kRunAdministratorId, 5));
    EXPECT_FALSE(s->User_AddUserToTerminal("0000100099", 5));
    EXPECT_TRUE(s->User_CheckUserInTerminal("0000100001", 5));
    EXPECT_FALSE(s->User_CheckUserInTerminal("000010000", 5)) << "IDs compare whole";
    EXPECT_FALSE(s->User_CheckUserInTerminal("0000100001", 12));

    auto list = s->Terminal_GetTerminalUserList(5);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    // The list is indexed from 1; Afecta holds each user's privilege as text, 2 for Ana and 1 for
    // the administrator.
    EXPECT_EQ(list->Item(1)->Codigo, "0000100001");
    EXPECT_EQ(list->Item(1)->Afecta, "2");
    EXPECT_EQ(list->Item(2)->Afecta, "1");
    auto none = s->Terminal_GetTerminalUserList(12);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Count(), 0);
    // An enrolled terminal with no users gives an empty list; terminal 99, never enrolled, gives
    // no list at all.
    EXPECT_EQ(s->Terminal_GetTerminalUserList(99), nullptr);

    EXPECT_EQ(s->Terminal_SyncronizeTerminal(5), std::optional<bool>(true));
    EXPECT_TRUE(s->User_RemoveTerminalUser("0000100001", 5));
    EXPECT_TRUE(s->Terminal_DeleteAllUsersInTerminal(5));
    EXPECT_EQ(s->Terminal_GetTerminalUserList(5)->Count(), 0);
    EXPECT_TRUE(s->Terminal_ResetNotice(5));
    EXPECT_FALSE(s->Terminal_ResetNotice(99));
    EXPECT_TRUE(s->Terminal_DeleteTerminal(12));
    EXPECT_FALSE(s->Terminal_DeleteTerminal(12));
    // Deleting terminal 12 a second time fails with NodeNotRegistered.
    EXPECT_EQ(s->ErrorCode(), err::NodeNotRegistered);
}

TEST_F(Session, FirmwareGoesOnlyToCachedTerminals) {
    prepareAdministrators();
    auto s = loggedIn();
    QString name = "Porta", description = " ";
    ASSERT_EQ(s->Terminal_EnrolTerminal(5, name, description), std::optional<bool>(true));
    QTemporaryDir dir;
    QFile fw(dir.filePath("fw.bin"));
    ASSERT_TRUE(fw.open(QIODevice::WriteOnly));
    fw.write("firmware image");
    fw.close();

    // The firmware update looks up the terminal in the local cache first; before any load the
    // cache is empty, so the call fails without asking the server.
    EXPECT_FALSE(s->Terminal_UpdateFirmware(5, fw.fileName())) << "not in the cache yet";
    EXPECT_EQ(s->ErrorCode(), 0) << "and the server was not called";
    ASSERT_TRUE(s->Terminal_LoadTerminais());
    EXPECT_TRUE(s->Terminal_UpdateFirmware(5, fw.fileName()));
    // A path to a missing file fails with InvalidFwPath.
    EXPECT_FALSE(s->Terminal_UpdateFirmware(5, dir.filePath("missing.bin")));
    EXPECT_EQ(s->ErrorCode(), err::InvalidFwPath);
    ASSERT_TRUE(s->Terminal_LoadTerminais());
    // After an accepted firmware update, the reloaded terminal shows minor version "1".
    EXPECT_EQ(s->Terminais()->Item("K5")->FWMinorVersion, "1");
    // Empty logo, notice and image data are all turned down.
    EXPECT_FALSE(s->Terminal_UpdateLogo(5, {}));
    EXPECT_FALSE(s->Terminal_UpdateNotice(5, {}, 10));
    EXPECT_EQ(s->User_UpdateUserImage(kRunAdministratorId, {}), std::nullopt);
}

TEST_F(Session, AUserSurvivesARestartOnItsTerminals) {
    prepareAdministrators();
    {
        auto s = loggedIn();
        for (qint32 id : {3, 7}) {
            QString name = QString("T%1").arg(id), description = " ";
            ASSERT_EQ(s->Terminal_EnrolTerminal(id, name, description), std::optional<bool>(true));
        }
        ASSERT_EQ(
            s->User_AddUser("1000200007", "Joaquim Pedro", "4321", "", QByteArray(8080, 'f'), 2, "1", "5", "", 2, 1),
            std::optional<bool>(true));
        EXPECT_TRUE(s->User_AddUserToTerminal("1000200007", 3));
        EXPECT_TRUE(s->User_AddUserToTerminal("1000200007", 7));
        // Disconnects before the restart so the server ends with no session open.
        s->AM_Disconnect();
    }
    restartWith({});
    const QJsonObject state = dump();
    const QJsonObject user = find(state.value("users").toArray(), "id", "1000200007");
    EXPECT_EQ(user.value("name").toString(), "Joaquim Pedro");
    // Card parts "1" and "5" were stored as 16777221, and the restart kept the card, the two
    // templates and all 8080 of their bytes.
    EXPECT_EQ(user.value("cardNumber").toString(), "16777221");
    EXPECT_EQ(user.value("templateCount").toInt(), 2);
    EXPECT_EQ(user.value("templateBytes").toInt(), 8080);
    for (int id : {3, 7})
        EXPECT_EQ(find(state.value("terminals").toArray(), "id", id).value("users").toArray(), QJsonArray{"1000200007"})
            << id;

    auto s = loggedIn();
    EXPECT_EQ(s->User_CheckUserInDB("1000200007"), std::optional<bool>(true));
    EXPECT_TRUE(s->User_CheckUserInTerminal("1000200007", 7));
}
