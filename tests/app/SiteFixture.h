#pragma once
// A whole demo site for one test: the embedded server, the desktop-mode simulator
// started from the layout's seed and the site's switch-over commands, in instant time.
#include "app/ConversionRun.h"
#include "app/DemoData.h"
#include "app/HeadlessView.h"
#include "app/ProcessLauncher.h"
#include "app/SiteAccessServer.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Settings.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include "support/SimulatorProcess.h"
#include "support/TempSite.h"
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

namespace testsite {

inline const QString kAdminPassword = QStringLiteral("Adm1n-pw");

// One site: its folder, settings file, simulator port and access server.
class Site {
public:
    Site() : config_(site_.dir() + "/acconvert.ini"), port_(demo::SiteAccessServer::freePort()) {}

    const testsupport::TempSite& sql() const { return site_; }
    QString server() const { return site_.server(); }
    const QString& config() const { return config_; }
    quint16 port() const { return port_; }
    demo::SiteAccessServer& access() { return *access_; }

    // Writes the layout's databases and starts the desktop-mode simulator; serviceSwitches
    // are added to the command that starts the service at the switch-over.
    void build(const demo::SiteLayout& layout, const QString& serviceSwitches = {}) {
        demo::populate(site_.connect("master"), layout);
        access_ = std::make_unique<demo::SiteAccessServer>(site_.dir(), testsupport::SimulatorProcess::programPath());
        access_->configure(port_, demo::simulatorSeed(layout), site_.saPassword(), config_);
        startCommand_ = QSettings(config_, QSettings::IniFormat).value("SwitchOver/StartCommand").toString();
        if (!serviceSwitches.isEmpty())
            QSettings(config_, QSettings::IniFormat)
                .setValue("SwitchOver/StartCommand", startCommand_ + ' ' + serviceSwitches);
        QString why;
        ASSERT_TRUE(access_->startApplication(&why)) << why.toStdString();
    }

    // Stops the service and starts it again by the site's command, without fault switches.
    void restartServiceWithoutFaults() {
        access_->stopAll();
        const auto words = splitShellWords(startCommand_);
        ASSERT_TRUE(words && !words->isEmpty());
        QProcess p;
        p.start(words->front(), words->mid(1));
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // The service's state as the simulator dumps it from the site's database.
    QJsonObject dump() const {
        const auto r = testsupport::SimulatorProcess::run(
            {"dump", "--mode", "service", "--sql-server", site_.server(), "--sql-login", "sa"},
            {"SQLCMDPASSWORD=" + site_.saPassword()});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }

    QStringList logTexts() const {
        QStringList lines;
        auto rs = site_.connect("Telvane")->Execute("Select LogText From ConvLog Order By NumRegisto");
        for (; !rs->Eof(); rs->MoveNext())
            lines << rs->Fields(0).Value().toString();
        return lines;
    }

private:
    testsupport::TempSite site_;
    QString config_;
    quint16 port_;
    QString startCommand_;
    std::unique_ptr<demo::SiteAccessServer> access_;
};

class SiteTest : public testing::Test {
protected:
    void SetUp() override {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_site";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv); // the form runs here too
        }
        settings::setConfigFile(main_.config());
        ui::setClock(std::make_shared<ui::ScaledClock>(0));
        ui::setMessageService(recorder_);
        port_ = main_.port();
    }
    void TearDown() override {
        ui::setMessageService(nullptr);
        ui::setClock(nullptr);
    }

    void build(const demo::SiteLayout& layout, const QString& serviceSwitches = {}) {
        main_.build(layout, serviceSwitches);
    }

    HeadlessView view(const Site* site = nullptr) {
        const Site& s = site ? *site : main_;
        return HeadlessView(s.server(), "sa", s.sql().saPassword(), false,
                            [this](const QString& line) { output_ += line; });
    }

    ConversionRun::Outcome convert(bool resumeOnly = false, const Site* site = nullptr) {
        HeadlessView v = view(site);
        ConversionRun run(v);
        run.setReaderCheck([] { return true; });
        const auto outcome = resumeOnly ? run.Resume() : run.Convert();
        summary_ = run.summary();
        return outcome;
    }

    // What the run printed and showed, for a failure's message.
    std::string trace() const {
        QString text = output_;
        for (const auto& b : recorder_->entries())
            text += QStringLiteral("[box %1] %2: %3\n").arg(b.style).arg(b.title, b.text);
        return text.toStdString();
    }

    Site main_;
    const testsupport::TempSite& site_ = main_.sql();
    quint16 port_ = 0;
    std::shared_ptr<ui::RecordingMessageService> recorder_ = std::make_shared<ui::RecordingMessageService>();
    QString output_;
    RunSummary summary_;
};

// A payroll database at the site's access server with the given employees.
inline demo::SourceDatabase payrollDatabase(const QString& name, quint16 port, std::vector<demo::Employee> employees) {
    demo::SourceDatabase db;
    db.name = name;
    db.kind = demo::DatabaseKind::Payroll;
    db.ipAddr = "127.0.0.1";
    db.port = port;
    db.adminPassword = kAdminPassword;
    db.adminTemplateText = demo::demoLayout(port, kAdminPassword).databases[0].adminTemplateText;
    db.employees = std::move(employees);
    return db;
}

// Employee `n` with a valid template of one to three fingers and a card of its own.
inline demo::Employee employee(int n) {
    const demo::SiteLayout demoSite = demo::demoLayout(1, kAdminPassword);
    demo::Employee e;
    e.code = QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
    e.name = QStringLiteral("Empregado %1").arg(n);
    e.pin = QStringLiteral("%1").arg(1000 + n);
    e.rf1 = "12";
    e.rf2 = QString::number(300 + n);
    e.templateText = demoSite.databases[0].employees[static_cast<std::size_t>(n % 10)].templateText;
    if (e.templateText.isEmpty())
        e.templateText = demoSite.databases[0].employees[0].templateText;
    return e;
}

} // namespace testsite
