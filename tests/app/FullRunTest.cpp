// The whole run against a real embedded site, real acserver-sim processes in both
// modes (switched over by the site's commands) and the real fidrelo, in instant time.
#include "app/ConversionRun.h"
#include "app/DemoData.h"
#include "app/HeadlessView.h"
#include "app/SiteAccessServer.h"
#include "bio/TemplateBlock.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Settings.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include "sql/CSql.h"
#include "support/SimulatorProcess.h"
#include "support/TempSite.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using Outcome = ConversionRun::Outcome;
const QString kAdminPassword = QStringLiteral("Adm1n-pw");

struct LogLine {
    QString text;
    int invalid;
    bool operator==(const LogLine&) const = default;
};

class FullRun : public testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureCoreApplication();
        config_ = site_.dir() + "/acconvert.ini";
        settings::setConfigFile(config_);
        ui::setClock(std::make_shared<ui::ScaledClock>(0));
        ui::setMessageService(recorder_);
        port_ = demo::SiteAccessServer::freePort();
    }
    void TearDown() override {
        access_.reset();
        ui::setMessageService(nullptr);
        ui::setClock(nullptr);
    }

    // Writes the layout's databases and starts the desktop-mode simulator from its seed.
    void build(const demo::SiteLayout& layout, const QString& serviceSwitches = {}) {
        demo::populate(site_.connect("master"), layout);
        access_ = std::make_unique<demo::SiteAccessServer>(site_.dir(), testsupport::SimulatorProcess::programPath());
        access_->configure(port_, demo::simulatorSeed(layout), site_.saPassword(), config_);
        if (!serviceSwitches.isEmpty()) {
            QSettings ini(config_, QSettings::IniFormat);
            ini.setValue("SwitchOver/StartCommand", ini.value("SwitchOver/StartCommand").toString() + ' ' + serviceSwitches);
        }
        QString why;
        ASSERT_TRUE(access_->startApplication(&why)) << why.toStdString();
    }

    Outcome convert(bool remote = false, HeadlessView::ReadLine operatorInput = {}) {
        HeadlessView view(site_.server(), "sa", site_.saPassword(), remote,
                          [this](const QString& line) { output_ += line; }, std::move(operatorInput));
        ConversionRun run(view);
        run.setReaderCheck([] { return true; });
        const Outcome outcome = run.Convert();
        summary_ = run.summary();
        context_ = run.context();
        return outcome;
    }

    QJsonObject dump() {
        const auto r = testsupport::SimulatorProcess::run(
            {"dump", "--mode", "service", "--sql-server", site_.server(), "--sql-login", "sa"},
            {"SQLCMDPASSWORD=" + site_.saPassword()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }

    std::vector<LogLine> log() {
        std::vector<LogLine> lines;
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
    std::unique_ptr<demo::SiteAccessServer> access_;
    std::shared_ptr<ui::RecordingMessageService> recorder_ = std::make_shared<ui::RecordingMessageService>();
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
    layout.terminals.push_back({7, "Entrada", "Porta principal", {"0000100017", "9999999999"}});
    layout.adminPassword = kAdminPassword;
    return layout;
}

TEST_F(FullRun, TheLogOfACompleteRunHasEveryStepInOrder) {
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
    const std::vector<LogLine> summary(steps.begin() + static_cast<long>(expected.size()), steps.end());
    steps.resize(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(steps[i].text, expected[i].text) << "line " << i;
    ASSERT_FALSE(summary.empty());
    EXPECT_TRUE(summary.front().text.startsWith("Summary: run finished")) << summary.front().text.toStdString();
    for (const LogLine& line : summary)
        EXPECT_FALSE(line.text.contains(site_.saPassword()) || line.text.contains(kAdminPassword) ||
                     line.text.contains("4321"));

    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Terminou!");
    EXPECT_EQ(shown[0].style, ui::vbInformation);
}

TEST_F(FullRun, TheServiceHoldsEveryTerminalAndUserOfTheInventoryAndASecondRunChangesNothing) {
    const demo::SiteLayout layout = demo::demoLayout(port_, kAdminPassword);
    build(layout);
    ASSERT_EQ(convert(), Outcome::Finished) << trace();
    const QJsonObject first = dump();

    // Every terminal of the seed, with the users the application held on it.
    std::map<qint32, std::set<QString>> expectedOn;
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
            if (id == "9999999999")
                continue;
            const demo::EmployeeRef ref = demo::findEmployee(layout, id);
            ASSERT_TRUE(ref) << id.toStdString();
            const bio::TextConversion c = bio::convertTemplateText(ref.employee->templateText);
            auto rs = store->Execute("Select FingerData, TemplateCount From AcUser Where UserID = '" + id + "'");
            ASSERT_FALSE(rs->Eof());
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
    EXPECT_EQ(dump(), first);
}

} // namespace
