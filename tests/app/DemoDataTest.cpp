// Demo and benchmark site contents, checked the way the run reads them: its own statements
// on a populated temporary site, the fingerprint library's import, and the simulator's seed.
#include "app/DemoData.h"
#include "crypto/StoredPassword.h"
#include "platform/acsdk/AppAcServerLink.h"
#include "platform/ado/Error.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include "platform/nbio/Errors.h"
#include "platform/nbio/NBioBSP.h"
#include "support/SimulatorProcess.h"
#include "support/TempSite.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using demo::DatabaseKind;
using demo::SiteLayout;

namespace {

// Passwords and pins are compared with EXPECT_TRUE so that a failure never prints them.
const QString kAdminPassword = QStringLiteral("Adm'in-Pass#7");
// The access-server port written into the configuration rows. Only the simulator test builds a
// layout with a different port: the simulator's own.
constexpr quint16 kPort = 7331;

// Shorthand that turns a QString into text for gtest failure messages.
std::string s(const QString& text) { return text.toStdString(); }

// The run's discovery query, payroll text (two blanks before "from") or time-attendance text.
QString configQuery(bool payroll) {
    // Has to match the run's statement exactly, including the aliases NacAdminRF1 and NacAdminRF2.
    // The IsNull wrappers make a NULL column read as an empty string or 0, never as NULL.
    const QString head = "Select IsNull(IpAddr,'') as IpAddr, IsNull(Port,0) as Port, IsNull(NacAdminPwd,'') as "
                         "NacAdminPwd, IsNull(NacAdminTipoAut,0) as NacAdminTipoAut , IsNull(NacAdminRf1,'') as "
                         "NacAdminRF1, IsNull(NacAdminRf2,'') as NacAdminRF2";
    // Payroll databases keep their configuration in RP_Configura, and time-attendance databases
    // keep it in Configura.
    return payroll ? head + "  from RP_Configura" : head + " from Configura";
}

// The run's per-user statement for a user ID; the database it runs in goes to database.
QString employeeQuery(const QString& userId, QString& database) {
    // A user ID is read by position. The first character picks the kind, the next four give the
    // database number, and the last five give the employee code. For example, "1000200017" runs
    // "Select * from Empregados Where Codigo='00017' " in ArdunPonto0002.
    const QString code = userId.right(5);
    // A leading '0' means a payroll database, where the employee's name is joined from Empregados
    // to rp_empRelPonto by the code.
    if (userId.startsWith(u'0')) {
        database = "Vantiro" + userId.mid(1, 4);
        return "Select Empregados.Nome, rp_empRelPonto.* from Empregados Inner Join rp_empRelPonto on "
               "rp_emprelponto.empregado = empregados.codigo Where empregados.Codigo='" +
               code + "' ";
    }
    database = "ArdunPonto" + userId.mid(1, 4);
    return "Select * from Empregados Where Codigo='" + code + "' ";
}

// Reads a field as text, turning NULL into a null QString so that it can be compared with the
// layout's strings.
QString text(const ado::RecordsetPtr& rs, const QString& field) {
    const QVariant v = rs->value(field);
    return var::isNull(v) ? QString() : v.toString();
}

// Imports the template text into a fresh NBioBSP and returns the extraction's error code.
// nbio::err::None means the template was accepted.
int importError(const QString& templateText) {
    nbio::NBioBSP bsp;
    bsp.FPData().ImportFIRText(templateText);
    return bsp.Extraction().ErrorCode();
}

// A JSON parse error is recorded as a test failure. The document's object is still returned, so
// the test carries on with an empty object rather than stopping.
QJsonObject parseSeed(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << s(error.errorString());
    return doc.object();
}

// Every user ID of the seed once, in the order first met, with how many terminals list it.
std::vector<std::pair<QString, int>> seedUsers(const QJsonObject& seed) {
    // Uses a linear search so that users keep the order in which they first appear. For example,
    // terminals [A, B] and [B] give A:1 and B:2. An ID listed twice on the same terminal is also
    // counted twice.
    std::vector<std::pair<QString, int>> users;
    for (const QJsonValue& t : seed["terminals"].toArray())
        for (const QJsonValue& u : t["users"].toArray()) {
            auto it = std::find_if(users.begin(), users.end(), [&](const auto& p) { return p.first == u.toString(); });
            if (it == users.end())
                users.emplace_back(u.toString(), 1);
            else
                ++it->second;
        }
    return users;
}

// Populates a fresh temporary site with the demo layout before each test. The layout is built from
// kPort and kAdminPassword when the fixture is constructed, before SetUp runs.
class DemoDataSite : public testing::Test {
protected:
    void SetUp() override { demo::populate(site.connect(), layout); }

    testsupport::TempSite site;
    SiteLayout layout = demo::demoLayout(kPort, kAdminPassword);
};

} // namespace

TEST_F(DemoDataSite, ConfigurationRowsGiveTheRunTheAccessServerAndItsAdministrator) {
    const demo::SourceDatabase& admin = layout.databases.front();
    // The run reads one database of each kind. For each, the configuration statement has to return
    // exactly one row, holding the loopback address, kPort, the enciphered administrator password
    // and the administrator's authentication type and cards.
    for (const auto& [database, payroll] : {std::pair{"Vantiro0001", true}, std::pair{"ArdunPonto0002", false}}) {
        SCOPED_TRACE(database);
        auto conn = site.connect(database);
        auto rs = conn->Execute(configQuery(payroll));
        ASSERT_FALSE(rs->Eof());
        EXPECT_EQ(rs->value("IpAddr").toString(), "127.0.0.1");
        EXPECT_EQ(rs->value("Port").toInt(), kPort);
        const QString stored = rs->value("NacAdminPwd").toString();
        EXPECT_TRUE(stored != kAdminPassword) << "stored enciphered";
        EXPECT_TRUE(DecryptStoredPassword(stored) == kAdminPassword) << "the password deciphers";
        EXPECT_EQ(rs->value("NacAdminTipoAut").toInt(), layout.adminAuthType);
        EXPECT_EQ(rs->value("NacAdminRF1").toString(), admin.adminRf1);
        EXPECT_EQ(rs->value("NacAdminRF2").toString(), admin.adminRf2);
        rs->MoveNext();
        EXPECT_TRUE(rs->Eof()) << "one configuration row";

        // The administrator's fingerprint template is stored in the same configuration table and
        // must import with no error.
        auto fir = conn->Execute(QString("Select NacAdminFir from ") + (payroll ? "RP_Configura" : "Configura"));
        EXPECT_EQ(importError(text(fir, "NacAdminFir")), nbio::err::None);
    }
}

TEST_F(DemoDataSite, DiscoveryFindsThreeDatabasesOfWhichTheConfigOneHasNoConfigurationTable) {
    // The run finds its databases by these name patterns. Vantiroconfig matches 'Vantiro%' but
    // holds none of the run's tables, so every query there fails with error 208. It still has rows
    // in Parametros.
    auto rs = site.connect()->Execute(
        "Select name from sysdatabases where (name like 'Vantiro%' or name like 'ArdunPonto%')");
    QSet<QString> names;
    for (; !rs->Eof(); rs->MoveNext())
        names << rs->value("name").toString();
    EXPECT_EQ(names, (QSet<QString>{"Vantiro0001", "Vantiroconfig", "ArdunPonto0002"}));

    auto config = site.connect("Vantiroconfig");
    for (const char* table : {"RP_Configura", "Configura", "Empregados"}) {
        try {
            config->Execute(QString("Select * from ") + table);
            ADD_FAILURE() << table << " exists in Vantiroconfig";
        } catch (const ado::Exception& e) {
            EXPECT_EQ(e.number(), 208) << table;
        }
    }
    EXPECT_FALSE(config->Execute("Select * from Parametros")->Eof()) << "it is not an empty shell either";
}

TEST_F(DemoDataSite, TablesHaveTheColumnsTheRunReadsAndNoneOfThoseItAdds) {
    struct Case {
        const char* database;
        const char* table;
        QStringList columns; // name type length, in order
    };
    // Each entry reads "name type length". The text columns report 2147483647 as their length. The
    // list comparison is exact, so an extra or reordered column fails the case.
    const QStringList config{"IpAddr varchar 50",          "Port int 4",
                             "NacAdminPwd varchar 255",    "NacAdminTipoAut smallint 2",
                             "NacAdminRf1 varchar 20",     "NacAdminRf2 varchar 20",
                             "NacAdminFir text 2147483647"};
    const QStringList time{"NacPrevilege smallint 2", "Pin varchar 255",   "Impressao1 text 2147483647",
                           "NacRf1 varchar 20",       "NacRf2 varchar 20", "NacTipoAut smallint 2"};
    const Case cases[] = {
        {"Vantiro0001", "RP_Configura", config},
        {"Vantiro0001", "Empregados", {"Codigo varchar 5", "Nome varchar 100"}},
        {"Vantiro0001", "rp_emprelponto", QStringList{"Empregado varchar 5"} + time},
        {"ArdunPonto0002", "Configura", config},
        {"ArdunPonto0002", "Empregados", QStringList{"Codigo varchar 5", "Nome varchar 100"} + time},
    };
    for (const Case& c : cases) {
        // sp_columns returns the table's columns in their defined order, which is the order the
        // expected lists follow.
        auto rs = site.connect(c.database)->Execute(QString("Exec sp_columns '%1'").arg(c.table));
        QStringList got;
        for (; !rs->Eof(); rs->MoveNext())
            got << QString("%1 %2 %3")
                       .arg(rs->value("COLUMN_NAME").toString(), rs->value("TYPE_NAME").toString(),
                            rs->value("LENGTH").toString());
        EXPECT_EQ(got, c.columns) << c.database << "." << c.table << ": " << s(got.join(", "));
    }
}

TEST_F(DemoDataSite, EverySeedUserButTheMissingOneIsFoundByTheRunsStatement) {
    // Runs the run's own statement for every user in the seed except the administrator. Exactly
    // one seeded user, layout.missingUserId, must find no row. Every found row must match its
    // layout employee, with the pin stored enciphered, and the names must include at least one
    // apostrophe and one cedilla.
    const auto users = seedUsers(parseSeed(demo::simulatorSeed(layout)));
    QStringList notFound;
    bool sawApostrophe = false, sawCedilla = false;
    for (const auto& [id, terminals] : users) {
        if (id == demo::kAdminUserId)
            continue;
        SCOPED_TRACE(s(id));
        QString database;
        const QString statement = employeeQuery(id, database);
        auto rs = site.connect(database)->Execute(statement);
        if (rs->Eof()) {
            notFound << id;
            continue;
        }
        const auto ref = demo::findEmployee(layout, id);
        ASSERT_TRUE(ref) << "a row the layout does not know";
        const demo::Employee& e = *ref.employee;
        EXPECT_EQ(text(rs, "Nome"), e.name);
        EXPECT_EQ(rs->value("NacPrevilege").toInt(), e.privilege);
        const QString pin = text(rs, "Pin");
        EXPECT_TRUE(pin != e.pin) << "stored enciphered";
        EXPECT_TRUE(DecryptStoredPassword(pin) == e.pin) << "the pin deciphers";
        EXPECT_EQ(text(rs, "NacRf1"), e.rf1);
        EXPECT_EQ(text(rs, "NacRf2"), e.rf2);
        EXPECT_EQ(rs->value("NacTipoAut").toInt(), e.authType);
        EXPECT_EQ(text(rs, "Impressao1"), e.templateText);
        sawApostrophe |= e.name.contains(u'\'');
        sawCedilla |= e.name.contains(u'ç');
        rs->MoveNext();
        EXPECT_TRUE(rs->Eof()) << "one row per user";
    }
    EXPECT_EQ(notFound, QStringList{layout.missingUserId});
    EXPECT_TRUE(sawApostrophe && sawCedilla) << "names with apostrophes and accents went through";
}

TEST_F(DemoDataSite, OnlyTheDamagedTemplateIsRefusedAndTheCardOnlyEmployeeHasNone) {
    // Each ID is built the way employeeQuery splits it: the kind digit, the last four characters
    // of the database name, then the employee code.
    std::map<QString, int> verdicts; // user ID -> import error; absent when Impressao1 is NULL
    int rows = 0;
    for (const auto& [database, kind, table, key] : {std::tuple{"Vantiro0001", "0", "rp_emprelponto", "Empregado"},
                                                     std::tuple{"ArdunPonto0002", "1", "Empregados", "Codigo"}}) {
        auto rs = site.connect(database)->Execute(QString("Select %1, Impressao1 from %2").arg(key, table));
        for (; !rs->Eof(); rs->MoveNext(), ++rows) {
            const QString id = kind + QString(database).right(4) + rs->value(key).toString();
            const QVariant fir = rs->value("Impressao1");
            if (!var::isNull(fir))
                verdicts[id] = importError(fir.toString());
        }
    }
    // The two tables hold 40 rows. The verdict map gets 39 entries because the card-only
    // employee's NULL template is skipped. Only the damaged template is refused, with
    // ChecksumMismatch.
    EXPECT_EQ(rows, 40);
    EXPECT_EQ(verdicts.count(layout.noTemplateUserId), 0u) << "Impressao1 is NULL";
    ASSERT_EQ(verdicts.count(layout.damagedUserId), 1u);
    EXPECT_EQ(verdicts[layout.damagedUserId], nbio::err::ChecksumMismatch);
    for (const auto& [id, error] : verdicts) {
        if (id != layout.damagedUserId) {
            EXPECT_EQ(error, nbio::err::None) << s(id);
        }
    }
    EXPECT_EQ(verdicts.size(), 39u);
}

TEST_F(DemoDataSite, PopulatingASecondTimeIsRefusedAndLeavesTheConnectionOnMaster) {
    // SetUp has already populated the site, so a second populate has to fail. The message must
    // name the first database and error 1801 but not the password, and the connection must be back
    // on master afterwards.
    auto master = site.connect();
    try {
        demo::populate(master, layout);
        FAIL() << "populated twice";
    } catch (const std::runtime_error& e) {
        const QString message = e.what();
        EXPECT_TRUE(message.contains("Vantiro0001") && message.contains("1801")) << e.what();
        EXPECT_FALSE(message.contains(kAdminPassword));
    }
    EXPECT_EQ(master->Execute("Select DB_Name() as n")->value("n").toString(), "master");
}

TEST(DemoDataPopulate, AFailingRowLeavesItsDatabaseWithoutRows) {
    testsupport::TempSite site;
    // Six employees over two databases gives three each, and the over-long name sits in the second
    // database. When its row fails with 8152, the first database keeps its three rows and the
    // second is left with no rows in either table.
    SiteLayout layout = demo::generatedLayout(6, 2, 2, kPort, kAdminPassword, 5);
    layout.databases[1].employees[2].name = QString(101, u'x'); // over Nome's 100 characters
    auto master = site.connect();
    try {
        demo::populate(master, layout);
        FAIL() << "a name over its column was written";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString(e.what()).contains("ArdunPonto0002")) << e.what();
        EXPECT_TRUE(QString(e.what()).contains("8152")) << e.what();
    }
    EXPECT_EQ(master->Execute("Select DB_Name() as n")->value("n").toString(), "master");
    EXPECT_EQ(site.connect("Vantiro0001")->Execute("Select Count(*) as n from rp_emprelponto")->value("n").toInt(), 3)
        << "the database before the failure is complete";
    auto failed = site.connect("ArdunPonto0002");
    EXPECT_EQ(failed->Execute("Select Count(*) as n from Empregados")->value("n").toInt(), 0);
    EXPECT_EQ(failed->Execute("Select Count(*) as n from Configura")->value("n").toInt(), 0);
}

// Both a connection that was never opened and a null connection are refused with runtime_error.
TEST(DemoDataPopulate, RefusesAConnectionThatIsNotOpen) {
    EXPECT_THROW(demo::populate(ado::Connection::create(), demo::demoLayout(kPort, kAdminPassword)),
                 std::runtime_error);
    EXPECT_THROW(demo::populate(nullptr, demo::demoLayout(kPort, kAdminPassword)), std::runtime_error);
}

// Checks the demo layout itself. There are at least 40 employees, one or two administrators, and
// every privilege is 1 or 2. Every card is decimal and held only once, the administrator's
// included. Exactly one name is longer than 29 characters. The missing user belongs to no
// employee, and two separate builds give the same templates.
TEST(DemoDataLayout, TheUsersSuitTheService) {
    const SiteLayout layout = demo::demoLayout(kPort, kAdminPassword);
    QSet<QString> cards{layout.databases[0].adminRf1, layout.databases[0].adminRf2};
    QStringList longNames;
    int administrators = 0, employees = 0;
    const QRegularExpression decimal("^[0-9]+$");
    for (const auto& db : layout.databases)
        for (const auto& e : db.employees) {
            ++employees;
            administrators += e.privilege == 1;
            EXPECT_TRUE(e.privilege == 1 || e.privilege == 2) << s(e.name);
            if (e.name.size() > 29)
                longNames << demo::userId(db, e);
            for (const QString& card : {e.rf1, e.rf2}) {
                if (card.isEmpty())
                    continue;
                EXPECT_TRUE(decimal.match(card).hasMatch()) << s(card);
                EXPECT_FALSE(cards.contains(card)) << "card " << s(card) << " held twice";
                cards << card;
            }
        }
    EXPECT_GE(employees, 40);
    EXPECT_TRUE(administrators >= 1 && administrators <= 2) << administrators;
    EXPECT_EQ(longNames, QStringList{layout.longNameUserId});
    EXPECT_FALSE(demo::findEmployee(layout, layout.missingUserId));
    EXPECT_EQ(demo::demoLayout(kPort, kAdminPassword).databases[2].employees[10].templateText,
              layout.databases[2].employees[10].templateText)
        << "the demo is the same every time";
}

// The seed lists the administrator by ID with the password in clear and the layout's
// authentication type. There are three terminals with distinct IDs and non-empty names, and each
// lists the administrator exactly once. Every other user appears on one or two terminals, at least
// two users appear on two, and each is either an employee or the missing user.
TEST(DemoDataLayout, SeedListsTheAdministratorEverywhereAndUsersOnOneOrTwoTerminals) {
    const SiteLayout layout = demo::demoLayout(kPort, kAdminPassword);
    const QJsonObject seed = parseSeed(demo::simulatorSeed(layout));
    EXPECT_EQ(seed["admin"]["id"].toString(), "9999999999");
    EXPECT_TRUE(seed["admin"]["password"].toString() == kAdminPassword) << "the clear password";
    EXPECT_EQ(seed["admin"]["authType"].toInt(-1), layout.adminAuthType);

    const QJsonArray terminals = seed["terminals"].toArray();
    ASSERT_EQ(terminals.size(), 3);
    QSet<int> ids;
    for (const QJsonValue& t : terminals) {
        ids << t["id"].toInt();
        EXPECT_FALSE(t["name"].toString().isEmpty());
        const QJsonArray users = t["users"].toArray();
        EXPECT_EQ(std::count(users.begin(), users.end(), QJsonValue("9999999999")), 1) << t["id"].toInt();
    }
    EXPECT_EQ(ids.size(), 3);

    int onTwo = 0;
    for (const auto& [id, count] : seedUsers(seed)) {
        if (id == demo::kAdminUserId)
            continue;
        EXPECT_TRUE(count == 1 || count == 2) << s(id);
        onTwo += count == 2;
        EXPECT_TRUE(id == layout.missingUserId || demo::findEmployee(layout, id)) << s(id) << " has no employee";
    }
    EXPECT_GE(onTwo, 2);
}

TEST(DemoDataLayout, TheSimulatorTakesTheSeedAndAdmitsTheAdministratorOfTheConfigurationRows) {
    testsupport::ensureCoreApplication();
    testsupport::SimulatorProcess::Options options;
    options.seedJson = demo::simulatorSeed(demo::demoLayout(kPort, kAdminPassword));
    testsupport::SimulatorProcess sim(options);
    QString why;
    ASSERT_TRUE(sim.start(&why)) << s(why);

    // The port is the simulator's; the rest of the demo is the same whatever the port.
    const SiteLayout layout = demo::demoLayout(quint16(sim.port()), kAdminPassword);
    // The seed was built with kPort and is compared with one built with the simulator's port, so
    // this check also shows that the seed does not depend on the port.
    ASSERT_TRUE(demo::simulatorSeed(layout) == options.seedJson.toUtf8());
    testsupport::TempSite site;
    demo::populate(site.connect(), layout);
    auto rs = site.connect("ArdunPonto0002")->Execute(configQuery(false));

    acsdk::AppAcServerLink link;
    // Connects using the address and port read from the populated configuration row. It then logs
    // in with the deciphered password and authentication type from the same row, exactly as the
    // run would.
    link.Connect(rs->value("IpAddr").toString(), qint16(rs->value("Port").toInt()));
    ASSERT_EQ(link.LastError(), 0) << s(link.LastErrorText());
    link.LoginAdmin(demo::kAdminUserId, DecryptStoredPassword(rs->value("NacAdminPwd").toString()),
                    rs->value("NacAdminTipoAut").toInt());
    ASSERT_EQ(link.LastError(), 0) << s(link.LastErrorText());
    auto data = link.Data();
    // The nodes are compared with the layout's terminals by position, so the simulator has to
    // report them in seed order. The same goes for each terminal's users.
    data->LoadNodes(0, data->NodeCount());
    ASSERT_EQ(data->Nodes().size(), layout.terminals.size());
    for (std::size_t i = 0; i < layout.terminals.size(); ++i) {
        const demo::SeedTerminal& t = layout.terminals[i];
        EXPECT_EQ(data->Nodes()[i].ID, t.id);
        EXPECT_EQ(data->Nodes()[i].Description, t.description);
        auto users = link.Data();
        users->LoadNodeUsers(t.id, 1, "", 0);
        QStringList got;
        for (const auto& u : users->NodeUsers())
            got << u.UserID;
        EXPECT_EQ(got, t.userIds) << t.id;
    }
    link.Disconnect();
}

TEST(DemoDataGenerated, TwoThousandUsersWithUniqueIdsAndCardsOnOneToThreeTerminals) {
    // generatedLayout(2000, 4, 20, …, 42) must give four databases of 500 employees each,
    // alternating payroll and time-attendance and numbered 0001 to 0004. Codes are five
    // characters, names at most 29, cards unique and distinct from the administrator's, and every
    // template imports. There are 20 terminals, each listing the administrator once, and every
    // user sits on one to three terminals.
    const SiteLayout layout = demo::generatedLayout(2000, 4, 20, kPort, kAdminPassword, 42);
    ASSERT_EQ(layout.databases.size(), 4u);
    const std::pair<const char*, DatabaseKind> expected[] = {{"Vantiro0001", DatabaseKind::Payroll},
                                                             {"ArdunPonto0002", DatabaseKind::TimeAttendance},
                                                             {"Vantiro0003", DatabaseKind::Payroll},
                                                             {"ArdunPonto0004", DatabaseKind::TimeAttendance}};
    QSet<QString> userIds, cards;
    int refused = 0;
    for (std::size_t d = 0; d < 4; ++d) {
        const auto& db = layout.databases[d];
        EXPECT_EQ(db.name, expected[d].first);
        EXPECT_EQ(db.kind, expected[d].second);
        EXPECT_EQ(db.employees.size(), 500u);
        for (const auto& e : db.employees) {
            userIds << demo::userId(db, e);
            EXPECT_EQ(e.code.size(), 5);
            EXPECT_LE(e.name.size(), 29) << s(e.name);
            for (const QString& card : {e.rf1, e.rf2})
                if (!card.isEmpty()) {
                    EXPECT_FALSE(cards.contains(card)) << s(card);
                    cards << card;
                }
            refused += importError(e.templateText) != nbio::err::None;
        }
    }
    EXPECT_EQ(userIds.size(), 2000);
    EXPECT_EQ(refused, 0);
    EXPECT_FALSE(cards.contains(layout.databases[0].adminRf1) || cards.contains(layout.databases[0].adminRf2));

    const QJsonObject seed = parseSeed(demo::simulatorSeed(layout));
    EXPECT_EQ(seed["terminals"].toArray().size(), 20);
    for (const QJsonValue& t : seed["terminals"].toArray()) {
        const QJsonArray users = t["users"].toArray();
        EXPECT_EQ(std::count(users.begin(), users.end(), QJsonValue("9999999999")), 1);
    }
    int seen = 0;
    for (const auto& [id, count] : seedUsers(seed)) {
        if (id == demo::kAdminUserId)
            continue;
        ++seen;
        EXPECT_TRUE(userIds.contains(id)) << s(id);
        EXPECT_TRUE(count >= 1 && count <= 3) << s(id) << " on " << count;
    }
    EXPECT_EQ(seen, 2000) << "every user is on a terminal";

    // The last argument acts as a seed: 42 again reproduces the same simulator seed, and 43 gives
    // a different one.
    EXPECT_TRUE(demo::simulatorSeed(demo::generatedLayout(2000, 4, 20, kPort, kAdminPassword, 42)) ==
                demo::simulatorSeed(layout));
    EXPECT_TRUE(demo::simulatorSeed(demo::generatedLayout(2000, 4, 20, kPort, kAdminPassword, 43)) !=
                demo::simulatorSeed(layout));
}

TEST(DemoDataGenerated, PopulatedRowsMatchTheLayoutInEveryDatabase) {
    testsupport::TempSite site;
    // Uneven on purpose: 7 employees over 3 databases, one terminal.
    const SiteLayout layout = demo::generatedLayout(7, 3, 1, kPort, kAdminPassword, 9);
    demo::populate(site.connect(), layout);
    for (const auto& db : layout.databases) {
        SCOPED_TRACE(s(db.name));
        const bool payroll = db.kind == DatabaseKind::Payroll;
        auto conn = site.connect(db.name);
        EXPECT_FALSE(conn->Execute(configQuery(payroll))->Eof());
        auto rs = conn->Execute(payroll ? "Select Codigo from Empregados Inner Join rp_emprelponto on "
                                          "rp_emprelponto.empregado = empregados.codigo order by Codigo"
                                        : "Select Codigo from Empregados order by Codigo");
        QStringList codes, expected;
        for (; !rs->Eof(); rs->MoveNext())
            codes << rs->value("Codigo").toString();
        for (const auto& e : db.employees)
            expected << e.code;
        EXPECT_EQ(codes, expected);
    }
    EXPECT_EQ(layout.databases[0].employees.size() + layout.databases[1].employees.size() +
                  layout.databases[2].employees.size(),
              7u);
    EXPECT_EQ(layout.terminals.size(), 1u);
}

TEST(DemoDataGenerated, RefusesSizesItCannotBuild) {
    struct Case {
        int employees, databases, terminals;
    };
    // The sizes refused here are negative employees, zero databases, 10000 databases, zero
    // terminals, and 100000 employees in one database. Each must throw invalid_argument.
    for (const Case& c : {Case{-1, 4, 20}, Case{10, 0, 20}, Case{10, 10000, 20}, Case{10, 4, 0}, Case{100000, 1, 1}})
        EXPECT_THROW(demo::generatedLayout(c.employees, c.databases, c.terminals, kPort, kAdminPassword, 1),
                     std::invalid_argument)
            << c.employees << "/" << c.databases << "/" << c.terminals;
}

TEST(DemoDataSeedFile, IsWrittenForItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("seed.json");
    const SiteLayout layout = demo::demoLayout(kPort, kAdminPassword);
    // The file must hold exactly the seed bytes and grant no read or write to group or others. A
    // path inside a folder that does not exist throws runtime_error.
    demo::writeSimulatorSeed(path, layout);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == demo::simulatorSeed(layout));
    EXPECT_EQ(file.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions{});
    EXPECT_THROW(demo::writeSimulatorSeed(dir.filePath("no/such/folder/seed.json"), layout), std::runtime_error);
}
