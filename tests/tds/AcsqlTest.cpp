// The project's sqlcmd-style client reaches acsqld as it reaches SQL Server:
// "host,port" as the server, the password from SQLCMDPASSWORD.
#include "TdsTestSupport.h"
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Runs the acsql client against the fixture's acsqld and collects its merged output; the password
// is given only through SQLCMDPASSWORD.
class Acsql : public tdstest::ServerTest {
protected:
    struct Run {
        int exitCode = -1;
        QString out;
    };
    Run run(const QStringList& args, const QString& password) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SQLCMDPASSWORD", password);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString(ACC_BIN_DIR) + "/acsql",
                QStringList{"--config", settings::configFile(), "-S", server_.serverName(), "-U", "sa"} + args);
        // With its input closed, the client cannot block waiting on stdin.
        p.closeWriteChannel();
        if (!p.waitForFinished(30000))
            p.kill();
        // The exit code is -1 when the client crashed or was killed after the 30 s wait.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
    }
};

} // namespace

TEST_F(Acsql, QueriesThroughFreeTdsAndReportsServerErrors) {
    server_.site().createDatabase("shop");
    const Run ok = run({"-d", "shop", "-Q",
                        "Create Table T (a int, b nvarchar(10)); Insert Into T Values (1, N'é'); "
                        "Select a, b From T; Select db_name() As d"},
                       server_.site().saPassword());
    EXPECT_EQ(ok.exitCode, 0) << ok.out.toStdString();
    // Finding "1 é" shows that the row came back with its non-ASCII text intact.
    EXPECT_TRUE(ok.out.contains(QString::fromUtf8("1 é"))) << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains("shop")) << ok.out.toStdString();

    // A wrong password must be refused with the server's login message, and the password itself
    // must not be echoed in the output.
    const Run refused = run({"-Q", "Select 1"}, "wrong");
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.out.contains("Login failed for user 'sa'.")) << refused.out.toStdString();
    EXPECT_FALSE(refused.out.contains("wrong"));

    // With -b, the server's error must also give a nonzero exit code.
    const Run failed = run({"-b", "-Q", "Select * From Missing"}, server_.site().saPassword());
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_TRUE(failed.out.contains("Invalid object name 'Missing'.")) << failed.out.toStdString();
}
