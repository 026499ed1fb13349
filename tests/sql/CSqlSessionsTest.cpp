// CSql's cooperative table locks, login sessions, session kills and single-user
// mode, between this process and csql_peer (another workstation's process), on
// the embedded server and through unixODBC and FreeTDS (acsqld serving the site).
#include "platform/ado/Recordset.h"
#include "platform/core/Settings.h"
#include "platform/ui/MessageService.h"
#include "sql/CSql.h"
#include "sql/SessionStatements.h"
#include "sql/SqlGlobals.h"
#include "support/ProviderSite.h"
#include "support/SimulatorProcess.h"
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

// These printers sit in Qt's namespace, which is empty unless Qt is built with one, so that
// googletest finds them by argument-dependent lookup. A failed expectation then shows a QString in
// quotes and a QStringList as a bracketed, comma-joined list.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(", ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

// ---- the statements as they go to the server

TEST(CSqlSessionStatements, KillListHasOneStatementPerSessionOrKillZeroAlone) {
    // An empty id list still yields one statement, "Kill 0", rather than none. Otherwise each id
    // gets exactly one statement, in the order given.
    EXPECT_EQ(sqlsessions::killStatements({}), QStringList{"Kill 0"});
    EXPECT_EQ(sqlsessions::killStatements({57}), QStringList{"Kill 57"});
    EXPECT_EQ(sqlsessions::killStatements({51, 64, 70}), (QStringList{"Kill 51", "Kill 64", "Kill 70"}));
}

TEST(CSqlSessionStatements, NamesFromOutsideAreQuotedAsStrings) {
    // Database names are single-quoted with embedded apostrophes doubled, so "Folha d'Ouro"
    // becomes 'Folha d''Ouro'. The flag is passed through as given, unquoted and with its case
    // kept.
    EXPECT_EQ(sqlsessions::singleUserOption("Folhas", "False"), "sp_dboption 'Folhas','single user',False");
    EXPECT_EQ(sqlsessions::singleUserOption("Folha d'Ouro", "true"), "sp_dboption 'Folha d''Ouro','single user',true");
    // The login is uppercased as well as quoted, so "o'brien" is compared as 'O''BRIEN'. Sessions
    // whose net_address is a blank are excluded.
    EXPECT_EQ(sqlsessions::sessionsOfLogin("o'brien"),
              "select * from sysprocesses where net_address<>' ' and upper(loginame)='O''BRIEN'");
    EXPECT_EQ(sqlsessions::sessionsOnDatabase("WS'1", "Db'x"),
              "Select sysprocesses.spid, sysprocesses.status, sysdatabases.name from SysProcesses Inner Join "
              "sysdatabases on sysdatabases.dbid = sysprocesses.dbid Where sysprocesses.Hostname='WS''1' and "
              "SysDatabases.Name='Db''x'");
}

TEST(CSqlSessionStatements, TheWorkstationIsTheSettingElseTheComputersName) {
    // A temporary settings file keeps this test's MachineName value out of any real configuration.
    QTemporaryDir config;
    settings::setConfigFile(config.filePath("acconvert.ini"));
    EXPECT_EQ(sqlsessions::workstationName(), QSysInfo::machineHostName());
    // A value of only blanks counts as no setting and falls back to the host name.
    settings::setValue("MachineName/Name", "   ");
    EXPECT_EQ(sqlsessions::workstationName(), QSysInfo::machineHostName());
    settings::setValue("MachineName/Name", "BALCAO-2");
    EXPECT_EQ(sqlsessions::workstationName(), "BALCAO-2");
    // Detaches settings from the file before the temporary directory is removed at the end of the
    // scope.
    settings::setConfigFile({});
}

// ---- against a server

using testsupport::Provider;

QString binDir() {
    const QByteArray dir = qgetenv("ACC_BIN_DIR");
    // A non-empty ACC_BIN_DIR environment variable overrides the directory compiled in under the
    // same name.
    return dir.isEmpty() ? QString(ACC_BIN_DIR) : QString::fromLocal8Bit(dir);
}

// Another workstation's process running CSql's operations (csql_peer).
class Peer {
public:
    // The peer is given the same settings file through ACCONVERT_CONFIG and takes server and login
    // from CSql's globals, so those must be set first. The password goes on its first input line
    // rather than among the arguments. Its first output line is kept as the greeting.
    Peer(const QString& configFile, const QString& password) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ACCONVERT_CONFIG", configFile);
        process_.setProcessEnvironment(env);
        process_.start(binDir() + "/csql_peer", {gSQLServer, gSQLLogin});
        process_.write((password + '\n').toUtf8());
        greeting = readLine();
    }
    ~Peer() {
        // A peer still running when the test ends is killed, so a failed test leaves no process
        // behind.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }
    QString ask(const QStringList& words) {
        // One request per line with tab-separated words, so a word may contain blanks, as "Folha
        // d'Ouro" does. Each request gets exactly one reply line.
        process_.write((words.join('\t') + '\n').toUtf8());
        process_.waitForBytesWritten(30000);
        return readLine();
    }
    // Ends the input: the process ends as a program does; its exit code.
    int quit() {
        // Closing its input makes the peer see end of input and exit on its own path. A kill or
        // crash is reported as -1 instead of an exit code.
        process_.closeWriteChannel();
        process_.waitForFinished(30000);
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    // Ends the process as a crash would: nothing is closed on the way out.
    void crash() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        // SIGKILL gives the peer no chance to close its connections, leaving the server to notice
        // the dropped sessions itself.
        process_.waitForFinished(30000);
    }

    QString greeting;

private:
    QString readLine() {
        // Each wait lasts at most 60 s. If no full line arrives, whatever was read, possibly
        // nothing, is returned, so a stuck peer shows up as a wrong reply rather than a hang.
        while (!process_.canReadLine() && process_.waitForReadyRead(60000)) {
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QProcess process_;
};

// Each test runs against a fresh site holding the databases Folhas and Outra, with CSql's
// connection globals pointing at that site as sa.
class CSqlSessions : public testing::TestWithParam<Provider> {
protected:
    // Order matters: settings first, then the site, then the globals CSql reads. A FAIL() here is
    // fatal, and googletest then skips the test body.
    void SetUp() override {
        testsupport::ensureCoreApplication();
        settings::setConfigFile(configFile());
        try {
            sites = std::make_unique<testsupport::ProviderSite>(GetParam());
            site = &sites->site();
            for (const QString db : {"Folhas", "Outra"})
                site->createDatabase(db);
        } catch (const std::exception& e) {
            FAIL() << "no site: " << e.what();
        }
        // CSql connects with SQL authentication as sa. Tests that need a failing connection
        // overwrite gSQLPassword afterwards.
        gIntegratedSecurity = false;
        gSQLServer = sites->server();
        gSQLLogin = "sa";
        gSQLPassword = site->saPassword();
    }
    void TearDown() override {
        settings::setConfigFile({});
        // The password is cleared so it does not outlive this test's site.
        gSQLPassword.clear();
    }

    QString configFile() const { return config.filePath("acconvert.ini"); }
    std::unique_ptr<Peer> startPeer() {
        // A wrong greeting is recorded as a failure, but the peer is returned anyway, so the test
        // goes on and fails at its first request.
        auto peer = std::make_unique<Peer>(configFile(), site->saPassword());
        EXPECT_EQ(peer->greeting, "ready");
        return peer;
    }
    // A connection through the backend under test, named as workstation.
    ado::ConnectionPtr connect(const QString& database, const QString& workstation, const QString& login = "sa",
                               const QString& password = {}) {
        auto c = ado::Connection::create();
        c->setConnectionTimeout(30);
        // The appended "Workstation ID" is the host name the server records for the session. This
        // lets the test pose as other workstations such as OTHER-WS.
        c->Open(CSql::BuildConnectionString(gSQLServer, database, login, 1) + ";Workstation ID=" + workstation, {},
                password.isEmpty() ? site->saPassword() : password);
        return c;
    }
    static bool alive(const ado::ConnectionPtr& c) {
        // A session ended by a kill fails on its next statement, which surfaces as ado::Exception.
        try {
            c->Execute("select 1");
            return true;
        } catch (const ado::Exception&) {
            return false;
        }
    }
    bool lockFree(QString table, const QString& database) { return sql.SQLCheckLock(table, database); }
    // A holder's end reaches the server when its connection drops, which acsqld learns on its own time.
    bool lockFreeWithin30s(const QString& table, const QString& database) {
        // Polls every 100 ms for up to 30 s and returns true as soon as the lock reads as free.
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired(); QThread::msleep(100))
            if (lockFree(table, database))
                return true;
        return false;
    }
    qint64 objectId(const QString& database, const QString& table) {
        auto c = site->connect(database);
        // object_id is evaluated on a connection to the given database, so the same name can give
        // different ids in different databases.
        return c->Execute("select object_id('" + table + "')")->Fields(0).Value().toLongLong();
    }

    // Members are destroyed in reverse order: sql and the message scope go first, then the site,
    // and the temporary settings directory last.
    QTemporaryDir config;
    std::unique_ptr<testsupport::ProviderSite> sites;
    const testsupport::TempSite* site = nullptr;
    // Message boxes CSql would show are recorded here while scopedMessages is alive. Tests read
    // them back through entries().
    std::shared_ptr<ui::RecordingMessageService> messages = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scopedMessages{messages};
    CSql sql;
};

// Every TEST_P below runs once for each provider in kBothProviders, and providerName names each
// run.
INSTANTIATE_TEST_SUITE_P(Providers, CSqlSessions, testsupport::kBothProviders, testsupport::providerName);

// ---- cooperative locks

TEST_P(CSqlSessions, ALockTakenInOneProcessIsSeenFromAnotherUntilReleased) {
    auto peer = startPeer();
    // The peer replies "ok", then the call's boolean result as 0 or 1, then the marker name the
    // call left in its argument.
    ASSERT_EQ(peer->ask({"lock", "Folhas", "Salarios"}), "ok 1 Salarios_");

    QString table = "Salarios";
    // False means another session holds the lock.
    EXPECT_FALSE(sql.SQLCheckLock(table, "Folhas"));
    EXPECT_EQ(table, "Salarios_"); // the caller's variable names the marker afterwards
    // The server's names: case and surrounding blanks do not count, other names are other locks.
    for (const QString same : {"salarios", "  SALARIOS", "\tSalarios"})
        EXPECT_FALSE(lockFree(same, "Folhas")) << same.toStdString();
    // A shorter name, the marker's own name, and an unrelated table are all separate locks.
    for (const QString other : {"Salario", "Salarios_", "Pessoal"})
        EXPECT_TRUE(lockFree(other, "Folhas")) << other.toStdString();

    ASSERT_EQ(peer->ask({"unlock", "Folhas", "Salarios"}), "ok 1 Salarios_");
    EXPECT_TRUE(lockFree("Salarios", "Folhas"));
    // Releasing the lock dropped the marker table Salarios_.
    EXPECT_FALSE(sql.SQLCheckTable(site->connect("Folhas"), "Salarios_")); // the marker went with it
}

TEST_P(CSqlSessions, ALockOfThisProcessIsSeenByAnotherAndHeldOncePerObject) {
    // The caller's variable keeps its leading blanks ("  Salarios_"), but the server-side marker
    // is created without them.
    QString table = "  Salarios";
    ASSERT_TRUE(sql.ActivaLock(table, "Folhas"));
    EXPECT_EQ(table, "  Salarios_");
    EXPECT_TRUE(sql.SQLCheckTable(site->connect("Folhas"), "Salarios_")); // blanks are not part of the name
    auto peer = startPeer();
    EXPECT_EQ(peer->ask({"check", "Folhas", "SALARIOS"}), "ok 0 SALARIOS_");
    EXPECT_EQ(peer->ask({"check", "Outra", "Salarios"}), "ok 1 Salarios_");

    // Taken again while held (the name as the server compares it): still held, nothing redone.
    QString again = " salarios";
    // A second take under a different case, leading blank and database case succeeds without
    // adding a hold, so one release below frees it.
    EXPECT_TRUE(sql.ActivaLock(again, "folhas"));
    EXPECT_EQ(peer->ask({"check", "Folhas", "Salarios"}), "ok 0 Salarios_");

    // One release ends it; the marker table goes with it.
    QString release = "Salarios";
    // A successful release of a held lock is expected to return an invalid value.
    EXPECT_FALSE(sql.DesActivaLock(release, "Folhas").isValid());
    EXPECT_EQ(release, "Salarios_");
    EXPECT_EQ(peer->ask({"check", "Folhas", "Salarios"}), "ok 1 Salarios_");
    EXPECT_FALSE(sql.SQLCheckTable(site->connect("Folhas"), "Salarios_"));

    // A release of a lock this object does not hold leaves the other's lock alone.
    ASSERT_EQ(peer->ask({"lock", "Folhas", "Salarios"}), "ok 1 Salarios_");
    QString notOurs = "Salarios";
    // The peer holds this lock, not sql. The result is ignored, and the check that follows shows
    // the lock is untouched.
    sql.DesActivaLock(notOurs, "Folhas");
    EXPECT_FALSE(lockFree("Salarios", "Folhas"));
}

TEST_P(CSqlSessions, TheLockOfAProcessThatDiedIsFreeAndCanBeTakenAgain) {
    auto holder = startPeer();
    ASSERT_EQ(holder->ask({"lock", "Folhas", "Salarios"}), "ok 1 Salarios_");
    ASSERT_FALSE(lockFree("Salarios", "Folhas"));
    // The lock only becomes free once the server notices the dropped connection, hence the
    // polling.
    holder->crash();
    EXPECT_TRUE(lockFreeWithin30s("Salarios", "Folhas"));

    // Its marker table is still there; the next holder makes it anew.
    QString table = "Salarios";
    // The crashed holder's Salarios_ marker is still there, yet the take succeeds.
    ASSERT_TRUE(sql.ActivaLock(table, "Folhas"));
    auto other = startPeer();
    EXPECT_EQ(other->ask({"check", "Folhas", "Salarios"}), "ok 0 Salarios_");
    table = "Salarios";
    sql.DesActivaLock(table, "Folhas");
    EXPECT_EQ(other->ask({"check", "Folhas", "Salarios"}), "ok 1 Salarios_");
}

TEST_P(CSqlSessions, ALockStillHeldWhenItsProgramEndsIsReleasedWithItsMarker) {
    auto holder = startPeer();
    ASSERT_EQ(holder->ask({"lock", "Folhas", "Salarios"}), "ok 1 Salarios_");
    // The peer exits normally with exit code 0 while still holding the lock. The release and the
    // marker's removal follow from its program ending.
    EXPECT_EQ(holder->quit(), 0);
    EXPECT_TRUE(lockFreeWithin30s("Salarios", "Folhas"));
    EXPECT_FALSE(sql.SQLCheckTable(site->connect("Folhas"), "Salarios_"));
}

TEST_P(CSqlSessions, AMarkerOfTheSameNameAndIdInAnotherDatabaseDoesNotCount) {
    // Folhas gets a table Salarios_ of its own, not locked; Outra's marker, made next in a new
    // database, gets the same object id: an id read in the wrong database would name it.
    ASSERT_TRUE(sql.SQLCreateTable(site->connect("Folhas"), "Salarios_"));
    auto peer = startPeer();
    ASSERT_EQ(peer->ask({"lock", "Outra", "Salarios"}), "ok 1 Salarios_");
    // If the ids differ, the scenario proves nothing, so this is an assertion, not an expectation.
    ASSERT_EQ(objectId("Folhas", "Salarios_"), objectId("Outra", "Salarios_"));

    EXPECT_TRUE(lockFree("Salarios", "Folhas"));
    EXPECT_FALSE(lockFree("Salarios", "Outra"));
}

TEST_P(CSqlSessions, ALockOnADatabaseThatCannotBeOpenedIsNotTaken) {
    QString table = "Salarios";
    // The take fails on a database that cannot be opened but still rewrites the name to the marker
    // name. The check throws instead of returning a result.
    EXPECT_FALSE(sql.ActivaLock(table, "NaoExiste"));
    EXPECT_EQ(table, "Salarios_");
    table = "Salarios";
    EXPECT_THROW(sql.SQLCheckLock(table, "NaoExiste"), ado::Exception);
}

// ---- logins connected elsewhere

TEST_P(CSqlSessions, ALoginIsLoggedOnFromThreeSessionsOnAndTellsTheirHosts) {
    site->connect("master")->Execute("sp_addlogin 'clerk', 'Clerk-pw#1'", nullptr, ado::adExecuteNoRecords);
    std::vector<ado::ConnectionPtr> held;
    // An sa session, which never counts toward clerk's sessions.
    held.push_back(connect("Folhas", "ADMIN-WS")); // another login's session never counts

    // Preset so the test can see that isLoggedOn clears the text when nothing is found.
    QString info = "left over";
    EXPECT_FALSE(sql.isLoggedOn("clerk", &info));
    EXPECT_EQ(info, "");

    struct Step {
        QString workstation;
        bool loggedOn;
        QString hosts;
    };
    // Trace: first session at WS-A gives false and "WS-A". A second at WS-B gives false and "WS-A,
    // WS-B". A third, back at WS-A, gives true with each host still listed once.
    for (const Step& s :
         {Step{"WS-A", false, "WS-A"}, Step{"WS-B", false, "WS-A, WS-B"}, Step{"WS-A", true, "WS-A, WS-B"}}) {
        held.push_back(connect("master", s.workstation, "clerk", "Clerk-pw#1"));
        // The login matches regardless of case, since "CLERK" finds clerk's sessions.
        EXPECT_EQ(sql.isLoggedOn("CLERK", &info), s.loggedOn) << held.size() - 1 << " sessions";
        EXPECT_EQ(info, s.hosts);
    }
    EXPECT_TRUE(sql.isLoggedOn("clerk"));           // RetInfo is optional
    // No such login exists, so the answer is false, the text is cleared, and no message appears.
    EXPECT_FALSE(sql.isLoggedOn("o'brien", &info)); // the apostrophe stays inside the string
    EXPECT_EQ(info, "");
    EXPECT_TRUE(messages->entries().empty());
}

TEST_P(CSqlSessions, SessionsOfEveryKindHaveANetworkAddress) {
    // isLoggedOn counts only sessions with an address: a local one must have one too.
    auto c = connect("master", "WS-A");
    // Reads this session's own spid, then looks up its net_address from a separate sa connection.
    const int spid = c->Execute("select @@spid")->Fields(0).Value().toInt();
    const QString address =
        site->connect("master")
            ->Execute("select net_address from master..sysprocesses where spid = " + QString::number(spid))
            ->Fields(0)
            .Value()
            .toString();
    // A blank address would be excluded by the net_address<>' ' filter in sessionsOfLogin, and
    // such a session would never be counted.
    EXPECT_FALSE(address.trimmed().isEmpty());
}

TEST_P(CSqlSessions, NobodyIsLoggedOnWhenTheServerCannotBeReached) {
    // CSql's own connection fails. isLoggedOn must then answer false with cleared text and show no
    // message.
    gSQLPassword = "wrong'pw";
    QString info = "left over";
    EXPECT_FALSE(sql.isLoggedOn("sa", &info));
    EXPECT_EQ(info, "");
    EXPECT_TRUE(messages->entries().empty());
}

// ---- ending this workstation's sessions

TEST_P(CSqlSessions, KillEndsThisWorkstationsSessionsOnTheDatabaseInEveryProcess) {
    // With no MachineName setting, this workstation is the computer's host name.
    const QString here = QSysInfo::machineHostName();
    auto peer = startPeer();
    // The peer opens sessions tagged as this host on both databases.
    ASSERT_TRUE(peer->ask({"connect", "Folhas", here}).startsWith("ok "));
    ASSERT_TRUE(peer->ask({"connect", "Outra", here}).startsWith("ok "));
    auto mine = connect("Folhas", here);
    auto otherHost = connect("Folhas", "OTHER-WS");
    auto otherDb = connect("Outra", here);

    // Only sessions that are both from this workstation and on Folhas should end, whichever
    // process opened them.
    sql.KillAllProcessesInCurrentMachine("Folhas");

    EXPECT_FALSE(alive(mine));
    // The peer answers one flag per connection in the order it opened them: its Folhas session is
    // gone, its Outra session is alive.
    EXPECT_EQ(peer->ask({"alive"}), "ok 0 1");
    EXPECT_TRUE(alive(otherHost));
    EXPECT_TRUE(alive(otherDb));
    EXPECT_TRUE(messages->entries().empty());
}

TEST_P(CSqlSessions, KillTakesTheWorkstationFromTheSettings) {
    // From now on this process's workstation is BALCAO-2, not the host name.
    settings::setValue("MachineName/Name", "BALCAO-2");
    auto peer = startPeer();
    ASSERT_TRUE(peer->ask({"connect", "Folhas", "BALCAO-2"}).startsWith("ok "));
    auto computersOwn = connect("Folhas", QSysInfo::machineHostName());

    // The peer reads the same settings: asked to kill, it ends its own session on Folhas too.
    EXPECT_EQ(peer->ask({"kill", "Folhas"}), "ok");
    EXPECT_EQ(peer->ask({"alive"}), "ok 0");
    EXPECT_TRUE(alive(computersOwn));
}

TEST_P(CSqlSessions, KillWithNoSessionFoundEndsNobody) {
    auto otherHost = connect("Folhas", "OTHER-WS");
    auto otherDb = connect("Outra", QSysInfo::machineHostName());
    // A database with an apostrophe and no sessions from this host: the kill must run with no
    // message and end nothing, as must the kill on Folhas, where only OTHER-WS is connected.
    site->connect("master")->Execute("Create Database [Folha d'Ouro]", nullptr, ado::adExecuteNoRecords);
    sql.KillAllProcessesInCurrentMachine("Folha d'Ouro");
    sql.KillAllProcessesInCurrentMachine("Folhas");
    EXPECT_TRUE(alive(otherHost));
    EXPECT_TRUE(alive(otherDb));
    EXPECT_TRUE(messages->entries().empty());
}

TEST_P(CSqlSessions, KillShowsAConnectionFailureWithoutThePassword) {
    // A wrong password makes CSql's own connection fail before anything is killed.
    gSQLPassword = "wrong'pw";
    auto victim = connect("Folhas", QSysInfo::machineHostName());
    sql.KillAllProcessesInCurrentMachine("Folhas");
    ASSERT_EQ(messages->entries().size(), 1u);
    const auto box = messages->entries().front();
    EXPECT_EQ(box.style, ui::vbCritical);
    // The box shows gErrCode and gErrDescription joined by a carriage return, and neither contains
    // the password.
    EXPECT_EQ(box.text, QString::number(gErrCode) + "\r" + gErrDescription);
    EXPECT_NE(gErrCode, 0);
    EXPECT_FALSE(box.text.contains("wrong"));
    EXPECT_TRUE(alive(victim));
}

// ---- single-user mode

TEST_P(CSqlSessions, SingleUserModeIsTriedAloneAndRefusedWhileAnotherProcessIsConnected) {
    const QString db = "Folha d'Ouro";
    // Brackets let the server accept a name containing a blank and an apostrophe.
    site->connect("master")->Execute("Create Database [Folha d'Ouro]", nullptr, ado::adExecuteNoRecords);
    auto conn = connect("master", "ADMIN-WS");

    qint32 code = -1;
    QString text = "untouched";
    // On success the code and text outputs are left as they were.
    EXPECT_TRUE(sql.TrySingleUserMode(conn, db, &code, &text));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(sql.TrySingleUserMode(conn, db)); // the outputs are optional
    auto peer = startPeer();
    // The peer can still connect, which shows a successful try does not leave the database in
    // single-user mode.
    ASSERT_TRUE(peer->ask({"connect", db, "PEER-WS"}).startsWith("ok ")) << "left in multi-user mode";

    // With the peer connected the try fails, and the server's error 5070 and its message come back
    // through the outputs.
    EXPECT_FALSE(sql.TrySingleUserMode(conn, db, &code, &text));
    EXPECT_EQ(code, 5070);
    EXPECT_EQ(text, "Database state cannot be changed while other users are using the database 'Folha d'Ouro'");
    EXPECT_FALSE(sql.TrySingleUserMode(conn, db));
}

TEST_P(CSqlSessions, SetSingleUserModeSwitchesTheModeBothWays) {
    const QString db = "Folha d'Ouro";
    site->connect("master")->Execute("Create Database [Folha d'Ouro]", nullptr, ado::adExecuteNoRecords);
    auto conn = connect("master", "ADMIN-WS");
    qint32 code = 0;
    QString text;

    // Switched on through a master connection, so the single user is the next connection opened in
    // the database.
    ASSERT_TRUE(sql.SetSingleUserMode(conn, db, true, code, text)) << code << ' ' << text.toStdString();
    auto inside = connect(db, "ADMIN-WS");
    auto peer = startPeer();
    // Error 924 is the server refusing a second user.
    EXPECT_TRUE(peer->ask({"connect", db, "PEER-WS"}).startsWith("error 924 ")) << "one user at a time";

    // The one user switches it back (a closed connection may still be ending on the server's side).
    ASSERT_TRUE(sql.SetSingleUserMode(inside, db, false, code, text)) << code << ' ' << text.toStdString();
    // Once multi-user mode is back on, the peer's connection succeeds.
    EXPECT_TRUE(peer->ask({"connect", db, "PEER-WS"}).startsWith("ok "));
    auto second = connect(db, "ADMIN-WS");
    EXPECT_TRUE(alive(second));

    // An unknown database fails with a nonzero code and a non-empty message.
    EXPECT_FALSE(sql.SetSingleUserMode(conn, "NaoExiste", true, code, text));
    EXPECT_NE(code, 0);
    EXPECT_FALSE(text.isEmpty());
}

} // namespace
