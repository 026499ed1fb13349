// The conversion run as it goes at a real site: every statement of acconvert
// and fidrelo through unixODBC and FreeTDS, here to acsqld over a demo site.
#include "TdsTestSupport.h"
#include "app/ConversionRun.h"
#include "app/DemoData.h"
#include "app/HeadlessView.h"
#include "app/SiteAccessServer.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include "support/SimulatorProcess.h"

namespace {

const QString kAdminPassword = QStringLiteral("Adm1n-pw");

class FullRunOverTds : public tdstest::ServerTest {
protected:
    void SetUp() override {
        tdstest::ServerTest::SetUp();
        // The site's own settings file, with the ODBC driver of this test.
        config_ = server_.site().dir() + "/acconvert.ini";
        settings::setConfigFile(config_);
        settings::setValue("Odbc/Driver", tdstest::kFreeTdsLibrary);
        ui::setClock(std::make_shared<ui::ScaledClock>(0));
        ui::setMessageService(recorder_);
        port_ = demo::SiteAccessServer::freePort();
    }
    void TearDown() override {
        access_.reset();
        ui::setMessageService(nullptr);
        ui::setClock(nullptr);
    }

    QString config_;
    quint16 port_ = 0;
    std::unique_ptr<demo::SiteAccessServer> access_;
    std::shared_ptr<ui::RecordingMessageService> recorder_ = std::make_shared<ui::RecordingMessageService>();
    QString output_;
};

} // namespace

// Disabled until the ODBC provider can update rows whose columns name no base
// table: acsqld, like SQL Server, names one only for text, ntext and image
// columns, and the run now stops after ActConfigura with -2147467259
// "Insufficient base table information for updating or refreshing."
// With the provider sending SET NO_BROWSETABLE ON after it connects (browse
// mode: every column then names its base table) the whole run passes, and so
// it does with main's provider as of d515779 (rows matched without base
// table names): enable it once this branch and that provider meet.
TEST_F(FullRunOverTds, DISABLED_TheDemoSiteConvertsThroughFreeTds) {
    const demo::SiteLayout layout = demo::demoLayout(port_, kAdminPassword);
    demo::populate(server_.site().connect("master"), layout);
    access_ = std::make_unique<demo::SiteAccessServer>(server_.site().dir(),
                                                       testsupport::SimulatorProcess::programPath());
    access_->configure(port_, demo::simulatorSeed(layout), server_.site().saPassword(), config_);
    QString why;
    ASSERT_TRUE(access_->startApplication(&why)) << why.toStdString();

    HeadlessView view(server_.serverName(), "sa", server_.site().saPassword(), false,
                      [this](const QString& line) { output_ += line; });
    ConversionRun run(view);
    run.setReaderCheck([] { return true; });
    EXPECT_EQ(run.Convert(), ConversionRun::Outcome::Finished) << output_.toStdString();

    // The run's log, written through FreeTDS, read back the same way.
    auto rs = open("Telvane")->Execute("Select LogText From ConvLog Order By NumRegisto");
    QStringList lines;
    for (; !rs->Eof(); rs->MoveNext())
        lines << rs->Fields(0).Value().toString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), "Ligado ao AppAcServer 127.0.0.1 ");
    EXPECT_TRUE(lines.contains("Fim Registo dos Utilizadores nos Terminais"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith("Summary: run finished");
    })) << lines.join('\n').toStdString();
}
