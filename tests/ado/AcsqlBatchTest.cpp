// acsql's batch separator and row counts as sqlcmd's documentation describes them
// ("sqlcmd utility": GO [count]; "SET NOCOUNT (Transact-SQL)"), over an embedded site.
#include "support/TempSite.h"
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// exitCode stays -1 when the script file cannot be written or the tool does not end normally.
struct Outcome {
    int exitCode = -1;
    QString out;
};

// Writes the script to a temporary file, runs the acsql binary from ACC_BIN_DIR on it with -i, and
// returns its exit code and its whole output.
Outcome acsql(const testsupport::TempSite& site, const QString& script) {
    QTemporaryDir dir;
    const QString path = dir.filePath("script.sql");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(script.toUtf8());
    f.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The sa password goes in through the environment rather than on the command line.
    env.insert("SQLCMDPASSWORD", site.saPassword());
    p.setProcessEnvironment(env);
    // Merging the channels puts error text into out, so a failed assertion shows it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString(ACC_BIN_DIR) + "/acsql", {"-S", site.server(), "-U", "sa", "-d", "Shop", "-W", "-i", path});
    // Closing stdin keeps the tool from waiting for input that never comes.
    p.closeWriteChannel();
    // After 30 seconds the process is killed; its exit status is then not NormalExit, so exitCode
    // becomes -1.
    if (!p.waitForFinished(30000))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

TEST(AcsqlBatches, GoCountRunsTheBatchAgainAndNoCountHidesTheCounts) {
    testsupport::TempSite site;
    site.createDatabase("Shop");
    const Outcome r = acsql(site, "create table T (a int null)\n"
                                  "GO\n"
                                  "insert into T values (1)\n"
                                  "go 3\n"
                                  "select count(*) as total from T\n"
                                  "GO\n"
                                  "-- SET NOCOUNT ON in a comment changes nothing\n"
                                  "select 'SET NOCOUNT ON' as said\n"
                                  "GO\n"
                                  "SET NOCOUNT ON\n"
                                  "insert into T values (2)\n"
                                  "select a * 10 as tens from T where a = 2\n"
                                  "GO\n");
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    // Three inserts, the count and the quoted text report their rows; nothing after NOCOUNT.
    EXPECT_EQ(r.out.count("(1 rows affected)"), 5) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("total\n-----\n3\n")) << r.out.toStdString();
    // endsWith shows that no row count follows the last result.
    EXPECT_TRUE(r.out.endsWith("tens\n----\n20\n")) << r.out.toStdString();
}

} // namespace
