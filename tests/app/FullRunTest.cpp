// The whole run against a real embedded site, real acserver-sim processes in both
// modes (switched over by the site's commands) and the real fidrelo, in instant time;
// every case once with the embedded provider and once through acsqld, unixODBC and
// FreeTDS, the path of a real site.
#include "app/ConversionRun.h"
#include "app/DemoData.h"
#include "app/HeadlessView.h"
#include "app/ProcessLauncher.h"
#include "app/SiteAccessServer.h"
#include "app/SiteSqlServer.h"
#include "app/gui/frmConvert.h"
#include "bio/TemplateBlock.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Settings.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include "sql/CSql.h"
#include "support/SimulatorProcess.h"
#include "support/TempSite.h"
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using Outcome = ConversionRun::Outcome;
// The access-server administrator password of every layout here. The log checks make sure it never
// appears in the summary.
const QString kAdminPassword = QStringLiteral("Adm1n-pw");

// One ConvLog row: its text and its InvalidFPError value. The defaulted == lets rows be found and
// counted with standard algorithms.
struct LogLine {
    QString text;
    int invalid;
    bool operator==(const LogLine&) const = default;
};

enum class Backend { Embedded, Odbc };

// Parameterised by backend, so each TEST_P runs once per value. Members are built in declaration
// order, so the captured message boxes and a ScaledClock with factor 0 are installed before any
// test body runs. TearDown ends the access server before acsqld.
class FullRun : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // A widget application, so the form can run here too; made before any plain one.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_fullrun";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        config_ = site_.dir() + "/acconvert.ini";
        // The run's settings and the simulator's switch-over commands go to a file inside the
        // temporary site.
        settings::setConfigFile(config_);
        port_ = demo::SiteAccessServer::freePort();
    }
    void TearDown() override {
        // The explicit resets stop both server processes in TearDown, before the fixture's
        // destructor removes the site.
        access_.reset();
        sqlServer_.reset();
    }

    // Writes the layout's databases and starts the desktop-mode simulator from its seed.
    void build(const demo::SiteLayout& layout, const QString& serviceSwitches = {}, bool startApplication = true) {
        demo::populate(site_.connect("master"), layout);
        // For the Odbc backend, acsqld is started on the first build of a test, and any later
        // build reuses it.
        if (GetParam() == Backend::Odbc && !sqlServer_) {
            sqlServer_ = std::make_unique<demo::SiteSqlServer>(site_.dir(), programFolder() + "/acsqld");
            QString why;
            ASSERT_TRUE(sqlServer_->start(&why)) << why.toStdString();
        }
        access_ = std::make_unique<demo::SiteAccessServer>(site_.dir(), testsupport::SimulatorProcess::programPath());
        // With acsqld, the simulator is given its server name; with the embedded backend it gets
        // an empty name.
        access_->configure(port_, demo::simulatorSeed(layout), site_.saPassword(), config_,
                           sqlServer_ ? sqlServer_->serverName() : QString());
        // Extra switches are appended to the site's start command, so the service-mode simulator
        // started at the switch-over receives them, for example --refuse-user.
        if (!serviceSwitches.isEmpty()) {
            QSettings ini(config_, QSettings::IniFormat);
            ini.setValue("SwitchOver/StartCommand",
                         ini.value("SwitchOver/StartCommand").toString() + ' ' + serviceSwitches);
        }
        // startApplication false leaves the desktop-mode simulator down, so nothing answers on
        // port_.
        if (!startApplication)
            return;
        QString why;
        ASSERT_TRUE(access_->startApplication(&why)) << why.toStdString();
    }

    // Does what the site's start command does, as an operator at the server would.
    void startServiceByHand() {
        const auto words =
            splitShellWords(QSettings(config_, QSettings::IniFormat).value("SwitchOver/StartCommand").toString());
        // The start command is split into words as a shell would split it. A command that cannot
        // be split, or one with no words, fails the test.
        ASSERT_TRUE(words && !words->isEmpty());
        QProcess p;
        p.start(words->front(), words->mid(1));
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // The server name the run is given: the site itself, or acsqld serving it.
    QString runServer() const { return sqlServer_ ? sqlServer_->serverName() : site_.server(); }

    QVariant value(const QString& database, const QString& sql) {
        auto rs = site_.connect(database)->Execute(sql);
        // Returns a null QVariant when the query yields no rows; otherwise it returns the first
        // column of the first row.
        return rs->Eof() ? QVariant() : rs->Fields(0).Value();
    }

    // Runs one headless conversion against runServer() as sa. Printed lines go to output_, and the
    // summary and context are kept for later checks. The reader check always passes. operatorInput
    // answers the remote switch-over prompts.
    Outcome convert(bool remote = false, HeadlessView::ReadLine operatorInput = {}) {
        HeadlessView view(
            runServer(), "sa", site_.saPassword(), remote, [this](const QString& line) { output_ += line; },
            std::move(operatorInput));
        ConversionRun run(view);
        run.setReaderCheck([] { return true; });
        const Outcome outcome = run.Convert();
        summary_ = run.summary();
        context_ = run.context();
        return outcome;
    }

    // Reads the service-mode state through the simulator's dump command, with the sa password in
    // SQLCMDPASSWORD. If the output is not a JSON object, the result is an empty object.
    QJsonObject dump() {
        const auto r = testsupport::SimulatorProcess::run(
            {"dump", "--mode", "service", "--sql-server", site_.server(), "--sql-login", "sa"},
            {"SQLCMDPASSWORD=" + site_.saPassword()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }

    std::vector<LogLine> log() {
        std::vector<LogLine> lines;
        // Ordered by NumRegisto, so the lines come back in the order the run wrote them.
        auto rs = site_.connect("Telvane")->Execute("Select LogText, InvalidFPError From ConvLog Order By NumRegisto");
        for (; !rs->Eof(); rs->MoveNext())
            lines.push_back({rs->Fields(0).Value().toString(), rs->Fields(1).Value().toInt()});
        return lines;
    }
    bool logHas(const QString& text, int invalid = 0) {
        const auto lines = log();
        return std::find(lines.begin(), lines.end(), LogLine{text, invalid}) != lines.end();
    }

    std::vector<ui::RecordingMessageService::Entry> boxes() const { return recorder_->entries(); }
    // What the run printed and showed, for a failure's message.
    std::string trace() const {
        QString text = output_;
        for (const auto& b : recorder_->entries())
            text += QStringLiteral("[box %1] %2: %3\n").arg(b.style).arg(b.title, b.text);
        return text.toStdString();
    }

    testsupport::TempSite site_;
    QString config_;
    quint16 port_ = 0;
    std::unique_ptr<demo::SiteSqlServer> sqlServer_;
    std::unique_ptr<demo::SiteAccessServer> access_;
    std::shared_ptr<ui::RecordingMessageService> recorder_ = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scopedBoxes_{recorder_};
    ui::ScopedClock scopedClock_{std::make_shared<ui::ScaledClock>(0)};
    QString output_;
    RunSummary summary_;
    RunContext context_;
};

// One payroll database, one employee on one terminal with the administrator.
demo::SiteLayout smallLayout(quint16 port) {
    demo::SourceDatabase db;
    db.name = "Vantiro0001";
    db.kind = demo::DatabaseKind::Payroll;
    db.ipAddr = "127.0.0.1";
    db.port = port;
    db.adminPassword = kAdminPassword;
    // The template texts are taken from the first database of the demo layout.
    db.adminTemplateText = demo::demoLayout(port, kAdminPassword).databases[0].adminTemplateText;
    demo::Employee e;
    e.code = "00017";
    e.name = "Ana D'Almeida";
    e.pin = "4321";
    e.rf1 = "12";
    e.rf2 = "345";
    e.templateText = demo::demoLayout(port, kAdminPassword).databases[0].employees[0].templateText;
    db.employees.push_back(e);
    demo::SiteLayout layout;
    layout.databases.push_back(db);
    // Terminal 7 lists 0000100017 and 9999999999. The first id is the database's number 00001
    // followed by the employee code 00017; the second is the administrator.
    layout.terminals.push_back({7, "Entrada", "Porta principal", {"0000100017", "9999999999"}});
    layout.adminPassword = kAdminPassword;
    return layout;
}

TEST_P(FullRun, TheLogOfACompleteRunHasEveryStepInOrder) {
    build(smallLayout(port_));
    ASSERT_EQ(convert(), Outcome::Finished) << trace();
    const std::vector<LogLine> expected = {
        {"Ligado ao AppAcServer 127.0.0.1 ", 0},
        {"Desligado do AppAcServer 127.0.0.1 ", 0},
        {"Início ActConfigura", 0},
        {"Fim ActConfigura", 0},
        {"Início ConvertFP User 0000100017", 0},
        {"Início GetTerminais", 0},
        {"Node -> 7 - Porta principal", 0},
        {"Fim GetTerminais", 0},
        {"Início Get NodeUserList 7", 0},
        {"Fim Get NodeUserList 7", 0},
        {"Recolhendo Informações do Utilizador 0000100017 para o terminal 7", 0},
        {"Abrindo Connecção a base de dados Vantiro0001", 0},
        {"Open Recordset para o Empregado 0000100017 ", 0},
        {"Close Recordset para o Empregado 0000100017 ", 0},
        {"Fechando Connecção a base de dados Vantiro0001", 0},
        {"Adicionou utilizador 0000100017 à colecção", 0},
        {"Acrescentou o nó 7 ao utilizador 0000100017", 0},
        {"Recolhendo Informações do Utilizador 9999999999 para o terminal 7", 0},
        {"Adicionou utilizador 9999999999 à colecção", 0},
        {"Acrescentou o nó 7 ao utilizador 9999999999", 0},
        {"Disconnect da AppACServer", 0},
        {"AM_ConnectToServer", 0},
        {"AM_CheckAdmin - para criar os vários admins", 0},
        {"AM_Disconnect", 0},
        {"AM_ConnectToServer - para inserir", 0},
        {"AM_CheckAdmin - para inserir", 0},
        {"Espera para os Terminais Acordarem", 0},
        {"Fim da Espera para os Terminais Acordarem", 0},
        {"Enroll terminal 7", 0},
        {"Eliminar utilizadores do terminal 7", 0},
        {"Inserir Admin no Terminal 7", 0},
        {"Criando Utilizador 0000100017", 0},
        {"Registo dos Utilizadores nos Terminais", 0},
        {"Inserindo Utilizador 0000100017 no terminal 7", 0},
        {"Fim Registo dos Utilizadores nos Terminais", 0},
    };
    std::vector<LogLine> steps = log();
    // The summary closes the log; it is checked on its own.
    ASSERT_GT(steps.size(), expected.size());
    // Everything past the expected steps is the summary; steps keeps only the rows that are
    // compared line by line.
    const std::vector<LogLine> summary(steps.begin() + static_cast<long>(expected.size()), steps.end());
    steps.resize(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(steps[i].text, expected[i].text) << "line " << i;
    ASSERT_FALSE(summary.empty());
    EXPECT_TRUE(summary.front().text.startsWith("Summary: run finished")) << summary.front().text.toStdString();
    // No summary line may carry the sa password, the administrator password or the employee PIN
    // 4321.
    for (const LogLine& line : summary)
        EXPECT_FALSE(line.text.contains(site_.saPassword()) || line.text.contains(kAdminPassword) ||
                     line.text.contains("4321"));

    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Terminou!");
    EXPECT_EQ(shown[0].style, ui::vbInformation);
}

TEST_P(FullRun, TheServiceHoldsEveryTerminalAndUserOfTheInventoryAndASecondRunChangesNothing) {
    const demo::SiteLayout layout = demo::demoLayout(port_, kAdminPassword);
    build(layout);
    ASSERT_EQ(convert(), Outcome::Finished) << trace();
    const QJsonObject first = dump();

    // Every terminal of the seed, with the users the application held on it.
    std::map<qint32, std::set<QString>> expectedOn;
    // The missing user is listed on a terminal but has no employee, so it is expected to be left
    // out of the service.
    for (const auto& t : layout.terminals)
        for (const QString& u : t.userIds)
            if (u != layout.missingUserId)
                expectedOn[t.id].insert(u);
    std::map<qint32, std::set<QString>> placedOn;
    for (const QJsonValue& t : first.value("terminals").toArray()) {
        for (const QJsonValue& u : t.toObject().value("users").toArray())
            placedOn[t.toObject().value("id").toInt()].insert(u.toString());
    }
    EXPECT_EQ(placedOn, expectedOn);

    // Every user with the block its employee's template text gives.
    std::map<QString, QJsonObject> users;
    for (const QJsonValue& u : first.value("users").toArray())
        users[u.toObject().value("id").toString()] = u.toObject();
    auto store = site_.connect("NitgenAccessManager");
    for (const auto& [terminal, ids] : expectedOn) {
        for (const QString& id : ids) {
            ASSERT_TRUE(users.count(id)) << id.toStdString();
            // 9999999999 is the administrator, which has no employee template to compare against.
            if (id == "9999999999")
                continue;
            const demo::EmployeeRef ref = demo::findEmployee(layout, id);
            ASSERT_TRUE(ref) << id.toStdString();
            const bio::TextConversion c = bio::convertTemplateText(ref.employee->templateText);
            auto rs = store->Execute("Select FingerData, TemplateCount From AcUser Where UserID = '" + id + "'");
            ASSERT_FALSE(rs->Eof());
            // A template text that does not convert still leaves a user row, with TemplateCount 0.
            if (c.status == bio::TextConversion::Converted) {
                EXPECT_EQ(rs->Fields(0).Value().toByteArray(), c.block.bytes) << id.toStdString();
                EXPECT_EQ(rs->Fields(1).Value().toInt(), c.block.templateCount) << id.toStdString();
            } else {
                EXPECT_EQ(rs->Fields(1).Value().toInt(), 0) << id.toStdString();
            }
        }
    }
    EXPECT_FALSE(users.count(layout.missingUserId));
    EXPECT_EQ(summary_.employeesRefused, QStringList{layout.damagedUserId});
    EXPECT_TRUE(summary_.usersLeftOut.count(layout.missingUserId));
    EXPECT_TRUE(summary_.endedAt.isEmpty());
    EXPECT_EQ(summary_.databasesPrepared, 2);

    // Again over the same site: the service ends as it was.
    access_->stopAll();
    QSettings ini(config_, QSettings::IniFormat);
    QString why;
    // The desktop application runs again for the second run.
    ASSERT_TRUE(access_->startApplication(&why)) << why.toStdString();
    ASSERT_EQ(convert(), Outcome::Finished) << trace();
    // An identical dump shows the second run neither added nor changed anything.
    EXPECT_EQ(dump(), first);
}

TEST_P(FullRun, WithTheApplicationServerDownNothingQualifiesAndTheRunStopsAtTheInventory) {
    // startApplication false, so the inventory finds no server to connect to.
    build(smallLayout(port_), {}, false);
    ASSERT_EQ(convert(), Outcome::Ended);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u) << trace();
    const QString prefix = QString::fromUtf8("Falha na ligação ao Access Server! - ");
    EXPECT_TRUE(shown[0].text.startsWith(prefix)) << trace();
    EXPECT_GT(shown[0].text.size(), prefix.size()) << "the SDK's text follows";
    EXPECT_EQ(shown[0].style, ui::vbCritical);
    EXPECT_EQ(summary_.databasesPrepared, 0);
    // RP_Configura must still lack the ServerNew column, since the database did not qualify and
    // was not prepared.
    EXPECT_FALSE(CSql().SQLCheckField(site_.connect("Vantiro0001"), "RP_Configura", "ServerNew"))
        << "a database that did not qualify is not prepared";
}

TEST_P(FullRun, AnAdministratorTheApplicationRefusesEndsTheRunAtTheInventory) {
    demo::SiteLayout layout = smallLayout(port_);
    layout.adminPassword = "not-the-stored-one";
    build(layout);
    ASSERT_EQ(convert(), Outcome::Ended);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u) << trace();
    EXPECT_TRUE(shown[0].text.startsWith("Erro ao Autenticar Admin! - ")) << trace();
    EXPECT_GT(shown[0].text.size(), QString("Erro ao Autenticar Admin! - ").size());
}

// Vantiroconfig is never opened (it has no configuration table: opening it would fail the
// run); VANTIRO0003 is payroll and, with an empty address, borrows the first one's settings;
// a database whose configuration table is empty is prepared without the server.
TEST_P(FullRun, TheSourcePassFollowsTheNamesAndTheConfigurationRows) {
    demo::SiteLayout layout = smallLayout(port_);
    demo::SourceDatabase config;
    config.name = "Vantiroconfig";
    config.kind = demo::DatabaseKind::ProductConfig;
    demo::SourceDatabase upper = layout.databases[0];
    upper.name = "VANTIRO0003";
    upper.ipAddr.clear();
    // The address and port are unusable on their own, so the run can only reach the server with
    // settings taken from another database.
    upper.port = 1;
    upper.employees[0].code = "00042";
    upper.employees[0].rf2 = "346"; // the service refuses a card held twice
    demo::SourceDatabase empty = layout.databases[0];
    empty.name = "ArdunPonto0004";
    empty.kind = demo::DatabaseKind::TimeAttendance;
    empty.hasConfigRow = false;
    empty.employees[0].code = "00005";
    empty.employees[0].rf2 = "347";
    layout.databases.push_back(config);
    layout.databases.push_back(upper);
    layout.databases.push_back(empty);
    // The ids follow the database number and employee code: 0000300042 is VANTIRO0003's employee
    // 00042. The time-attendance database's employee 00005 becomes 1000400005.
    layout.terminals = {{3, "Norte", "Porta norte", {"0000100017", "0000300042", "9999999999"}},
                        {7, "Sul", "Porta sul", {"0000100017", "1000400005", "9999999999"}}};
    build(layout);
    ASSERT_EQ(convert(), Outcome::Finished) << trace();

    // Four source databases are found. Vantiroconfig is the one that is not prepared.
    EXPECT_EQ(summary_.databasesFound, 4);
    EXPECT_EQ(summary_.databasesPrepared, 3);
    EXPECT_EQ(value("VANTIRO0003", "Select ServerNew From RP_Configura").toInt(), 1);
    EXPECT_EQ(value("ArdunPonto0004", "Select count(*) From Configura").toInt(), 0);
    EXPECT_GT(value("ArdunPonto0004", "Select Impressao1TemplateCount From Empregados").toInt(), 0)
        << "its templates are converted all the same";
    const auto lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), LogLine{"Ligado ao AppAcServer 127.0.0.1 ", 0}), 2)
        << "Vantiro0001 and VANTIRO0003 reached the server; the empty table did not";

    // The user on terminals 3 and 7 is read once and carries both.
    const auto user = context_.RunUsers.FindUser("0000100017");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->TerminalList, "3;7;");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), LogLine{"Open Recordset para o Empregado 0000100017 ", 0}), 1);
    EXPECT_TRUE(logHas("Inserindo Utilizador 0000100017 no terminal 3"));
    EXPECT_TRUE(logHas("Inserindo Utilizador 0000100017 no terminal 7"));
    // The three employees are each created once, even though 0000100017 is placed on two
    // terminals.
    EXPECT_EQ(summary_.usersCreated, 3) << trace();
}

TEST_P(FullRun, AUserTheServiceRefusesIsLoggedAsSuchAndStillPlaced) {
    // Makes the service-mode simulator refuse 0000100017 with the given error code.
    build(smallLayout(port_), "--refuse-user 0000100017:0x3001020B");
    ASSERT_EQ(convert(), Outcome::Finished) << trace();
    const auto lines = log();
    const auto refused = std::find_if(
        lines.begin(), lines.end(), [](const LogLine& l) { return l.text.startsWith("Utilizador 0000100017 Erro: "); });
    ASSERT_NE(refused, lines.end()) << trace();
    // The refusal row is flagged with InvalidFPError 1.
    EXPECT_EQ(refused->invalid, 1);
    EXPECT_TRUE(refused->text.contains("ACSERVER_ERROR_INVALID_PARAM")) << refused->text.toStdString();
    EXPECT_TRUE(logHas("Inserindo Utilizador 0000100017 no terminal 7")) << "the placement is still tried";
    ASSERT_EQ(summary_.usersRefused.count("0000100017"), 1u);
    EXPECT_EQ(summary_.usersCreated, 0);
}

TEST_P(FullRun, AServiceConnectionDroppedDuringRegistrationIsMadeAgainOnce) {
    // The first placement of a user (after the administrator's on the terminal) loses the connection.
    build(smallLayout(port_), "--drop-on AddTerminalUser:1:1");
    ASSERT_EQ(convert(), Outcome::Finished) << trace();
    EXPECT_EQ(summary_.placementsMade, 1) << trace();
    const QJsonObject state = dump();
    const QJsonArray terminals = state.value("terminals").toArray();
    ASSERT_EQ(terminals.size(), 1);
    QStringList users;
    for (const QJsonValue& u : terminals[0].toObject().value("users").toArray())
        users << u.toString();
    users.sort();
    EXPECT_EQ(users, (QStringList{"0000100017", "9999999999"}));
}

TEST_P(FullRun, ARemoteSwitchOverWaitsUntilTheOperatorHasStoppedTheApplication) {
    build(smallLayout(port_));
    int answers = 0;
    // The lambda returns true with an empty line, which counts as the operator pressing OK.
    const Outcome outcome = convert(true, [&](QString& line) {
        // The first time the operator says done without doing it; the second time it is done.
        if (++answers == 2) {
            access_->stopAll();
            startServiceByHand();
        }
        line.clear();
        return true;
    });
    ASSERT_EQ(outcome, Outcome::Finished) << trace();
    EXPECT_EQ(answers, 2);
    QStringList titles;
    for (const auto& b : boxes())
        titles << b.title;
    // The first instructions come, then the warning that the application still runs, then the
    // instructions again, then the closing box.
    EXPECT_EQ(titles, (QStringList{QString::fromUtf8("Siga as Instruções:"), "Pare o AccessServer!",
                                   QString::fromUtf8("Siga as Instruções:"), ui::programTitle()}))
        << trace();
    EXPECT_EQ(boxes()[0].text,
              QString::fromUtf8("No Servidor do AccessServer, termine a Aplicação AccessServer e "
                                "arranque o Serviço AccessServerService.\rQuando Terminar Clique em Ok"));
    EXPECT_EQ(boxes()[1].style, ui::vbExclamation);
    EXPECT_EQ(boxes()[1].text, QString::fromUtf8("O AccessServer aínda se encontra em funcionamento!"));
}

TEST_P(FullRun, ARemoteSwitchOverWithNoOneToAnswerEndsTheRunInsteadOfLooping) {
    build(smallLayout(port_));
    // A reader that returns false has no one to answer. The run must then end after the
    // instructions box and a critical box rather than ask again.
    ASSERT_EQ(convert(true, [](QString&) { return false; }), Outcome::Ended);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 2u) << trace();
    EXPECT_EQ(shown[1].style, ui::vbCritical);
    EXPECT_EQ(summary_.endedAt, "the switch-over");
}

// The form, offscreen, as an installer drives it: the captions in the run's order.
class RecordingForm : public frmConvert {
public:
    QStringList captions;
    void setProgress(const QString& caption, int done, int total) override {
        // Consecutive updates with the same caption only change the counts, so each step's caption
        // is recorded once.
        if (captions.isEmpty() || captions.back() != caption)
            captions << caption;
        frmConvert::setProgress(caption, done, total);
    }
};

TEST_P(FullRun, TheFormRunsTheSiteToItsEndWithTheCaptionsInOrder) {
    build(smallLayout(port_));
    RecordingForm form;
    // Fills the SQL boxes; the access-server boxes are left for the run to fill in.
    form.fill(runServer(), "sa", site_.saPassword());
    form.run().setReaderCheck([] { return true; });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The outcome is checked right after the click returns, so the run is expected to have
    // finished within the click.
    QTest::mouseClick(form.findChild<QPushButton*>("cmdConverter"), Qt::LeftButton);
    ASSERT_EQ(form.run().lastOutcome(), Outcome::Finished) << trace();
    EXPECT_EQ(
        form.captions,
        (QStringList{QString::fromUtf8("Convertendo Impressões Digitais dos Utilizadores"),
                     "Convertendo FP do Utilizador 0000100017",
                     QString::fromUtf8("Recolhendo Informações sobre os Terminais"),
                     QString::fromUtf8("Recolhendo Informações sobre os Utilizadores dos Terminais"),
                     "Configurando o Novo Servidor", "Registando Terminais", "Registando Utilizadores",
                     "Criando Utilizador 0000100017", "Inserindo Utilizador 0000100017 no Terminal 7", "Terminado!"}));
    EXPECT_EQ(form.findChild<QLabel*>("lblConverte")->text(), "Terminado!");
    // The run filled these boxes from the site's configuration: the address, the port and the
    // administrator password.
    EXPECT_EQ(form.findChild<QLineEdit*>("txtACServerIP")->text(), "127.0.0.1");
    EXPECT_EQ(form.findChild<QLineEdit*>("txtACServerPort")->text(), QString::number(port_));
    auto* adminPassword = form.findChild<QLineEdit*>("txtACServerPwd");
    EXPECT_EQ(adminPassword->text(), kAdminPassword);
    EXPECT_EQ(adminPassword->echoMode(), QLineEdit::Password);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back().text, "Terminou!");
    EXPECT_TRUE(form.findChild<QPushButton*>("cmdConverter")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Backends, FullRun, testing::Values(Backend::Embedded, Backend::Odbc),
                         [](const testing::TestParamInfo<Backend>& info) {
                             // Names each instantiation after its backend, so failures read as
                             // Embedded or Odbc.
                             return info.param == Backend::Embedded ? "Embedded" : "Odbc";
                         });

} // namespace
