// Sessions across processes: a second process (embedded_session_peer) holds a
// session while this one looks at it through sysprocesses, sp_who and sp_lock,
// kills it, makes its database single-user or drops it.
#include "EmbeddedTestUtil.h"
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <csignal>

using namespace embeddedtest;

// Failures print the texts compared, not their bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Being declared in Qt's namespace lets googletest find these printers through argument-dependent
// lookup when it prints compared QString and QStringList values.
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(", ").toStdString() << ']'; }
QT_END_NAMESPACE

namespace {

QString peerProgram() {
    // A non-empty ACC_BIN_DIR environment variable wins; an unset or empty one falls back to the
    // directory compiled in as ACC_BIN_DIR.
    const QByteArray dir = qgetenv("ACC_BIN_DIR");
    return (dir.isEmpty() ? QString(ACC_BIN_DIR) : QString::fromLocal8Bit(dir)) + "/embedded_session_peer";
}

// One connection held by another process; each ask() runs a batch there.
class Peer {
public:
    // The password travels as the first stdin line rather than on the command line. The first line
    // read back is the greeting: "ready " is six characters, so mid(6) is the spid. Any other
    // greeting, such as an error line, leaves spid at 0.
    Peer(const testsupport::TempSite& site, const QString& database, const QString& workstation = "PEER-WS") {
        process_.start(peerProgram(), {site.connectionString(database) + ";Workstation ID=" + workstation +
                                       ";Application Name=peer-app"});
        process_.write((site.saPassword() + '\n').toUtf8());
        greeting = readLine();
        if (greeting.startsWith("ready "))
            spid = greeting.mid(6).toInt();
    }
    ~Peer() {
        // A peer already ended by quit or crash is not killed again; otherwise it is killed and
        // given up to 30 seconds to finish.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }

    // Each batch is one line out and one line back; the replies the tests compare start with "ok"
    // or with "error" followed by a number and text.
    QString ask(const QString& batch) {
        send(batch);
        return reply();
    }
    // send alone suits a batch whose reply is expected only later, as when the peer blocks on
    // another session's lock and reply is called after the kill.
    void send(const QString& batch) {
        process_.write((batch + '\n').toUtf8());
        process_.waitForBytesWritten(30000);
    }
    QString reply() { return readLine(); }
    // Ends the process as a crash would: no destructor, no goodbye to the registry.
    void crash() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(30000);
    }
    // Ends it cleanly: its connection closes on the way out.
    void quit() {
        // Closing the peer's standard input, rather than sending a command, makes it exit through
        // its normal path.
        process_.closeWriteChannel();
        process_.waitForFinished(30000);
    }

    QString greeting;
    int spid = 0;

private:
    QString readLine() {
        // The loop waits until a whole line is buffered; if 30 seconds pass with no data, the
        // possibly empty line that is read makes the comparison fail instead of hanging.
        while (!process_.canReadLine() && process_.waitForReadyRead(30000)) {
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QProcess process_;
};

class EmbeddedSessions : public ::testing::Test {
protected:
    void SetUp() override {
        site.createDatabase("Telvane");
        // This setup connection is local to SetUp, so it is gone before any test lists sessions.
        auto c = site.connect("Telvane");
        makeStandardTable(c, "ConvLog");
        exec(c, "alter table ConvLog add LogText varchar(100) null");
    }
    ado::ConnectionPtr connect(const QString& database, const QString& workstation = "LOCAL-WS") {
        auto c = ado::Connection::create();
        // The workstation goes into the connection string as Workstation ID, while the password is
        // passed separately as Open's third argument.
        c->Open(site.connectionString(database) + ";Workstation ID=" + workstation, {}, site.saPassword());
        return c;
    }
    static int spidOf(const ado::ConnectionPtr& c) { return scalar(c, "select @@spid").toInt(); }
    // sp_lock's rows for one spid, as "Type Mode ObjId".
    static QStringList locksOf(const ado::ConnectionPtr& c, int spid) {
        QStringList out;
        // Only rows whose spid matches are kept. Type is trimmed before joining, giving entries
        // such as "DB S 0" or "TAB X " followed by the table's OBJECT_ID.
        for (auto rs = c->Execute("exec sp_lock"); !rs->Eof(); rs->MoveNext())
            if (rs->Fields("spid").Value().toInt() == spid)
                out << rs->Fields("Type").Value().toString().trimmed() + ' ' + rs->Fields("Mode").Value().toString() +
                           ' ' + rs->Fields("ObjId").Value().toString();
        return out;
    }
    static bool listed(const ado::ConnectionPtr& c, int spid) {
        // A session counts as listed only when exactly one sysprocesses row carries its spid.
        return scalar(c, "select count(*) from master..sysprocesses where spid = " + QString::number(spid)).toInt() ==
               1;
    }
    testsupport::TempSite site;
};

// Once a session has been killed, the peer answers every later batch with this line.
const QString kKilled = "error 11 [DBNETLIB][ConnectionWrite (send()).]General network error. Check your network "
                        "documentation.";

TEST_F(EmbeddedSessions, SysprocessesAndSpWhoListEveryProcesssSessions) {
    auto local = connect("master");
    Peer peer(site, "Telvane");
    ASSERT_TRUE(peer.greeting.startsWith("ready ")) << peer.greeting.toStdString();
    const int mine = spidOf(local);
    // Session numbers start at 51 or above, and the peer's differs from this process's own.
    EXPECT_GE(mine, 51);
    EXPECT_GE(peer.spid, 51);
    EXPECT_NE(peer.spid, mine);

    const int telvane = scalar(local, "select dbid from master..sysdatabases where name = 'Telvane'").toInt();
    auto rs = local->Execute("select spid, dbid, hostname, program_name, loginame, status, net_library "
                             "from master..sysprocesses order by spid");
    std::map<int, QStringList> rows;
    for (; !rs->Eof(); rs->MoveNext()) {
        QStringList row;
        // Columns from index 1 onward are joined per row, keyed by the spid in column 0.
        for (int i = 1; i < rs->FieldCount(); ++i)
            row << rs->Fields(i).Value().toString().trimmed();
        rows[rs->Fields(0).Value().toInt()] = row;
    }
    // Exactly two sessions means this test's local connection and the peer; the SetUp connection
    // is no longer listed.
    ASSERT_EQ(rows.size(), 2u);
    // The local session is the one running this query, so it shows as runnable in master, while
    // the idle peer shows as sleeping in its own database.
    EXPECT_EQ(rows[mine].join(','), "1,LOCAL-WS,embedded_sessions_tests,sa,runnable,LPC");
    EXPECT_EQ(rows[peer.spid].join(','), QString::number(telvane) + ",PEER-WS,peer-app,sa,sleeping,LPC");

    // The other side sees the same sessions, itself running and this one idle.
    const QString who = peer.ask("exec sp_who");
    EXPECT_TRUE(who.contains(QString::number(mine) + "|0|sleeping|sa|LOCAL-WS|0|master|AWAITING COMMAND|0"))
        << who.toStdString();
    EXPECT_TRUE(who.contains(QString::number(peer.spid) + "|0|runnable|sa|PEER-WS|0|Telvane|SELECT|0"))
        << who.toStdString();
    // Given a spid as @loginame, sp_who returns that one session, and the peer prefixes the
    // single-line reply with "ok ".
    EXPECT_EQ(peer.ask("exec sp_who @loginame = " + QString::number(mine)),
              "ok " + QString::number(mine) + "|0|sleeping|sa|LOCAL-WS|0|master|AWAITING COMMAND|0");

    // A local client is listed with its network adapter's identifier (12 hex digits), as SQL
    // Server lists each client's, so that "net_address <> ' '" finds local sessions too.
    const QString address = scalar(local, "select net_address from sysprocesses where spid = @@spid").toString();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{12}$").match(address).hasMatch()) << address.toStdString();
    // Both sessions, the local one and the peer, carry a non-blank address.
    EXPECT_EQ(scalar(local, "select count(*) from sysprocesses where net_address <> ' '").toInt(), 2);

    // Its columns are named by the table's name, as written, also in a join.
    EXPECT_EQ(scalar(local, "Select sysprocesses.spid from SysProcesses Inner Join sysdatabases on "
                            "sysdatabases.dbid = sysprocesses.dbid Where SysProcesses.Hostname = 'PEER-WS' and "
                            "SysDatabases.Name = 'Telvane'")
                  .toInt(),
              peer.spid);

    // Without a Workstation ID the client sends the machine's name.
    auto plain = site.connect("master");
    EXPECT_EQ(scalar(plain, "select hostname from sysprocesses where spid = @@spid").toString().trimmed(),
              QSysInfo::machineHostName());
}

TEST_F(EmbeddedSessions, SpidsOfEndedSessionsAreGivenOutAgain) {
    auto first = connect("master");
    // For example, if first gets 51, second gets 52, and third reuses 51 once first has closed.
    const int spid = spidOf(first);
    auto second = connect("master");
    EXPECT_EQ(spidOf(second), spid + 1);
    first->Close();
    auto third = connect("master");
    EXPECT_EQ(spidOf(third), spid);
}

// A write in a transaction holds an exclusive table lock that other processes see
// in sp_lock with the table's OBJECT_ID, until the transaction or its process ends.
TEST_F(EmbeddedSessions, AnotherProcesssTableLockLastsUntilItsTransactionEnds) {
    struct Case {
        const char* how;
        std::function<void(Peer&)> end;
        bool stillConnected; // then it keeps its database lock
    };
    // Each case starts a fresh peer. The two transaction ends keep the connection and its database
    // lock, while quit and crash end the session entirely.
    const std::vector<Case> cases = {
        {"commit", [](Peer& p) { EXPECT_EQ(p.ask("commit tran"), "ok"); }, true},
        {"rollback", [](Peer& p) { EXPECT_EQ(p.ask("rollback tran"), "ok"); }, true},
        {"close", [](Peer& p) { p.quit(); }, false},
        {"crash", [](Peer& p) { p.crash(); }, false},
    };
    auto local = connect("Telvane");
    const QString table = scalar(local, "select object_id('ConvLog')").toString();
    const int mine = spidOf(local);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Peer peer(site, "Telvane");
        ASSERT_TRUE(peer.greeting.startsWith("ready ")) << peer.greeting.toStdString();
        // Before any write, a connected session holds only the shared database lock, shown as "DB
        // S 0".
        EXPECT_EQ(locksOf(local, peer.spid), QStringList{"DB S 0"});
        ASSERT_EQ(peer.ask("begin tran insert into ConvLog (LogText) values ('held')"), "ok");
        // An insert inside the open transaction adds an exclusive lock on the table, and
        // sysprocesses counts one open transaction.
        EXPECT_EQ(locksOf(local, peer.spid), (QStringList{"DB S 0", "TAB X " + table}));
        EXPECT_EQ(scalar(local, "select open_tran from master..sysprocesses where spid = " + QString::number(peer.spid))
                      .toInt(),
                  1);
        c.end(peer);
        EXPECT_EQ(locksOf(local, peer.spid), c.stillConnected ? QStringList{"DB S 0"} : QStringList{});
        EXPECT_EQ(listed(local, peer.spid), c.stillConnected);
        // The local session's locks stay at the database lock throughout: it is never blocked by,
        // nor shares, the peer's table lock.
        EXPECT_EQ(locksOf(local, mine), QStringList{"DB S 0"});
    }
    // Only the committed row stayed.
    EXPECT_EQ(scalar(local, "select count(*) from ConvLog").toInt(), 1);
}

TEST_F(EmbeddedSessions, TableHintsInATransactionAreRecordedAsTheirLocks) {
    struct Case {
        const char* statement;
        QString lock; // "" when nothing beyond the database lock is held
    };
    auto c = connect("Telvane");
    const QString table = scalar(c, "select object_id('ConvLog')").toString();
    // Write statements take the table's X lock even when their WHERE matches no row, and nolock
    // adds nothing beyond the database lock.
    const std::vector<Case> cases = {
        {"select count(*) from ConvLog with (tablockx)", "TAB X " + table},
        {"select count(*) from ConvLog with (holdlock)", "TAB S " + table},
        {"select count(*) from ConvLog (tablock)", "TAB S " + table},
        {"select count(*) from ConvLog with (nolock)", ""},
        {"update ConvLog set LogText = 'x' where 1 = 0", "TAB X " + table},
        {"delete from ConvLog where 1 = 0", "TAB X " + table},
        {"delete ConvLog from ConvLog c where c.NumRegisto = 0", "TAB X " + table},
        {"update c set LogText = 'x' from ConvLog c where c.NumRegisto = 0", "TAB X " + table},
    };
    const int spid = spidOf(c);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.statement);
        // Each case runs in its own transaction and is rolled back, so every case starts from the
        // database lock alone.
        c->BeginTrans();
        exec(c, k.statement);
        QStringList want{"DB S 0"};
        if (!k.lock.isEmpty())
            want << k.lock;
        EXPECT_EQ(locksOf(c, spid), want);
        c->RollbackTrans();
        EXPECT_EQ(locksOf(c, spid), QStringList{"DB S 0"});
    }
    // Outside a transaction the lock ends with the statement.
    exec(c, "insert into ConvLog (LogText) values ('alone')");
    EXPECT_EQ(locksOf(c, spid), QStringList{"DB S 0"});
    // A hint stronger than one held already converts it.
    c->BeginTrans();
    // The holdlock select takes TAB S, and the insert converts that entry to X instead of adding a
    // second one.
    exec(c, "select count(*) from ConvLog with (holdlock)");
    exec(c, "insert into ConvLog (LogText) values ('x')");
    EXPECT_EQ(locksOf(c, spid), (QStringList{"DB S 0", "TAB X " + table}));
    c->CommitTrans();
}

// The victim is rolled back while idle, in its own process, as soon as it is killed:
// the killer's next write waits for that (up to its command time-out), not for the
// victim's next call.
TEST_F(EmbeddedSessions, KillRollsBackTheVictimAndBreaksItsConnection) {
    auto local = connect("Telvane");
    Peer peer(site, "Telvane");
    ASSERT_TRUE(peer.greeting.startsWith("ready ")) << peer.greeting.toStdString();
    ASSERT_EQ(peer.ask("begin tran insert into ConvLog (LogText) values ('doomed')"), "ok");

    // The kill happens while the peer sits idle inside its transaction, and the local insert right
    // after must not fail against the peer's table lock.
    exec(local, "kill " + QString::number(peer.spid));
    exec(local, "insert into ConvLog (LogText) values ('after')");
    EXPECT_FALSE(listed(local, peer.spid));
    EXPECT_TRUE(locksOf(local, peer.spid).isEmpty());
    // Only one row remains, so the scalar reads 'after' and shows that 'doomed' was rolled back.
    EXPECT_EQ(scalar(local, "select LogText from ConvLog").toString(), "after");
    EXPECT_EQ(peer.ask("select count(*) from ConvLog"), kKilled);
    EXPECT_EQ(peer.ask("select 1"), kKilled); // the connection stays broken

    // A victim in the same process.
    auto victim = connect("Telvane");
    victim->BeginTrans();
    exec(victim, "insert into ConvLog (LogText) values ('doomed too')");
    exec(local, "kill " + QString::number(spidOf(victim)));
    exec(local, "insert into ConvLog (LogText) values ('after too')");
    // A victim in this same process fails its next call with NetworkError, and so does its commit.
    EXPECT_EQ(errorNumber([&] { scalar(victim, "select 1"); }), ado::errc::NetworkError);
    EXPECT_EQ(errorNumber([&] { victim->CommitTrans(); }), ado::errc::NetworkError);
    // The two rows are 'after' and 'after too'; both killed inserts were undone.
    EXPECT_EQ(scalar(local, "select count(*) from ConvLog").toInt(), 2);
}

// A session waiting for another's lock shows whom it waits for, and stops waiting when killed.
TEST_F(EmbeddedSessions, AWaitingSessionShowsItsBlockerAndAKillEndsTheWait) {
    auto holder = connect("Telvane");
    const int holderSpid = spidOf(holder);
    // The holder's open transaction keeps the table's X lock, so the peer's insert has to wait.
    holder->BeginTrans();
    exec(holder, "insert into ConvLog (LogText) values ('held')");
    Peer peer(site, "Telvane");
    ASSERT_TRUE(peer.greeting.startsWith("ready ")) << peer.greeting.toStdString();
    // Only send is used here, because the reply comes only when the wait ends.
    peer.send("insert into ConvLog (LogText) values ('waiting')");
    const QString blockedOfPeer = "select blocked from master..sysprocesses where spid = " + QString::number(peer.spid);
    int blocked = 0;
    // This polls every 10 ms, up to 3000 times, about 30 seconds, until sysprocesses shows the
    // peer as blocked.
    for (int i = 0; i < 3000 && blocked == 0; ++i) {
        QThread::msleep(10);
        blocked = scalar(holder, blockedOfPeer).toInt();
    }
    ASSERT_EQ(blocked, holderSpid);
    const QString who =
        scalar(holder, "select lastwaittype from master..sysprocesses where spid = " + QString::number(peer.spid))
            .toString();
    EXPECT_EQ(who, "LCK_M_X");

    exec(holder, "kill " + QString::number(peer.spid));
    EXPECT_EQ(peer.reply(), kKilled); // the peer has no command time-out: only the kill ends its wait
    EXPECT_EQ(peer.ask("select 1"), kKilled);
    holder->CommitTrans();
    // Only the holder's row is stored, and no session is still marked as blocked.
    EXPECT_EQ(scalar(holder, "select count(*) from ConvLog").toInt(), 1);
    EXPECT_EQ(scalar(holder, "select count(*) from master..sysprocesses where blocked <> 0").toInt(), 0);
}

TEST_F(EmbeddedSessions, KillIsRefusedForItselfUnknownSpidsAndOrdinaryLogins) {
    auto sa = connect("master");
    exec(sa, "create login clerk with password = 'Clerk-Pass#1'");
    auto clerk = site.connect("master", "clerk", "Clerk-Pass#1");
    struct Case {
        ado::ConnectionPtr conn;
        QString statement;
        int error;
    };
    // Killing one's own spid gives 6104, an unknown spid gives 6106, a bare kill is a syntax error
    // 102, and an ordinary login gets 6102.
    const std::vector<Case> cases = {
        {sa, "kill " + QString::number(spidOf(sa)), 6104},
        {sa, "kill 999", 6106},
        {sa, "kill", 102},
        {clerk, "kill " + QString::number(spidOf(sa)), 6102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        EXPECT_EQ(errorNumber([&] { exec(c.conn, c.statement); }), c.error);
    }
    // Both connections still work after their refused kills.
    EXPECT_EQ(scalar(sa, "select 1").toInt(), 1);
    EXPECT_EQ(scalar(clerk, "select 1").toInt(), 1);
}

TEST_F(EmbeddedSessions, SingleUserIsRefusedWhileAnotherProcessUsesTheDatabase) {
    auto admin = connect("master");
    {
        Peer peer(site, "Telvane");
        ASSERT_TRUE(peer.greeting.startsWith("ready ")) << peer.greeting.toStdString();
        // While another process uses the database, all three ways of asking for single user are
        // refused with 5070, and the peer keeps working.
        for (const char* statement :
             {"exec sp_dboption 'Telvane', 'single user', 'true'", "alter database Telvane set single_user",
              "alter database Telvane set single_user with no_wait"}) {
            SCOPED_TRACE(statement);
            EXPECT_EQ(errorNumber([&] { exec(admin, statement); }), 5070);
        }
        EXPECT_EQ(peer.ask("select count(*) from ConvLog"), "ok 0");
        peer.quit();
    }
    // The named-parameter form with the short option name 'single' also sets single user once no
    // one else is connected.
    exec(admin, "exec sp_dboption @dbname = 'Telvane', @optname = 'single', @optvalue = 'true'");

    // The first to come is its one user; everyone else is refused, in any process.
    Peer owner(site, "Telvane");
    ASSERT_TRUE(owner.greeting.startsWith("ready ")) << owner.greeting.toStdString();
    Peer second(site, "Telvane");
    // The second process's connect fails, so its greeting is the error line rather than "ready".
    EXPECT_EQ(second.greeting, "error 924 Database 'Telvane' is already open and can only have one user at a time.");
    EXPECT_EQ(errorNumber([&] { exec(admin, "use Telvane"); }), 924);
    EXPECT_EQ(errorNumber([&] { connect("Telvane"); }), 924);
    // From outside, multi_user is refused with 5064 in both forms, and single user on master with
    // 5058.
    EXPECT_EQ(errorNumber([&] { exec(admin, "alter database Telvane set multi_user"); }), 5064);
    EXPECT_EQ(errorNumber([&] { exec(admin, "exec sp_dboption 'Telvane', 'single user', 'false'"); }), 5064);
    EXPECT_EQ(errorNumber([&] { exec(admin, "alter database master set single_user"); }), 5058);
    admin->BeginTrans();
    // Inside an open transaction the ALTER DATABASE is refused with 226.
    EXPECT_EQ(errorNumber([&] { exec(admin, "alter database Telvane set multi_user"); }), 226);
    admin->RollbackTrans();

    // WITH ROLLBACK IMMEDIATE ends the other user's session.
    exec(admin, "alter database Telvane set multi_user with rollback immediate");
    EXPECT_EQ(owner.ask("select 1"), kKilled);
    Peer later(site, "Telvane");
    EXPECT_TRUE(later.greeting.startsWith("ready ")) << later.greeting.toStdString();
    exec(admin, "use Telvane");
}

TEST_F(EmbeddedSessions, DropDatabaseWaitsForEveryProcessToLeaveIt) {
    auto admin = connect("master");
    Peer peer(site, "Telvane");
    ASSERT_TRUE(peer.greeting.startsWith("ready ")) << peer.greeting.toStdString();
    QString text;
    // A session in another process using the database blocks the drop with 3702.
    EXPECT_EQ(errorNumber([&] { exec(admin, "drop database Telvane"); }, &text), 3702);
    EXPECT_EQ(text, "Cannot drop database \"Telvane\" because it is currently in use.");
    // A session that moved on to another database no longer holds it.
    EXPECT_EQ(peer.ask("use master"), "ok");
    exec(admin, "drop database Telvane");
    EXPECT_EQ(scalar(admin, "select count(*) from sysdatabases where name = 'Telvane'").toInt(), 0);
}

TEST_F(EmbeddedSessions, ACrashedProcesssSessionsAreGone) {
    auto admin = connect("master");
    Peer peer(site, "Telvane");
    ASSERT_TRUE(peer.greeting.startsWith("ready ")) << peer.greeting.toStdString();
    // The crash leaves an open transaction behind, and before it the drop is refused as for any
    // live session.
    ASSERT_EQ(peer.ask("begin tran insert into ConvLog (LogText) values ('lost')"), "ok");
    EXPECT_TRUE(listed(admin, peer.spid));
    EXPECT_EQ(errorNumber([&] { exec(admin, "drop database Telvane"); }), 3702);
    peer.crash();
    EXPECT_FALSE(listed(admin, peer.spid));
    EXPECT_TRUE(locksOf(admin, peer.spid).isEmpty());
    // After the crash the spid is unknown, so kill gives 6106, and the crashed process's
    // uncommitted insert is gone.
    EXPECT_EQ(errorNumber([&] { exec(admin, "kill " + QString::number(peer.spid)); }), 6106);
    auto user = connect("Telvane");
    EXPECT_EQ(scalar(user, "select count(*) from ConvLog").toInt(), 0);
    // This user connection is closed before the drop so that it does not hold the database itself.
    user->Close();
    exec(admin, "drop database Telvane");
}

} // namespace
