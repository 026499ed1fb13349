// fidrelo as the run starts it: a separate process, the parameter string as its
// one argument, the password on its standard input, against an embedded site.
#include "bio/TemplateBlock.h"
#include "platform/ado/Command.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "platform/core/Variant.h"
#include "platform/nbio/Generator.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Used both to create the embedded site and as the login password. The tests search the child's
// command line and error output for this text, so it must not appear in any parameter string.
const QString kPassword = "Fp#Conv3rt'2026";
// The fields are table, key column, key value, source, destination and count. The two empty fields
// mean there is no key column and no key value, so fidrelo converts every row of the table.
const QString kConfig = "configura;;;nacadminfir;bytenacadminfir;nacadmintemplatecount";

// Runs the fidrelo executable found in the directory named by ACC_BIN_DIR.
QString fidreloPath() { return QString(ACC_BIN_DIR) + "/fidrelo"; }

// Expected destination bytes for a source text, computed in-process with the same converter. The
// tests therefore compare fidrelo's output with bio::convertTemplateText rather than with fixed
// bytes.
QVariant blockOf(const QString& text) { return bio::convertTemplateText(text).block.bytes; }

struct Result {
    // Stays -1 when the child did not exit normally, so a crash never passes as exit code 0.
    int exitCode = -1;
    QString stderrText;
};

class FidreloTest : public ::testing::Test {
protected:
    // Builds a fresh site for each test. It creates two databases through master, then the
    // configuration and employee tables in the first database and the payroll table in the second.
    // It keeps both connections open so the tests can seed and read rows.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ado::embedded::createSite(dir.path(), kPassword);
        server = "embedded:" + dir.path();
        auto master = connect("master");
        master->Execute("CREATE DATABASE ArdunPonto0002");
        master->Execute("CREATE DATABASE Vantiro0001");
        // The master connection only creates the databases and is closed once they exist.
        master->Close();

        ardun = connect("ArdunPonto0002");
        ardun->Execute("CREATE TABLE Configura (NumRegisto numeric(18,0) IDENTITY(1,1) NOT NULL, NacAdminFir text "
                       "NULL, byteNacAdminFir image NULL, NacAdminTemplateCount smallint NULL)");
        ardun->Execute("CREATE TABLE Empregados (Codigo varchar(10) NOT NULL, Nome varchar(40) NULL, Impressao1 text "
                       "NULL, byteImpressao1 image NULL, Impressao1TemplateCount smallint NULL)");
        vantiro = connect("Vantiro0001");
        vantiro->Execute("CREATE TABLE rp_emprelponto (Empregado varchar(10) NOT NULL, Impressao1 text NULL, "
                         "byteImpressao1 image NULL, Impressao1TemplateCount smallint NULL)");
    }

    // Opens one database of the embedded site as sa, passing kPassword to Open instead of putting
    // it in the connection string.
    ado::ConnectionPtr connect(const QString& database) {
        ado::ConnectionString cs;
        cs.set("Data Source", server);
        cs.set("Initial Catalog", database);
        cs.set("User ID", "sa");
        auto c = ado::Connection::create();
        c->Open(cs.toString(), "sa", kPassword);
        return c;
    }

    // Binds each value as one parameter: a QByteArray as long binary, and any other value as wide
    // text, both with size 8080.
    static void exec(const ado::ConnectionPtr& conn, const QString& sql, const std::vector<QVariant>& values) {
        ado::Command cmd;
        cmd.setActiveConnection(conn);
        cmd.setCommandText(sql);
        for (const QVariant& v : values) {
            const bool binary = v.typeId() == QMetaType::QByteArray;
            cmd.appendParameter(
                cmd.CreateParameter({}, binary ? ado::adLongVarBinary : ado::adVarWChar, ado::adParamInput, 8080, v));
        }
        cmd.Execute(nullptr, ado::adExecuteNoRecords);
    }

    // Block and count default to null, so a new employee row starts out unconverted.
    void addEmployee(const QString& code, const QVariant& text, const QVariant& block = var::null(),
                     const QVariant& count = var::null()) {
        exec(ardun,
             "INSERT INTO Empregados (Codigo, Nome, Impressao1, byteImpressao1, Impressao1TemplateCount) "
             "VALUES (?, ?, ?, ?, ?)",
             {code, "Nome " + code, text, block, count});
    }

    // The destination and count columns of the rows a query selects, in order.
    static std::vector<std::pair<QVariant, QVariant>> converted(const ado::ConnectionPtr& conn, const QString& sql) {
        // Only the first two columns of each row are kept; further selected columns, such as
        // Codigo in one test, are ignored.
        std::vector<std::pair<QVariant, QVariant>> out;
        auto rs = conn->Execute(sql);
        for (; !rs->Eof(); rs->MoveNext())
            out.emplace_back(rs->Fields(0).Value(), rs->Fields(1).Value());
        return out;
    }

    QString params(const QString& database, const QString& rest) const {
        // Fills the third field, the password, with nothing, because fidrelo refuses a password
        // there and reads it from standard input.
        return QString("%1;sa;;%2;%3").arg(server, database, rest);
    }

    // Starts fidrelo, lets the test look at the running process, then hands it the password.
    Result run(const QString& parameters, const QString& password = kPassword,
               const std::function<void(qint64 pid)>& whileWaiting = {}) {
        QProcess p;
        p.start(fidreloPath(), {parameters});
        EXPECT_TRUE(p.waitForStarted(10000)) << p.errorString().toStdString();
        // The password is written only after the callback returns, so the callback sees fidrelo
        // still waiting on standard input with its parameters already on the command line.
        if (whileWaiting)
            whileWaiting(p.processId());
        p.write((password + "\n").toUtf8());
        // Closing the write channel gives fidrelo end of input after the single password line.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    QTemporaryDir dir;
    QString server;
    ado::ConnectionPtr ardun;
    ado::ConnectionPtr vantiro;
};

} // namespace

TEST_F(FidreloTest, ConvertsEveryRowOfTheConfigurationTable) {
    // Each expected count in these tests is twice the first argument of generateTemplateText: 2
    // gives 4 and 10 gives 20.
    const QString two = nbio::generateTemplateText(2, 1), ten = nbio::generateTemplateText(10, 2);
    exec(ardun, "INSERT INTO Configura (NacAdminFir) VALUES (?)", {two});
    exec(ardun, "INSERT INTO Configura (NacAdminFir) VALUES (?)", {ten});
    // This row has no source text but does have an old block and count. It must come out with a
    // null block and a count of 0, and so must the row whose text is only spaces.
    exec(ardun, "INSERT INTO Configura (NacAdminFir, byteNacAdminFir, NacAdminTemplateCount) VALUES (?, ?, ?)",
         {var::null(), QByteArray(8080, '\x01'), 6});
    exec(ardun, "INSERT INTO Configura (NacAdminFir) VALUES (?)", {"   "});

    // With no key, fidrelo walks every row of Configura; success means exit code 0 and nothing on
    // standard error.
    const Result r = run(params("ArdunPonto0002", kConfig));
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
    EXPECT_TRUE(r.stderrText.isEmpty()) << r.stderrText.toStdString();

    const auto rows =
        converted(ardun, "SELECT byteNacAdminFir, NacAdminTemplateCount FROM Configura ORDER BY NumRegisto");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].first.toByteArray(), blockOf(two).toByteArray());
    EXPECT_EQ(rows[0].second.toInt(), 4);
    EXPECT_EQ(rows[1].first.toByteArray(), blockOf(ten).toByteArray());
    EXPECT_EQ(rows[1].second.toInt(), 20);
    // Rows 2 and 3 had no usable text. Their block is cleared to null and their count set to a
    // non-null 0, which tells them apart from rows fidrelo never touched.
    for (std::size_t i : {2u, 3u}) {
        EXPECT_TRUE(var::isNull(rows[i].first)) << i;
        EXPECT_EQ(rows[i].second.toInt(), 0) << i;
        EXPECT_FALSE(var::isNull(rows[i].second)) << i;
    }
}

TEST_F(FidreloTest, ConvertsOnlyTheEmployeeWhoseKeyMatchesAsText) {
    const QString t = nbio::generateTemplateText(3, 17);
    // The key is compared as text, so converting "00017" must not also convert "17", which a
    // numeric comparison would match.
    addEmployee("00017", t);
    addEmployee("17", nbio::generateTemplateText(1, 18));
    // A key containing a single quote must reach the query intact and convert its row, while the
    // employee "O" stays untouched.
    addEmployee("O'Neil", nbio::generateTemplateText(5, 19));
    addEmployee("O", nbio::generateTemplateText(1, 20));

    Result r =
        run(params("ArdunPonto0002", "empregados;Codigo;00017;impressao1;byteimpressao1;impressao1templatecount"));
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
    r = run(params("ArdunPonto0002", "empregados;Codigo;O'Neil;impressao1;byteimpressao1;impressao1templatecount"));
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();

    const auto rows = converted(ardun, "SELECT byteImpressao1, Impressao1TemplateCount, Codigo FROM Empregados");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].first.toByteArray(), blockOf(t).toByteArray());
    EXPECT_EQ(rows[0].second.toInt(), 6);
    EXPECT_TRUE(var::isNull(rows[1].first)); // "17" is another employee
    EXPECT_TRUE(var::isNull(rows[1].second));
    EXPECT_EQ(rows[2].second.toInt(), 10);
    // The row with the quoted key is checked by its count and by its block length against
    // bio::kBlockSize.
    EXPECT_EQ(rows[2].first.toByteArray().size(), bio::kBlockSize);
    EXPECT_TRUE(var::isNull(rows[3].second));

    const QString p = nbio::generateTemplateText(4, 30);
    // The same source text is stored under two payroll keys; converting 00005 must leave 00006
    // with a null count.
    exec(vantiro, "INSERT INTO rp_emprelponto (Empregado, Impressao1) VALUES (?, ?)", {"00005", p});
    exec(vantiro, "INSERT INTO rp_emprelponto (Empregado, Impressao1) VALUES (?, ?)", {"00006", p});
    // Lower-case table and column names in the parameters still match the mixed-case names created
    // in SetUp.
    r = run(params("Vantiro0001", "rp_emprelponto;empregado;00005;impressao1;byteimpressao1;impressao1templatecount"));
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
    const auto payroll =
        converted(vantiro, "SELECT byteImpressao1, Impressao1TemplateCount FROM rp_emprelponto ORDER BY Empregado");
    ASSERT_EQ(payroll.size(), 2u);
    EXPECT_EQ(payroll[0].first.toByteArray(), blockOf(p).toByteArray());
    EXPECT_EQ(payroll[0].second.toInt(), 8);
    EXPECT_TRUE(var::isNull(payroll[1].second));
}

TEST_F(FidreloTest, ARefusedTemplateGivesNullAndZeroAndAnErrorLineNamingTheKey) {
    // Chopping two characters makes the text refused. The old block and count 4 show that a
    // refusal overwrites them with null and 0, and the run ends with exit code 1.
    addEmployee("00020", nbio::generateTemplateText(2, 5).chopped(2), QByteArray(8080, '\x07'), 4);
    const Result r =
        run(params("ArdunPonto0002", "empregados;Codigo;00020;impressao1;byteimpressao1;impressao1templatecount"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.stderrText.contains("Codigo 00020: template refused")) << r.stderrText.toStdString();
    const auto rows = converted(ardun, "SELECT byteImpressao1, Impressao1TemplateCount FROM Empregados");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(var::isNull(rows[0].first));
    EXPECT_EQ(rows[0].second.toInt(), 0);
    EXPECT_FALSE(var::isNull(rows[0].second));
}

TEST_F(FidreloTest, ARefusedRowDoesNotStopTheOthersOfTheConfigurationTable) {
    nbio::Template large = nbio::generateTemplate(1, 3);
    // A 401-byte sample makes the first row refused. It is reported as row 1, and the second row
    // is still converted.
    large.fingers[0].samples[1] = QByteArray(401, 'x');
    const QString good = nbio::generateTemplateText(1, 4);
    exec(ardun, "INSERT INTO Configura (NacAdminFir) VALUES (?)", {nbio::encodeTemplateText(large)});
    exec(ardun, "INSERT INTO Configura (NacAdminFir) VALUES (?)", {good});

    const Result r = run(params("ArdunPonto0002", kConfig));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.stderrText.contains("row 1: template refused")) << r.stderrText.toStdString();
    const auto rows =
        converted(ardun, "SELECT byteNacAdminFir, NacAdminTemplateCount FROM Configura ORDER BY NumRegisto");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(var::isNull(rows[0].first));
    EXPECT_EQ(rows[1].first.toByteArray(), blockOf(good).toByteArray());
    EXPECT_EQ(rows[1].second.toInt(), 2);
}

TEST_F(FidreloTest, ThePasswordIsNeverOnTheCommandLine) {
    addEmployee("00001", nbio::generateTemplateText(2, 9));
    const QString parameters =
        params("ArdunPonto0002", "empregados;Codigo;00001;impressao1;byteimpressao1;impressao1templatecount");
    QByteArray cmdline;
    // The callback reads /proc for up to 5 seconds until the parameters show up, so a command line
    // read too early does not pass the test by mistake.
    const Result r = run(parameters, kPassword, [&](qint64 pid) {
        // fidrelo is waiting for its password on standard input now; the started
        // signal can come a moment before the kernel shows the new command line.
        QElapsedTimer waited;
        waited.start();
        do {
            QFile f(QString("/proc/%1/cmdline").arg(pid));
            // An ASSERT failure here returns only from the lambda; run still sends the password,
            // so the child can finish.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            cmdline = f.readAll();
            if (cmdline.contains(parameters.toUtf8()))
                break;
            QThread::msleep(10);
        } while (waited.elapsed() < 5000);
    });
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
    EXPECT_TRUE(cmdline.contains(parameters.toUtf8())) << cmdline.constData();
    EXPECT_FALSE(cmdline.contains(kPassword.toUtf8()));
    // The single employee converted with count 4, which shows that the piped password was
    // accepted.
    EXPECT_EQ(converted(ardun, "SELECT byteImpressao1, Impressao1TemplateCount FROM Empregados")[0].second.toInt(), 4);
}

TEST_F(FidreloTest, RefusesAPasswordInTheParametersAndAWrongOne) {
    addEmployee("00001", nbio::generateTemplateText(2, 9));
    const QString rest = "empregados;Codigo;00001;impressao1;byteimpressao1;impressao1templatecount";
    // A non-empty third field puts the password on the command line. fidrelo exits with code 2 and
    // its message points to standard input.
    Result r = run(QString("%1;sa;%2;ArdunPonto0002;%3").arg(server, kPassword, rest));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.stderrText.contains("standard input")) << r.stderrText.toStdString();

    // A wrong password fails at login with exit code 3. The server's error number must be
    // reported, and the password text must not be echoed.
    r = run(params("ArdunPonto0002", rest), "not the password");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.stderrText.contains("18456")) << r.stderrText.toStdString();
    EXPECT_FALSE(r.stderrText.contains("not the password"));

    // Neither refused run touched the row, so its count is still null.
    EXPECT_TRUE(
        var::isNull(converted(ardun, "SELECT byteImpressao1, Impressao1TemplateCount FROM Empregados")[0].second));
}

TEST_F(FidreloTest, AColumnThatDoesNotExistEndsWithTheServersError) {
    addEmployee("00001", nbio::generateTemplateText(2, 9));
    const Result r =
        run(params("ArdunPonto0002", "empregados;Codigo;00001;impressao1;byteimpressao2;impressao1templatecount"));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.stderrText.contains("207")) << r.stderrText.toStdString();
    EXPECT_TRUE(
        var::isNull(converted(ardun, "SELECT byteImpressao1, Impressao1TemplateCount FROM Empregados")[0].second));
}
