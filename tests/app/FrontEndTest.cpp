// The command-line front ends run as real processes against a new embedded site.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The sa password each fixture's demo site is created with. It is passed only through
// SQLCMDPASSWORD, so the tests can check it never shows up in any output.
const QString kPassword = QStringLiteral("Front-End-1");

struct Result {
    // Stays -1 only if the helper never fills it.
    int exitCode = -1;
    QString out;
    QString err;
};

// ACC_BIN_DIR is a build-time macro naming the folder that holds the programs under test.
QString program(const QString& name) { return QStringLiteral(ACC_BIN_DIR) + "/" + name; }

// Runs one program to completion and returns its exit code and both outputs. input is written to
// its standard input, which is then closed, so a program reading a password sees end of input
// after it. A null password leaves SQLCMDPASSWORD unset. The reader is always the simulated one.
Result runProgram(const QString& name, const QStringList& args, const QString& password, const QByteArray& input = {}) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    // Removed first, so a value in the environment of whoever runs the tests never reaches a case
    // that passes a null password.
    env.remove("SQLCMDPASSWORD");
    env.insert("ACCONVERT_READER", "simulated");
    // Never the settings of whoever runs the tests.
    env.insert("ACCONVERT_CONFIG", "/nonexistent/acconvert.ini");
    if (!password.isNull())
        env.insert("SQLCMDPASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(program(name), args);
    // The helper returns a value, so it cannot use ASSERT. A failed start is recorded here, and
    // the caller's own checks then fail on the result.
    EXPECT_TRUE(p.waitForStarted(10000)) << name.toStdString();
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Each test gets a fresh site in its own temporary folder, made by acconvert demo init with
// kPassword. server_ is the embedded: server name that the other programs are pointed at.
class FrontEnds : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        site_ = dir_.path() + "/site";
        const Result init = runProgram("acconvert", {"demo", "init", site_}, kPassword);
        ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
        // The init output must not contain the password that was passed in.
        ASSERT_FALSE(init.out.contains(kPassword)) << "a given password is never echoed";
        server_ = "embedded:" + site_;
    }
    // Runs acsql as sa against the fixture's site. Pass a different password to test a failed
    // login.
    Result acsql(const QStringList& args, const QString& password = kPassword) {
        return runProgram("acsql", QStringList{"-S", server_, "-U", "sa"} + args, password);
    }

    QTemporaryDir dir_;
    QString site_, server_;
};

TEST_F(FrontEnds, HeadlessRunWithAWrongPasswordSaysWhyAndFails) {
    const Result r = runProgram("acconvert", {"--no-gui", "-S", server_, "-U", "sa"}, "wrong");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("Dados de Login Incorrectos:")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("18456 - Login failed for user 'sa'.")) << r.err.toStdString();
    // "wrong" is the password that was given, so it must appear in neither stream.
    EXPECT_FALSE(r.err.contains("wrong") || r.out.contains("wrong")) << "the password is never shown";
}

TEST_F(FrontEnds, HeadlessRunReadsThePasswordFromStandardInput) {
    // A null QString leaves SQLCMDPASSWORD unset, so the password arrives on standard input
    // instead, ended by a newline.
    const Result r =
        runProgram("acconvert", {"--no-gui", "-S", server_, "-U", "sa"}, QString(), kPassword.toUtf8() + "\n");
    // Logged in: the run goes as far as the inventory, where no access server answers.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("Falha na ligação ao Access Server! - "))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Summary: run ended at the inventory")) << r.out.toStdString();
    // The query only has to succeed: the Telvane log database exists, which shows the run got past
    // the login.
    const Result log = acsql({"-d", "Telvane", "-h", "-1", "-W", "-Q", "select count(*) from ConvLog"});
    EXPECT_EQ(log.exitCode, 0) << log.err.toStdString();
}

TEST_F(FrontEnds, AcsqlPrintsSqlServerErrorsAndExitsOnThemWithB) {
    struct Case {
        QStringList args;
        QString password;
        int exitCode;
        QString message;
    };
    // With -b, each error ends acsql with exit code 1 and its Msg line on standard error. In the
    // last case, without -b, the error text is still printed but the exit code stays 0.
    const std::vector<Case> cases{
        {{"-b", "-Q", "select 1"}, "bad", 1, "Msg 18456, Level 14, State 1, Server "},
        {{"-b", "-d", "NoSuchDb", "-Q", "select 1"}, kPassword, 1, "Msg 4060"},
        {{"-b", "-Q", "select * from NoSuchTable"}, kPassword, 1, "Msg 208, Level 16"},
        {{"-b", "-Q", "Create Database master"}, kPassword, 1, "Msg 1801"},
        {{"-Q", "select * from NoSuchTable"}, kPassword, 0, "Invalid object name 'NoSuchTable'."},
    };
    for (const Case& c : cases) {
        const Result r = acsql(c.args, c.password);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    const Result login = acsql({"-b", "-Q", "select 1"}, "bad");
    EXPECT_TRUE(login.err.contains("Login failed for user 'sa'."));
}

TEST_F(FrontEnds, AcsqlPrintsEachResultAndErrorOfABatchInTheOrderTheyCame) {
    // The second insert repeats key 1, so error 2627 is printed, yet the batch continues and
    // prints both selects.
    const Result r = acsql({"-h", "-1", "-W", "-Q",
                            "create table B (id int primary key); insert into B values (1); "
                            "select 'before'; insert into B values (1); select 'after'"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "before\nafter\n") << "the batch goes on after a duplicate key";
    EXPECT_TRUE(r.err.contains("Msg 2627")) << r.err.toStdString();
    // Here the conversion error 245 ends the whole batch, so 'after' is never printed.
    const Result stopped = acsql({"-h", "-1", "-W", "-Q", "select 'before'; select convert(int, 'x'); select 'after'"});
    EXPECT_EQ(stopped.out, "before\n") << "a conversion error ends the batch";
    EXPECT_TRUE(stopped.err.contains("Msg 245")) << stopped.err.toStdString();
}

TEST_F(FrontEnds, AcsqlFormatsResultSets) {
    const Result plain = acsql({"-Q", "select 'a' as x, 12 as y"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // By default each column is as wide as the longer of its header and its values, dashes go
    // under the header, and a blank line and a row count follow. For example, y holds 12, so its
    // header is padded to "y " and underlined "--".
    EXPECT_EQ(plain.out, "x y \n- --\na 12\n\n(1 rows affected)\n");
    // With -h -1, -W and -s "|", there are no headers, no padding and no row counts. Columns are
    // joined by the separator, and the second result set follows the first directly.
    const Result bare = acsql({"-h", "-1", "-W", "-s", "|", "-Q", "select 'a' as x, 12 as y; select 3 as z"});
    ASSERT_EQ(bare.exitCode, 0) << bare.err.toStdString();
    EXPECT_EQ(bare.out, "a|12\n3\n");
}

TEST_F(FrontEnds, AcsqlRunsScriptsInGoBatchesAndRefusesAPasswordArgument) {
    QFile script(dir_.path() + "/script.sql");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // GO ends a batch in either case. The select looks for lowercase 'scratch' yet prints
    // "Scratch", the name the database was created with.
    script.write("Create Database Scratch\nGO\nselect name from sysdatabases where name = 'scratch'\ngo\n");
    script.close();
    const Result r = acsql({"-b", "-h", "-1", "-W", "-i", script.fileName()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), "Scratch");
    // A password on the command line is refused with exit code 2.
    const Result refused = acsql({"-P", "secret", "-Q", "select 1"});
    EXPECT_EQ(refused.exitCode, 2);
}

TEST_F(FrontEnds, HeadlessRunWithoutAReaderStopsBeforeTheLogin) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    // The simulated reader is removed, and the configuration points at a file in the test folder
    // that was never written, so no reader is available.
    env.remove("ACCONVERT_READER");
    env.insert("SQLCMDPASSWORD", kPassword);
    env.insert("ACCONVERT_CONFIG", dir_.path() + "/empty.ini");
    p.setProcessEnvironment(env);
    p.start(program("acconvert"), {"--no-gui", "-S", server_, "-U", "sa"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError())
                    .contains(QString::fromUtf8("Para Realizar a Conversão, tem que ter um Hamster Instalado!")));
    // -d Telvane failing shows the log database was never created.
    const Result log = acsql({"-b", "-d", "Telvane", "-Q", "select 1"});
    EXPECT_EQ(log.exitCode, 1) << "no log database was made";
}

TEST(DemoInit, RefusesAFolderInUseAndGeneratesAPasswordWhenNoneIsGiven) {
    QTemporaryDir dir;
    const QString site = dir.path() + "/new";
    // No password is given, so demo init generates one and prints it after "password:".
    const Result made = runProgram("acconvert", {"demo", "init", site}, QString());
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // Captures the first run of non-space characters after the colon.
    const QRegularExpression shown(QStringLiteral("password\\s*:\\s*(\\S+)"));
    const auto match = shown.match(made.out);
    ASSERT_TRUE(match.hasMatch()) << made.out.toStdString();
    // The folder now holds a site, so a second init on it must fail.
    const Result again = runProgram("acconvert", {"demo", "init", site}, QString());
    EXPECT_NE(again.exitCode, 0);
    // The printed password is the one that works.
    const Result check =
        runProgram("acsql", {"-S", "embedded:" + site, "-U", "sa", "-b", "-Q", "select 1"}, match.captured(1));
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
}

} // namespace
