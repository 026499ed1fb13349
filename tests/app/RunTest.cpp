/*
 * Drives ConversionRun end to end against an embedded SQL site that is created fresh in a
 * temporary folder for each test. Message boxes go to a recording service instead of the screen.
 * Each test builds a HeadlessView with a server, login and password, replaces the reader check,
 * and calls Convert. It then inspects the recorded boxes, the globals gSQLLogin and gSQLPassword,
 * and the ConvLog table through a separate connection. SetUp installs the recorder before any run,
 * and TearDown removes it so later suites do not write into it.
 */
#include "app/ConversionRun.h"
#include "app/HeadlessView.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "platform/ui/MessageService.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Password given to createSite; the helpers log in as sa with it, so any other password is
// expected to fail at login.
const QString kPassword = QStringLiteral("Demo-Pass1");

class ConversionRunTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The site must exist before server_ is built from the same folder; "embedded:" plus the
        // path is the server name used by both HeadlessView and CreateDBConnection.
        ado::embedded::createSite(dir_.path(), kPassword);
        server_ = "embedded:" + dir_.path();
        // Installed per test, so each test's entries() start empty.
        ui::setMessageService(recorder_);
    }
    void TearDown() override { ui::setMessageService(nullptr); }

    // Runs one full conversion with the login written as " sa " to exercise trimming; an empty
    // server falls back to the fixture's site. The Nth call within one test writes "line of run N"
    // to the log, which the second-run test depends on.
    ConversionRun::Outcome convert(const QString& password, const QString& server = {}) {
        HeadlessView view(server.isEmpty() ? server_ : server, " sa ", password, false, [](const QString&) {});
        ConversionRun run(view);
        // The reader check is replaced so the run does not depend on a fingerprint reader being
        // attached.
        run.setReaderCheck([] { return true; });
        const auto outcome = run.Convert();
        // A run that got past the log keeps it open for the caller's lines.
        run.InsertTelvaneLog(QStringLiteral("line of run %1").arg(++runs_));
        return outcome;
    }

    // Opens an inspection connection independent of the run; a failure is a non-fatal expectation
    // that reports the code and text, and the connection is still returned.
    ado::ConnectionPtr open(const QString& database) {
        auto conn = ado::Connection::create();
        qint32 code = 0;
        QString text;
        EXPECT_TRUE(CSql().CreateDBConnection(conn, server_, database, "sa", kPassword, 10, code, text, 0))
            << code << " " << text.toStdString();
        return conn;
    }

    // The name is pasted into the statement, so it must be a plain name without quotes.
    bool databaseExists(const QString& name) {
        auto rs = open("master")->Execute("Select name from sysdatabases where name = '" + name + "'");
        return !rs->Eof();
    }

    QTemporaryDir dir_;
    QString server_;
    // Shared with the message service, so every box the run shows lands here and is readable
    // through entries().
    std::shared_ptr<ui::RecordingMessageService> recorder_ = std::make_shared<ui::RecordingMessageService>();
    int runs_ = 0;
};

// A bad password stops the run at the login box: one critical box carrying the server's number and
// message, and no log database is created.
TEST_F(ConversionRunTest, WrongPasswordGivesOneLoginBoxAndTouchesNothing) {
    EXPECT_EQ(convert("wrong"), ConversionRun::Outcome::Ended);
    const auto boxes = recorder_->entries();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Dados de Login Incorrectos:");
    EXPECT_EQ(boxes[0].text, "18456 - Login failed for user 'sa'.");
    EXPECT_EQ(boxes[0].style, ui::vbCritical);
    EXPECT_EQ(gSQLLogin, "sa") << "the login is taken without its blanks";
    EXPECT_FALSE(databaseExists("Telvane"));
}

// A path under the site that does not exist still fails at login, but the box must carry a real
// error number, not 0, before the " - " separator.
TEST_F(ConversionRunTest, AServerThatIsNotThereGivesItsNumberAndText) {
    EXPECT_EQ(convert(kPassword, "embedded:" + dir_.path() + "/missing"), ConversionRun::Outcome::Ended);
    const auto boxes = recorder_->entries();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Dados de Login Incorrectos:");
    EXPECT_TRUE(boxes[0].text.contains(" - ")) << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].text.startsWith("0 - ")) << boxes[0].text.toStdString();
}

// No source database qualifies and no access server answers: the log is made and the
// run stops at the inventory with the SDK's text.
TEST_F(ConversionRunTest, WithoutSourcesItPreparesTheLogAndStopsAtTheInventory) {
    ASSERT_EQ(convert(kPassword), ConversionRun::Outcome::Ended);
    const auto boxes = recorder_->entries();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QString::fromUtf8("Falha na ligação ao Access Server! - ")))
        << boxes[0].text.toStdString();
    // The box must carry more than the fixed prefix, so the error text after it is not empty.
    EXPECT_GT(boxes[0].text.size(), QString::fromUtf8("Falha na ligação ao Access Server! - ").size());
    EXPECT_EQ(boxes[0].style, ui::vbCritical);
    // The log table's shape is checked column by column: LogDate is a 10-character field, and
    // PK_ConvLog must exist on the table.
    auto rs = open("Telvane")->Execute("Select * from ConvLog");
    ASSERT_EQ(rs->FieldCount(), 4);
    EXPECT_EQ(rs->Fields(0).Name(), "NumRegisto");
    EXPECT_EQ(rs->Fields(1).Name(), "LogDate");
    EXPECT_EQ(rs->Fields(2).Name(), "LogText");
    EXPECT_EQ(rs->Fields(3).Name(), "InvalidFPError");
    EXPECT_EQ(rs->Fields(1).DefinedSize(), 10);
    CSql sql;
    auto log = open("Telvane");
    EXPECT_TRUE(sql.SQLCheckIndex(log, "ConvLog", "PK_ConvLog"));
}

// A first run prepares the log, and a second run in the same test then writes to it directly.
// InsertTelvaneLog strips apostrophes in the caller's own string. Its flag defaults to 0 and is
// stored rather than left null.
TEST_F(ConversionRunTest, LogLinesLoseTheirApostrophesAndDefaultToZero) {
    ASSERT_EQ(convert(kPassword), ConversionRun::Outcome::Ended);
    HeadlessView view(server_, "sa", kPassword, false, [](const QString&) {});
    ConversionRun run(view);
    run.setReaderCheck([] { return true; });
    ASSERT_EQ(run.Convert(), ConversionRun::Outcome::Ended);
    QString text = "Ligado ao AppAcServer 127.0.0.1' O'Brien";
    run.InsertTelvaneLog(text);
    EXPECT_EQ(text, "Ligado ao AppAcServer 127.0.0.1 OBrien") << "the caller's text loses them too";
    run.InsertTelvaneLog(QStringLiteral("Utilizador 0000100017 Erro: recusado"), 1);
    auto rs = open("Telvane")->Execute("Select LogDate, LogText, InvalidFPError from ConvLog where LogText like "
                                       "'Ligado%' or LogText like 'Utilizador%' order by NumRegisto");
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("LogText").Value().toString(), "Ligado ao AppAcServer 127.0.0.1 OBrien");
    EXPECT_EQ(rs->Fields("InvalidFPError").Value().toInt(), 0);
    EXPECT_FALSE(rs->Fields("InvalidFPError").Value().isNull());
    // LogDate holds 10 characters, matching the column size checked in the inventory test.
    EXPECT_EQ(rs->Fields("LogDate").Value().toString().size(), 10);
    rs->MoveNext();
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields("InvalidFPError").Value().toInt(), 1);
}

TEST_F(ConversionRunTest, ASecondRunAddsItsLinesAfterTheFirst) {
    ASSERT_EQ(convert(kPassword), ConversionRun::Outcome::Ended);
    ASSERT_EQ(convert(kPassword), ConversionRun::Outcome::Ended);
    // Existing database, table and columns fail quietly: only the inventory's box, once a run.
    EXPECT_EQ(recorder_->entries().size(), 2u);
    auto rs = open("Telvane")->Execute("Select NumRegisto, LogText from ConvLog where LogText like 'line of run%' "
                                       "order by NumRegisto");
    QStringList texts;
    QList<qint64> numbers;
    while (!rs->Eof()) {
        numbers << rs->Fields("NumRegisto").Value().toLongLong();
        texts << rs->Fields("LogText").Value().toString();
        rs->MoveNext();
    }
    EXPECT_EQ(texts, (QStringList{"line of run 1", "line of run 2"}));
    ASSERT_EQ(numbers.size(), 2);
    // NumRegisto grows with each insert, so the first run's line gets the lower number.
    EXPECT_LT(numbers[0], numbers[1]);
}

// When the reader check returns false, the run ends with one critical box before touching the
// server, so no log database appears.
TEST_F(ConversionRunTest, WithoutAReaderNothingIsAttempted) {
    HeadlessView view(server_, "sa", kPassword, false, [](const QString&) {});
    ConversionRun run(view);
    run.setReaderCheck([] { return false; });
    EXPECT_EQ(run.Convert(), ConversionRun::Outcome::Ended);
    ASSERT_EQ(recorder_->entries().size(), 1u);
    EXPECT_EQ(recorder_->entries()[0].style, ui::vbCritical);
    EXPECT_FALSE(databaseExists("Telvane"));
}

TEST_F(ConversionRunTest, OnlySpacesAreTrimmedFromTheSqlBoxes) {
    // A password that ends in a tab is that password; spaces around it are not.
    auto master = open("master");
    // A login whose password ends in a tab; it is made sysadmin so the run can get past login with
    // it.
    master->Execute("Create Login tabbed With Password = 'Pw-1\t'");
    master->Execute("Exec sp_addsrvrolemember 'tabbed', 'sysadmin'");
    // Two spaces on each side of the tabbed password; trimming must drop only those spaces.
    HeadlessView view(server_, "tabbed", "  Pw-1\t  ", false, [](const QString&) {});
    ConversionRun run(view);
    run.setReaderCheck([] { return true; });
    run.Convert();
    ASSERT_FALSE(recorder_->entries().empty());
    // Success means the first box is not the login failure; later boxes, such as the inventory's,
    // are allowed.
    EXPECT_NE(recorder_->entries()[0].title, "Dados de Login Incorrectos:")
        << recorder_->entries()[0].text.toStdString();
    EXPECT_EQ(gSQLPassword, "Pw-1\t");
}

} // namespace
