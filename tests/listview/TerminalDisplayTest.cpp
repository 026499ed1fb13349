// The access-server client's terminal list, filled from a running acserver-sim
// in service mode into a Qt list view offscreen.
#include "acserver/cAcServer.h"
#include "listview/CListViewManager.h"
#include "platform/acsdk/AcServerErrorText.h"
#include "platform/core/Settings.h"
#include "platform/core/Variant.h"
#include "platform/ui/widgets/QtListView.h"
#include "support/SimulatorProcess.h"
#include "support/TempSite.h"
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using acserver::cAcServer;
using testsupport::SimulatorProcess;

namespace {

// Same single offscreen application as the other suites, under its own name.
QApplication& app() {
    static int argc = 1;
    static char name[] = "terminal_display_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* instance = new QApplication(argc, argv);
    return *instance;
}

// Used both to check the run administrator and, when that fails, to create it.
const QString kAdminPassword = "adm-pw";

class TerminalDisplay : public ::testing::Test {
protected:
    // Each test gets a fresh config file, a temporary SQL site and a simulator in service mode
    // seeded with terminals 5 (status 1) and 7 (status 0). Terminal 7's MAC is written with
    // dashes. Setup then connects, makes sure the administrator exists and enrols both terminals
    // with a name and a "Porta <id>" description.
    void SetUp() override {
        app();
        settings::setConfigFile(config.filePath("acconvert.ini"));
        // TempSite's constructor reports a missing server by throwing, which becomes a setup
        // failure naming the cause.
        try {
            site = std::make_unique<testsupport::TempSite>();
        } catch (const std::exception& e) {
            FAIL() << "no site: " << e.what();
        }
        SimulatorProcess::Options o;
        o.mode = "service";
        o.sqlServer = site->server();
        o.sqlPassword = site->saPassword();
        o.seedJson = R"({"terminals": [
            {"id": 5, "mac": "001A2B3C4D5E", "hardwareId": 77, "ip": "192.168.1.5", "status": 1},
            {"id": 7, "mac": "00-1A-2B-3C-4D-5F", "hardwareId": 78, "ip": "192.168.1.7", "status": 0}]})";
        sim = std::make_unique<SimulatorProcess>(o);
        QString why;
        ASSERT_TRUE(sim->start(&why)) << why.toStdString();

        session = std::make_unique<cAcServer>();
        ASSERT_TRUE(session->AM_ConnectToServer(0, "127.0.0.1", sim->port()));
        // When the check fails, the administrator is added and checked again, so a seeded database
        // with or without it both pass.
        if (!session->AM_CheckAdmin(acserver::kRunAdministratorId, kAdminPassword, true)) {
            ASSERT_EQ(session->User_AddUser(acserver::kRunAdministratorId, "Administrador Nitgen", kAdminPassword, "",
                                            {}, 0, "", "", "", 1, 2),
                      std::optional<bool>(true));
            ASSERT_TRUE(session->AM_CheckAdmin(acserver::kRunAdministratorId, kAdminPassword, true));
        }
        for (auto [id, name] : {std::pair{5, "Entrada"}, std::pair{7, "Armazém"}}) {
            QString n = name, d = QString("Porta %1").arg(id);
            ASSERT_EQ(session->Terminal_EnrolTerminal(id, n, d), std::optional<bool>(true))
                << session->ErrorDescription().toStdString();
        }
    }

    // The session disconnects and is destroyed before the simulator it talks to is stopped; each
    // step is guarded because SetUp may have stopped early.
    void TearDown() override {
        if (session)
            session->AM_Disconnect();
        session.reset();
        if (sim)
            sim->stop();
    }

    // Searches the ID field from row 1; the answer is -1 when no row has that id.
    int rowOf(CListViewManager& m, qint32 id) { return m.FindItem("ID", id, 1); }

    QTemporaryDir config;
    std::unique_ptr<testsupport::TempSite> site;
    std::unique_ptr<SimulatorProcess> sim;
    std::unique_ptr<cAcServer> session;
};

// With no list view attached, column creation returns an empty value, no manager is made and
// loading answers false.
TEST_F(TerminalDisplay, WithoutAListViewNothingIsCreated) {
    EXPECT_TRUE(var::isEmpty(session->Terminal_CreateLvwCols()));
    EXPECT_EQ(session->clsLvwTerminais(), nullptr);
    EXPECT_FALSE(session->Terminal_LoadTerminaisToLvw());
}

TEST_F(TerminalDisplay, LoadedTwiceShowsOneRowPerTerminalWithItsStatusText) {
    ui::QtListView view;
    // A header already on the view must be removed, leaving exactly the 8 terminal columns.
    view.addHeader("old", 100, 0); // a header left by the host goes
    session->setLvwTerminais(&view);
    EXPECT_TRUE(var::isEmpty(session->Terminal_CreateLvwCols()));
    ASSERT_NE(session->clsLvwTerminais(), nullptr);
    ASSERT_EQ(view.headerCount(), 8);
    const QStringList captions{"ID", "Nome", "Descrição", "Estado", "IP", "MacAddr", "HardwareID", "TerminalStatus"};
    const int widths[] = {600, 1200, 1200, 1500, 2000, 750, 0, 0};
    for (int h = 1; h <= 8; ++h) {
        EXPECT_EQ(view.headerText(h), captions[h - 1]);
        EXPECT_EQ(view.headerWidth(h), widths[h - 1]);
    }
    // HardwareID and TerminalStatus have width 0; columnWidth takes a 0-based index, so 6 is the
    // seventh header.
    EXPECT_EQ(view.widget()->columnWidth(6), 0);

    ASSERT_TRUE(session->Terminal_LoadTerminaisToLvw());
    // Loading twice still gives 2 rows, so a load replaces the rows rather than adding to them.
    ASSERT_TRUE(session->Terminal_LoadTerminaisToLvw());
    ASSERT_EQ(view.itemCount(), 2);

    CListViewManager& m = *session->clsLvwTerminais();
    const int r5 = rowOf(m, 5);
    const int r7 = rowOf(m, 7);
    ASSERT_GT(r5, 0);
    ASSERT_GT(r7, 0);
    // Values are read by field name (Name, Description, NodeStatus), not by caption.
    EXPECT_EQ(m.GetColumnValue("Name", r5).toString(), "Entrada");
    EXPECT_EQ(m.GetColumnValue("Description", r7).toString(), "Porta 7");
    EXPECT_EQ(m.GetColumnValue("NodeStatus", r5).toString(), acsdk::TerminalStatusText(1));
    // Status 1 shows as "Desligado" and 0 as "Normal", the same text acsdk::TerminalStatusText
    // gives. The raw code stays readable as TerminalStatusCode.
    EXPECT_EQ(m.GetColumnValue("NodeStatus", r5).toString(), "Desligado");
    EXPECT_EQ(m.GetColumnValue("NodeStatus", r7).toString(), "Normal");
    EXPECT_EQ(m.GetColumnValue("TerminalStatusCode", r5).toString(), "1");
    EXPECT_EQ(m.GetColumnValue("IPAddress", r5).toString(), "192.168.1.5");
    // The dashed MAC is stored as 12 characters with no separators.
    EXPECT_EQ(m.GetColumnValue("MacAddr", r7).toString(), "001A2B3C4D5F");
    EXPECT_EQ(m.GetColumnValue("HardwareID", r7).toString(), "78"); // hidden, still readable
}

} // namespace
