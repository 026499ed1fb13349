// The service's SDK objects against a real acserver-sim in service mode on a
// temporary embedded site.
#include "platform/acsdk/AccessManager.h"
#include "platform/acsdk/ErrorCodes.h"
#include "platform/core/Variant.h"
#include "support/SimulatorProcess.h"
#include "support/TempSite.h"
#include <gtest/gtest.h>

using namespace acsdk;
using testsupport::SimulatorProcess;

namespace {

// Sets every field of the shared UserManager, so nothing from an earlier select or failed add
// leaks into the next request; the dates span a wide range, UserKey repeats the ID, and a null
// FingerData goes with TemplateCount 0.
void fill(UserManager& um, const QString& id, qint32 privilege, const QString& password = {}) {
    um.UserID = id;
    um.UserName = "User " + id;
    um.UserFlagA = 0;
    um.UserTextA.clear();
    um.Privilege = privilege;
    um.AuthType = 2;
    um.StartDate = QDate(1990, 1, 1);
    um.EndDate = QDate(2999, 12, 31);
    um.CardNumber.clear();
    um.UserFlagB = 0;
    um.TemplateCount = 0;
    um.UserKey = id;
    um.UserTextB.clear();
    um.Password = password;
    um.FingerData = var::null();
}

class ServiceMode : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            // TempSite throws when no site can be made; FAIL then ends SetUp, and gtest skips the
            // test body after a fatal failure there.
            site = std::make_unique<testsupport::TempSite>();
        } catch (const std::exception& e) {
            FAIL() << "no site: " << e.what();
        }
        SimulatorProcess::Options o;
        o.mode = "service";
        o.sqlServer = site->server();
        o.sqlPassword = site->saPassword();
        // Terminal 5 comes with its own MAC, hardware ID and IP; the log has three entries, the
        // third on terminal 7.
        o.seedJson = R"({"terminals": [{"id": 5, "mac": "001A2B3C4D5E", "hardwareId": 77, "ip": "192.168.1.5"}],
                         "authLog": [
                           {"time": "2026-12-01T08:00:00", "user": "0000100001", "terminal": 5, "type": 0, "functionKey": 1},
                           {"time": "2026-12-02T09:30:00", "user": "0000100002", "terminal": 5, "type": 1, "functionKey": 0},
                           {"time": "2026-12-03T10:00:00", "user": "0000100001", "terminal": 7, "type": 0, "functionKey": 2}]})";
        sim = std::make_unique<SimulatorProcess>(o);
        QString why;
        ASSERT_TRUE(sim->start(&why)) << why.toStdString();
    }

    // A connection logged in as the administrator 9999999999 (created when missing).
    std::unique_ptr<AccessManager> admin() {
        auto am = std::make_unique<AccessManager>();
        am->Connect(0, "127.0.0.1", sim->port());
        // A service with no administrator answers Connect with AdminNotFound and then accepts
        // AddUser without a login, so the first call here creates the administrator.
        if (am->LastError() == err::AdminNotFound) {
            fill(*am->UserManager(), "9999999999", 1, "adm1n");
            am->UserManager()->AddUser();
            EXPECT_EQ(am->UserManager()->LastError(), 0);
        }
        // Reached in both cases, so every caller gets a logged-in connection.
        am->LoginAdmin("9999999999", "adm1n", 2);
        EXPECT_EQ(am->LastError(), 0);
        return am;
    }

    std::unique_ptr<testsupport::TempSite> site;
    std::unique_ptr<SimulatorProcess> sim;
};

} // namespace

TEST_F(ServiceMode, AFreshServiceHasNoAdministratorAndLetsTheFirstBeCreatedWithoutALogin) {
    AccessManager am;
    am.Connect(0, "127.0.0.1", sim->port());
    EXPECT_EQ(am.LastError(), err::AdminNotFound);
    // Served without a login while no administrator exists.
    am.UserManager()->SelectUser("9999999999");
    EXPECT_EQ(am.UserManager()->LastError(), err::NoUser); // answered, not refused
    fill(*am.UserManager(), "9999999999", 1, "adm1n");
    am.UserManager()->AddUser();
    ASSERT_EQ(am.UserManager()->LastError(), 0);

    // from now on a login is required, and checked
    AccessManager second;
    // Once the administrator exists, Connect succeeds but data calls need a login.
    second.Connect(0, "127.0.0.1", sim->port());
    EXPECT_EQ(second.LastError(), 0);
    second.UserManager()->SelectUser("9999999999");
    EXPECT_EQ(second.UserManager()->LastError(), err::NotLogin);
    second.LoginAdmin("9999999999", "wrong", 2);
    EXPECT_EQ(second.LastError(), err::AuthFail);
    // An unknown ID gives UserNotFound rather than AuthFail.
    second.LoginAdmin("0000000001", "adm1n", 2);
    EXPECT_EQ(second.LastError(), err::UserNotFound);
    second.LoginAdmin("9999999999", "adm1n", 2);
    EXPECT_EQ(second.LastError(), 0);
    second.UserManager()->SelectUser("9999999999");
    EXPECT_EQ(second.UserManager()->LastError(), 0);
    EXPECT_EQ(second.UserManager()->Privilege, 1);
    EXPECT_TRUE(second.UserManager()->Password.isEmpty()); // never read back
}

TEST_F(ServiceMode, AUserWhoIsNotAnAdministratorCannotLogIn) {
    auto am = admin();
    fill(*am->UserManager(), "0000100001", 2, "pin");
    am->UserManager()->AddUser();
    ASSERT_EQ(am->UserManager()->LastError(), 0);
    AccessManager other;
    other.Connect(0, "127.0.0.1", sim->port());
    other.LoginAdmin("0000100001", "pin", 2);
    // The user exists and the password matches, but privilege 2 gives UserNotAdmin.
    EXPECT_EQ(other.LastError(), err::UserNotAdmin);
}

TEST_F(ServiceMode, EachUserFailureHasItsOwnCode) {
    auto am = admin();
    auto um = am->UserManager();
    fill(*um, "0000100001", 2);
    // A card number that the cases below reuse for another user.
    um->CardNumber = "16777221";
    um->AddUser();
    ASSERT_EQ(um->LastError(), 0);

    struct Case {
        const char* name;
        std::function<void(UserManager&)> change;
        qint32 code;
    };
    // Each case starts from the base record refilled at the top of the loop and breaks a single
    // rule, checked against its own code.
    const std::vector<Case> cases{
        {"same ID", [](UserManager&) {}, err::UserExist},
        {"card of another user",
         [](UserManager& u) {
             // Another user with the base user's card: card numbers must be unique.
             u.UserID = "0000100002";
             u.CardNumber = "16777221";
         },
         err::DuplicateRfid},
        {"card not a number",
         [](UserManager& u) {
             // A letter in a card number is refused.
             u.UserID = "0000100002";
             u.CardNumber = "12a";
         },
         err::InvalidParam},
        {"card of Arabic-Indic digits",
         [](UserManager& u) {
             // Only ASCII digits count: these are digits to Unicode but not to the service.
             u.UserID = "0000100002";
             u.CardNumber = QStringLiteral("\u0661\u0662\u0663");
         },
         err::InvalidParam},
        {"card of full-width digits",
         [](UserManager& u) {
             u.UserID = "0000100002";
             u.CardNumber = QStringLiteral("\uFF11\uFF12");
         },
         err::InvalidParam},
        {"administrator without a password",
         [](UserManager& u) {
             // Privilege 1 needs a password, and fill left it empty.
             u.UserID = "0000100002";
             u.CardNumber.clear();
             u.Privilege = 1;
         },
         err::InvalidParam},
        {"templates without data",
         [](UserManager& u) {
             // TemplateCount 2 while FingerData stays null: count and data must agree both ways.
             u.UserID = "0000100002";
             u.CardNumber.clear();
             u.TemplateCount = 2;
         },
         err::InvalidTemplateCount},
        {"data without count",
         [](UserManager& u) {
             // Data without a count is refused the same way.
             u.UserID = "0000100002";
             u.CardNumber.clear();
             u.FingerData = QByteArray(8080, 'x');
         },
         err::InvalidTemplateCount},
        {"too many templates",
         [](UserManager& u) {
             // Data is present, but 21 templates exceed what the service allows.
             u.UserID = "0000100002";
             u.CardNumber.clear();
             u.FingerData = QByteArray(8080, 'x');
             u.TemplateCount = 21;
         },
         err::InvalidTemplateCount},
        {"empty ID",
         [](UserManager& u) {
             // The empty ID and the next case's 21 characters are both refused, while the
             // ten-character IDs used elsewhere are accepted.
             u.UserID = "";
             u.CardNumber.clear();
         },
         err::InvalidUserIdLenServer},
        {"ID of 21 characters",
         [](UserManager& u) {
             u.UserID = QString(21, '1');
             u.CardNumber.clear();
         },
         err::InvalidUserIdLenServer},
        {"name of 30 characters",
         [](UserManager& u) {
             u.UserID = "0000100002";
             u.CardNumber.clear();
             // A name of 30 characters is refused.
             u.UserName = QString(30, 'n');
         },
         err::InvalidParam},
        {"privilege 3",
         [](UserManager& u) {
             u.UserID = "0000100002";
             u.CardNumber.clear();
             // Privileges 1 and 2 are accepted elsewhere; 3 is refused.
             u.Privilege = 3;
         },
         err::InvalidPrivId},
        {"end before start",
         [](UserManager& u) {
             u.UserID = "0000100002";
             u.CardNumber.clear();
             // An end date before the start date that fill set.
             u.EndDate = QDate(1980, 1, 1);
         },
         err::RegistDate},
    };
    for (const Case& c : cases) {
        // Refilled each time, so no earlier case's change stays.
        fill(*um, "0000100001", 2);
        um->CardNumber = "16777221";
        c.change(*um);
        um->AddUser();
        EXPECT_EQ(um->LastError(), c.code) << c.name;
    }
    // None of the refused adds stored 0000100002, so select, update and delete all find no user.
    um->SelectUser("0000100002");
    EXPECT_EQ(um->LastError(), err::NoUser) << "no refused record was kept";
    um->UpdateUser("0000100002");
    EXPECT_EQ(um->LastError(), err::NoUser);
    um->DeleteUser("0000100002", true);
    EXPECT_EQ(um->LastError(), err::NoUser);
}

TEST_F(ServiceMode, SendingSelectedFieldsBackKeepsThePassword) {
    auto am = admin();
    auto um = am->UserManager();
    fill(*um, "0000100001", 2, "pin");
    um->AddUser();
    ASSERT_EQ(um->LastError(), 0);
    // Each user is updated after a select that returned no password; the stored password must
    // survive, for the administrator and the plain user alike.
    for (const char* id : {"9999999999", "0000100001"}) {
        um->SelectUser(id);
        ASSERT_EQ(um->LastError(), 0) << id;
        ASSERT_TRUE(um->Password.isEmpty()) << "the password is never read back";
        um->UserName = "Renamed";
        um->UpdateUser(id);
        EXPECT_EQ(um->LastError(), 0) << id;
    }
    AccessManager other;
    other.Connect(0, "127.0.0.1", sim->port());
    other.LoginAdmin("9999999999", "", 2);
    EXPECT_EQ(other.LastError(), err::AuthFail) << "an empty password must not open the administrator";
    other.LoginAdmin("9999999999", "adm1n", 2);
    EXPECT_EQ(other.LastError(), 0);

    // the user that kept "pin" may become an administrator with it
    um->SelectUser("0000100001");
    // The promotion succeeds because a password is stored, unlike in the test below.
    um->Privilege = 1;
    um->UpdateUser("0000100001");
    ASSERT_EQ(um->LastError(), 0);
    AccessManager promoted;
    promoted.Connect(0, "127.0.0.1", sim->port());
    promoted.LoginAdmin("0000100001", "pin", 2);
    EXPECT_EQ(promoted.LastError(), 0);
}

TEST_F(ServiceMode, APasswordSentOnUpdateReplacesTheStoredOne) {
    auto am = admin();
    auto um = am->UserManager();
    um->SelectUser("9999999999");
    ASSERT_EQ(um->LastError(), 0);
    // A non-empty password on update replaces the stored one, so the old one fails afterwards.
    um->Password = "n0vo";
    um->UpdateUser("9999999999");
    ASSERT_EQ(um->LastError(), 0);
    AccessManager other;
    other.Connect(0, "127.0.0.1", sim->port());
    other.LoginAdmin("9999999999", "adm1n", 2);
    EXPECT_EQ(other.LastError(), err::AuthFail);
    other.LoginAdmin("9999999999", "n0vo", 2);
    EXPECT_EQ(other.LastError(), 0);
}

TEST_F(ServiceMode, AUserWithoutAPasswordCannotBecomeAnAdministrator) {
    auto am = admin();
    auto um = am->UserManager();
    fill(*um, "0000100001", 2);
    um->AddUser();
    ASSERT_EQ(um->LastError(), 0);
    um->SelectUser("0000100001");
    um->Privilege = 1;
    // A user stored without a password cannot be given privilege 1.
    um->UpdateUser("0000100001");
    EXPECT_EQ(um->LastError(), err::InvalidParam);
    um->SelectUser("0000100001");
    EXPECT_EQ(um->Privilege, 2) << "the refused change was not kept";
}

TEST_F(ServiceMode, ATemplateBlockTravelsWhole) {
    auto am = admin();
    auto um = am->UserManager();
    QByteArray block(8080, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 31) ^ (i >> 8));
    fill(*um, "1000200007", 2, "1234");
    um->FingerData = block;
    um->TemplateCount = 4;
    um->AddUser();
    ASSERT_EQ(um->LastError(), 0);
    // Refilling with another ID clears the fields, so what follows can only come from the service.
    fill(*um, "other", 2);
    um->SelectUser("1000200007");
    ASSERT_EQ(um->LastError(), 0);
    EXPECT_EQ(um->TemplateCount, 4);
    EXPECT_EQ(um->FingerData.toByteArray(), block);
    EXPECT_EQ(um->StartDate, QDate(1990, 1, 1));
    EXPECT_EQ(um->EndDate, QDate(2999, 12, 31));
}

TEST_F(ServiceMode, TerminalsTakeTheirHardwareFromTheSeedOrFromTheirID) {
    auto am = admin();
    auto tm = am->TerminalManager();
    // Terminal 5 is in the seed and terminal 300 is not, so their hardware comes from different
    // sources.
    for (qint32 id : {5, 300}) {
        tm->TerminalID = id;
        tm->TerminalName = QString("T%1").arg(id);
        tm->TerminalDescription = " ";
        tm->EnrolFlag = 1;
        tm->Enrol();
        ASSERT_EQ(tm->LastError(), 0) << id;
    }
    tm->Refresh();
    ASSERT_EQ(tm->LastError(), 0);
    ASSERT_EQ(tm->items().size(), 2u);
    // Refresh lists terminal 5 first, with the seed's IP and hardware ID.
    EXPECT_EQ(tm->items()[0].IPAddress, "192.168.1.5");
    EXPECT_EQ(tm->items()[0].HardwareID, 77);
    tm->SelectTerminal(5);
    EXPECT_EQ(tm->MACAddress(), QByteArray::fromHex("001A2B3C4D5E"));
    EXPECT_EQ(tm->SelectedHardwareID(), 77);
    tm->SelectTerminal(300);
    // With no seed entry the MAC derives from the ID: 300 is 0x12C, which fills the last three
    // bytes after 000B4E.
    EXPECT_EQ(tm->MACAddress(), QByteArray::fromHex("000B4E00012C"));
    tm->SelectTerminal(6);
    EXPECT_EQ(tm->LastError(), err::NodeNotRegistered);
    EXPECT_TRUE(tm->MACAddress().isEmpty()) << "a failed selection keeps no earlier terminal's address";

    tm->TerminalID = 0;
    // ID 0 is refused, with the name from the last enrolment still set.
    tm->Enrol();
    EXPECT_EQ(tm->LastError(), err::InvalidNodeId);

    // the highest ID: its hardware ID is 0x1000 + ID taken as a 32-bit number
    tm->TerminalID = 2147483647;
    tm->TerminalName = "Last";
    tm->Enrol();
    ASSERT_EQ(tm->LastError(), 0);
    tm->SelectTerminal(2147483647);
    ASSERT_EQ(tm->LastError(), 0);
    // 0x1000 + 0x7FFFFFFF is 0x80000FFF, which wraps to a negative qint32.
    EXPECT_EQ(tm->SelectedHardwareID(), qint32(0x80000FFFu));
    // The last three bytes carry the ID's low 24 bits, here FFFFFF.
    EXPECT_EQ(tm->MACAddress(), QByteArray::fromHex("000B4EFFFFFF"));
}

TEST_F(ServiceMode, TerminalUsersAreKeptInOrderAndClearedByKind) {
    auto am = admin();
    auto tm = am->TerminalManager();
    tm->TerminalID = 5;
    tm->TerminalName = "Porta";
    tm->Enrol();
    auto um = am->UserManager();
    // Added out of sorted order, so the order read back below shows that insertion order is kept.
    for (const char* id : {"0000100003", "0000100001", "0000100002"}) {
        fill(*um, id, 2);
        um->AddUser();
        ASSERT_EQ(um->LastError(), 0);
    }
    auto tum = am->TerminalUserManager();
    // The third argument is the kind that ClearTerminalUsers takes: two users are added with 2,
    // one with 1.
    tum->AddTerminalUser(5, "0000100003", 2, true);
    tum->AddTerminalUser(5, "0000100001", 2, true);
    tum->AddTerminalUser(5, "0000100002", 1, true);
    tum->AddTerminalUser(5, "0000100001", 2, true); // already there: no second place
    EXPECT_EQ(tum->LastError(), 0);
    // An unknown user gives NoUser; terminal 6, never enrolled, gives NodeNotRegistered.
    tum->AddTerminalUser(5, "0000199999", 2, true);
    EXPECT_EQ(tum->LastError(), err::NoUser);
    tum->AddTerminalUser(6, "0000100001", 2, true);
    EXPECT_EQ(tum->LastError(), err::NodeNotRegistered);

    // Reloads from the service on each call, so every check sees the stored list.
    auto ids = [&] {
        tum->LoadTerminalUsers(5);
        QStringList list;
        for (const TerminalUserItem& i : *tum)
            list << i.UserID;
        return list;
    };
    EXPECT_EQ(ids(), (QStringList{"0000100003", "0000100001", "0000100002"}));

    // Terminal 5 still has users, so this delete is refused with NodeUserNotEmpty.
    tm->DeleteTerminal(5, false);
    EXPECT_EQ(tm->LastError(), err::NodeUserNotEmpty);
    // Clears only the users added with kind 2, leaving 0000100002.
    tum->ClearTerminalUsers(5, 2);
    EXPECT_EQ(ids(), QStringList{"0000100002"});
    tum->RemoveTerminalUser(5, "0000100002");
    EXPECT_EQ(tum->LastError(), 0);
    // A user already removed gives NoUser.
    tum->RemoveTerminalUser(5, "0000100002");
    EXPECT_EQ(tum->LastError(), err::NoUser);
    EXPECT_TRUE(ids().isEmpty());
}

TEST_F(ServiceMode, SynchronizePushesStatusEventsBeforeItsReply) {
    auto am = admin();
    auto tm = am->TerminalManager();
    tm->TerminalID = 5;
    tm->TerminalName = "Porta";
    tm->Enrol();
    fill(*am->UserManager(), "0000100001", 2);
    am->UserManager()->AddUser();
    am->TerminalUserManager()->AddTerminalUser(5, "0000100001", 2, true);

    struct Seen {
        qint32 terminal, status, done, total;
    };
    std::vector<Seen> seen;
    // Records each status event; the fifth argument is not checked.
    am->objTerminalEvent().OnTerminalSyncStatus = [&](qint32 t, qint32 s, qint32 d, qint32 n, qint32) {
        seen.push_back({t, s, d, n});
    };
    // Both events are already in seen when Synchronize returns: status 1 first, then status 2 with
    // one of one done for terminal 5's single user.
    tm->Synchronize(5, 0, 0, true, 0);
    ASSERT_EQ(tm->LastError(), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].status, 1);
    EXPECT_EQ(seen[1].terminal, 5);
    EXPECT_EQ(seen[1].status, 2);
    EXPECT_EQ(seen[1].done, 1);
    EXPECT_EQ(seen[1].total, 1);
    // Terminal 6 was never enrolled.
    tm->Synchronize(6, 0, 0, true, 0);
    EXPECT_EQ(tm->LastError(), err::NodeNotRegistered);
}

TEST_F(ServiceMode, OptionsAreWrittenAndReadBack) {
    auto am = admin();
    const qint32 values[10] = {10, 2, 2, 101, 5, 7, 101, 3, 0, 0};
    // Option n takes values[n - 1], numbering the options 1 to 10.
    for (int n = 1; n <= 10; ++n)
        am->setServerOption(n, values[n - 1]);
    am->WriteOptions();
    ASSERT_EQ(am->LastError(), 0);
    // A second connection reads them back, so the values came from the service and not from the
    // first object.
    AccessManager other;
    other.Connect(0, "127.0.0.1", sim->port());
    other.LoginAdmin("9999999999", "adm1n", 2);
    other.ReadOptions();
    ASSERT_EQ(other.LastError(), 0);
    EXPECT_EQ(other.ServerOption1(), 10);
    EXPECT_EQ(other.ServerOption4(), 101);
    EXPECT_EQ(other.ServerOption8(), 3);
    EXPECT_EQ(other.ServerOption10(), 0);
}

TEST_F(ServiceMode, DumpShowsUsersWithoutSecrets) {
    auto am = admin();
    fill(*am->UserManager(), "0000100001", 2, "my-pin-1234");
    am->UserManager()->FingerData = QByteArray(8080, 'z');
    am->UserManager()->TemplateCount = 2;
    am->UserManager()->AddUser();
    ASSERT_EQ(am->UserManager()->LastError(), 0);
    // dump reads the simulator's store directly with its store arguments and environment; the
    // checks require the user and a password flag but no password, no pbkdf2 marker and no run of
    // template bytes.
    const auto dump = SimulatorProcess::run(QStringList{"dump"} + sim->storeArgs(), sim->storeEnv());
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    EXPECT_TRUE(dump.out.contains("\"0000100001\""));
    EXPECT_TRUE(dump.out.contains("\"hasPassword\": true"));
    EXPECT_FALSE(dump.out.contains("my-pin-1234"));
    EXPECT_FALSE(dump.out.contains("pbkdf2"));
    EXPECT_FALSE(dump.out.contains("zzzz"));
}

TEST_F(ServiceMode, ProbeLogsInAndListsTheTerminalsWithTheirUsers) {
    {
        auto am = admin();
        auto tm = am->TerminalManager();
        tm->TerminalID = 5;
        tm->TerminalName = "Porta";
        tm->TerminalDescription = "Entrada";
        tm->Enrol();
        ASSERT_EQ(tm->LastError(), 0);
        am->TerminalUserManager()->AddTerminalUser(5, "9999999999", 2, true);
    }
    // The probe logs in as the administrator with the password from the environment and lists each
    // terminal with its users.
    const QStringList args{"probe",   "--mode",    "service", "--port", QString::number(sim->port()),
                           "--admin", "9999999999"};
    const auto good = SimulatorProcess::run(args, {"ACSERVER_ADMIN_PASSWORD=adm1n"});
    EXPECT_EQ(good.exitCode, 0) << good.out.toStdString();
    EXPECT_TRUE(good.out.contains("5 Porta (Entrada): 1 users 9999999999")) << good.out.toStdString();
    const auto refused = SimulatorProcess::run(args, {"ACSERVER_ADMIN_PASSWORD=wrong"});
    // A wrong password makes the probe exit with 1 and name the failed LoginAdmin.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.contains("LoginAdmin failed: 30010203 - User - Autenticação Falhada"))
        << refused.out.toStdString();
}

TEST_F(ServiceMode, TheAuthenticationLogIsFilteredByDateUserAndLimit) {
    auto am = admin();
    auto log = am->LogManager();
    // Sets every filter field before each LoadLog and returns the LogIndex of each loaded entry in
    // order.
    auto load = [&](QDateTime from, QDateTime to, bool byUser, const QString& user, qint32 limit) {
        log->FromDate = from;
        log->ToDate = to;
        log->FilterByUser = byUser ? 1 : 0;
        log->FilterUserID = user;
        log->LogFlag = 1;
        log->LogLimit = limit;
        log->LoadLog();
        EXPECT_EQ(log->LastError(), 0);
        QStringList indexes;
        for (const LogItem& i : *log)
            indexes << i.LogIndex;
        return indexes;
    };
    // A default QDateTime sets no bound.
    const QDateTime any;
    EXPECT_EQ(load(any, any, false, "", 30000), (QStringList{"1", "2", "3"}));
    // From midnight of the second entry's day: the first entry drops out.
    EXPECT_EQ(load(QDateTime(QDate(2026, 12, 2), QTime(0, 0)), any, false, "", 30000), (QStringList{"2", "3"}));
    // The upper bound equals the second entry's time and still includes it.
    EXPECT_EQ(load(any, QDateTime(QDate(2026, 12, 2), QTime(9, 30)), false, "", 30000), (QStringList{"1", "2"}));
    // The user filter keeps the first and third entries, the third even though terminal 7 was
    // never enrolled.
    EXPECT_EQ(load(any, any, true, "0000100001", 30000), (QStringList{"1", "3"}));
    EXPECT_EQ(load(any, any, false, "0000100002", 30000), (QStringList{"1", "2", "3"}))
        << "the user filters only when asked";
    // A limit of 2 keeps the first two entries.
    EXPECT_EQ(load(any, any, false, "", 2), (QStringList{"1", "2"}));
    // The single entry of 0000100002 carries every field of the second seed entry.
    load(any, any, true, "0000100002", 30000);
    ASSERT_EQ(log->items().size(), 1u);
    const LogItem& item = log->items().front();
    EXPECT_EQ(item.EventTime, QDateTime(QDate(2026, 12, 2), QTime(9, 30)));
    EXPECT_EQ(item.UserID, "0000100002");
    EXPECT_EQ(item.TerminalID, 5);
    EXPECT_EQ(item.LogType, 1);
    EXPECT_EQ(item.FunctionKey, 0);
}
