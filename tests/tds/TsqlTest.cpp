// FreeTDS's tsql shows what the ODBC layer hides: each message's severity and
// state, and the server's order of the messages of a refused login.
#include "TdsTestSupport.h"
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

namespace {

const QString kTsql = "/usr/bin/tsql";

class Tsql : public tdstest::ServerTest {
protected:
    // Runs tsql with the password and the input on its standard input; the merged output.
    QString run(const QString& input, const QStringList& extra = {}) {
        QProcess p;
        // Without a controlling terminal tsql reads its password prompt from standard input.
        p.setChildProcessModifier([] { ::setsid(); });
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(kTsql, QStringList{"-H", "127.0.0.1", "-p", QString::number(server_.port()), "-U", "sa"} + extra);
        if (!p.waitForStarted(10000))
            return "tsql did not start";
        p.write((server_.site().saPassword() + "\n" + input + "\nexit\n").toUtf8());
        p.closeWriteChannel();
        if (!p.waitForFinished(30000))
            p.kill();
        return QString::fromUtf8(p.readAll());
    }
};

} // namespace

TEST_F(Tsql, MessagesCarrySeverityAndStateInTheServersOrder) {
    if (!QFileInfo(kTsql).isExecutable())
        GTEST_SKIP() << "freetds-bin is not installed";
    const QString refused = run({}, {"-D", "nosuchdb"});
    const qsizetype first = refused.indexOf("Msg 4060 (severity 11, state 1)");
    const qsizetype second = refused.indexOf("Msg 18456 (severity 14, state 1)");
    EXPECT_GE(first, 0) << refused.toStdString();
    EXPECT_GT(second, first) << refused.toStdString();

    const QString errors = run("select * from nosuch\ngo\nselect 1 from\ngo\nselect 2 as two\ngo");
    EXPECT_TRUE(errors.contains("Msg 208 (severity 16, state 1)")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("\"Invalid object name 'nosuch'.\"")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("Msg 156 (severity 15, state 1)")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("two\n2\n(1 row affected)")) << errors.toStdString();

    // What ran before the failing statement of a batch still reaches the client, then the error.
    const QString partly = run("select 5 as five\nselect * from nosuch\ngo");
    const qsizetype rows = partly.indexOf("five\n5\n");
    EXPECT_GE(rows, 0) << partly.toStdString();
    EXPECT_GT(partly.indexOf("Msg 208 (severity 16, state 1)"), -1) << partly.toStdString();
}

TEST_F(Tsql, PrintAndLowSeverityRaiserrorArriveAsInformationalMessages) {
    if (!QFileInfo(kTsql).isExecutable())
        GTEST_SKIP() << "freetds-bin is not installed";
    const QString out =
        run("PRINT 'printed here'\ngo\nRAISERROR('warned %d times', 10, 1, 5)\ngo\nselect 3 as three\ngo");
    EXPECT_TRUE(out.contains("printed here")) << out.toStdString();
    EXPECT_TRUE(out.contains("Msg 50000 (severity 10, state 1)")) << out.toStdString();
    EXPECT_TRUE(out.contains("warned 5 times")) << out.toStdString();
    EXPECT_TRUE(out.contains("three\n3\n(1 row affected)")) << out.toStdString();
}
