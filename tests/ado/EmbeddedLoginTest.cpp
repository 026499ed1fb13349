/*
 * Checks logins to an embedded site: connecting with right and wrong credentials, creating,
 * dropping and switching databases, listing them through sysdatabases, and managing logins, server
 * roles and database users through the system procedures. The fixture builds a site with a known
 * sa password that each test passes, or alters on purpose, when it connects. Most checks read the
 * error number, and sometimes the text, that a refused call raises. A second login is created by
 * sa and needs database access granted before it can open any database but master.
 */
#include "EmbeddedTestUtil.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "platform/core/Variant.h"
#include <QDir>

using namespace embeddedtest;

namespace {

class EmbeddedLogin : public ::testing::Test {
protected:
    testsupport::TempSite site{"Right#Pass"};
};

TEST_F(EmbeddedLogin, SaOpensMasterAndKnowsWhoItIs) {
    auto c = site.connect();
    EXPECT_EQ(c->State(), ado::ObjectState::Open);
    EXPECT_EQ(c->DefaultDatabase(), "master");
    // SUser_SName reports the session's login, and IS_SRVROLEMEMBER gives 1 for sa in sysadmin.
    EXPECT_EQ(scalar(c, "Select SUser_SName() as LoginName").toString(), "sa");
    EXPECT_EQ(scalar(c, "select IS_SRVROLEMEMBER ('sysadmin') as SysAdmin").toInt(), 1);
}

TEST_F(EmbeddedLogin, WrongPasswordIsRefusedWithSqlServersNumberAndText) {
    QString text;
    // 18456 names the user but not the reason, so the unknown-login test below expects the same
    // number and form.
    EXPECT_EQ(errorNumber([&] { site.connect("master", "sa", "wrong"); }, &text), 18456);
    EXPECT_EQ(text, "Login failed for user 'sa'.");
}

TEST_F(EmbeddedLogin, WrongPasswordStillFailsAfterTheRightOneWasAccepted) {
    // The first open is cached; the cache must not let a later wrong password through.
    site.connect();
    // A password one character short, an empty one and one that differs only in case are each
    // refused, while the login name in upper case is accepted.
    EXPECT_EQ(errorNumber([&] { site.connect("master", "sa", "Right#Pas"); }), 18456);
    EXPECT_EQ(errorNumber([&] { site.connect("master", "sa", ""); }), 18456);
    EXPECT_NO_THROW(site.connect("master", "SA", "Right#Pass")); // login names ignore case, passwords do not
    EXPECT_EQ(errorNumber([&] { site.connect("master", "sa", "right#pass"); }), 18456);
}

TEST_F(EmbeddedLogin, UnknownLoginIsRefusedLikeABadPassword) {
    QString text;
    EXPECT_EQ(errorNumber([&] { site.connect("master", "nobody", "Right#Pass"); }, &text), 18456);
    EXPECT_EQ(text, "Login failed for user 'nobody'.");
}

TEST_F(EmbeddedLogin, UnknownDatabaseGives4060AfterAGoodPassword) {
    QString text;
    // The password is right here, so the failure lies with the database: 4060, with the name
    // quoted as it was given.
    EXPECT_EQ(errorNumber([&] { site.connect("Vantiro0001"); }, &text), 4060);
    EXPECT_EQ(text, "Cannot open database \"Vantiro0001\" requested by the login. The login failed.");
    // The password is checked first: a bad one says nothing about the database.
    EXPECT_EQ(errorNumber([&] { site.connect("Vantiro0001", "sa", "bad"); }), 18456);
}

TEST_F(EmbeddedLogin, MissingSiteIsAServerThatDoesNotAnswer) {
    auto c = ado::Connection::create();
    const QString missing = site.dir() + "/nowhere";
    EXPECT_EQ(errorNumber([&] {
                  // The path is a subdirectory of the site that was never made; the password goes
                  // as Open's third argument instead of in the string.
                  c->Open("User ID=sa;Initial Catalog=master;Data Source=embedded:" + missing, {}, "Right#Pass");
              }),
              ado::errc::NetworkError);
    EXPECT_EQ(c->State(), ado::ObjectState::Closed);
}

TEST_F(EmbeddedLogin, PasswordNeverStaysInTheConnectionString) {
    auto c = ado::Connection::create();
    // Here the password is inside the string itself; the stored ConnectionString must lose both
    // the value and the Password key, matched without regard to case.
    c->Open(site.connectionString() + ";Password=Right#Pass");
    EXPECT_FALSE(c->ConnectionString().contains("Right#Pass"));
    EXPECT_FALSE(c->ConnectionString().contains("Password", Qt::CaseInsensitive));
}

TEST_F(EmbeddedLogin, SiteFilesHoldNoClearPassword) {
    QDir d(site.dir());
    // Reads every plain file in the site directory in full; a file holding the password text fails
    // the test with its name.
    for (const QString& f : d.entryList(QDir::Files)) {
        QFile file(d.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("Right#Pass")) << f.toStdString();
    }
}

TEST_F(EmbeddedLogin, CreateDatabaseTwiceGives1801AndTheDatabaseOpens) {
    auto c = site.connect();
    exec(c, "Create Database Telvane");
    QString text;
    // Names compare without case, so TELVANE clashes with Telvane, and the message repeats the
    // spelling given.
    EXPECT_EQ(errorNumber([&] { exec(c, "Create Database TELVANE"); }, &text), 1801);
    EXPECT_EQ(text, "Database 'TELVANE' already exists. Choose a different database name.");
    auto log = site.connect("telvane");
    // Opening with lower-case telvane works, and DefaultDatabase reports the name as it was
    // created.
    EXPECT_EQ(log->DefaultDatabase(), "Telvane");
}

TEST_F(EmbeddedLogin, DroppedDatabaseCreatedAgainStartsEmpty) {
    auto c = site.connect();
    exec(c, "Create Database Scratch");
    {
        auto s = site.connect("Scratch");
        makeStandardTable(s, "T");
    } // its connection goes back to the process's pool
    // The connection running the drop is itself in Scratch, so the database is in use and the drop
    // gives 3702; c, still in master, can drop it on the next line.
    EXPECT_EQ(errorNumber([&] { exec(site.connect("Scratch"), "drop database Scratch"); }), 3702);
    exec(c, "drop database Scratch");
    EXPECT_EQ(errorNumber([&] { site.connect("Scratch"); }), 4060);
    exec(c, "Create Database Scratch");
    auto fresh = site.connect("Scratch");
    // sp_tables returns no row for T, so nothing from the dropped database came back with the new
    // one.
    EXPECT_TRUE(fresh->Execute("sp_tables @table_name = 'T'")->Eof());
}

TEST_F(EmbeddedLogin, UseSwitchesTheConnectionsDatabase) {
    auto c = site.connect();
    exec(c, "Create Database Telvane");
    exec(c, "use Telvane");
    EXPECT_EQ(c->DefaultDatabase(), "Telvane");
    makeStandardTable(c, "T");
    // After USE, DefaultDatabase follows and T is made in Telvane; the failed USE of Nowhere
    // raises 911, and a fresh connection to Telvane then finds T there.
    EXPECT_EQ(errorNumber([&] { exec(c, "use Nowhere"); }), 911);
    EXPECT_FALSE(site.connect("Telvane")->Execute("sp_tables @table_name = 'T'")->Eof());
}

TEST_F(EmbeddedLogin, SysdatabasesListsTheDatabasesByName) {
    auto c = site.connect();
    for (const char* name : {"Vantiro0001", "Vantiroconfig", "ArdunPonto0002", "Other"})
        exec(c, QString("Create Database ") + name);
    auto rs = c->Execute("Select name from sysdatabases where (name like 'Vantiro%' or name like 'ArdunPonto%')");
    std::vector<QString> names;
    for (; !rs->Eof(); rs->MoveNext())
        names.push_back(rs->Fields("name").Value().toString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{"ArdunPonto0002", "Vantiro0001", "Vantiroconfig"}));
    // The same view from inside another database.
    auto other = site.connect("Other");
    // upper(Name) is compared with an upper-case literal, while the name comes back as it was
    // created.
    EXPECT_EQ(scalar(other, "Select Name from SysDataBases Where upper(Name)='VANTIRO0001'").toString(), "Vantiro0001");
    // master, tempdb, model, msdb and the four made here.
    EXPECT_EQ(scalar(other, "select count(*) from master.dbo.sysdatabases").toInt(), 8);
    other->BeginTrans();
    // The lower-case pattern still matches both Vantiro names, inside a transaction too.
    EXPECT_EQ(scalar(other, "select count(*) from sysdatabases where name like 'vantiro%'").toInt(), 2);
    other->RollbackTrans();
}

TEST_F(EmbeddedLogin, HelpSrvRoleMemberListsSa) {
    auto rs = site.connect()->Execute("sp_helpsrvrolemember 'sysadmin'");
    EXPECT_EQ(fieldNames(rs), (std::vector<QString>{"ServerRole", "MemberName", "MemberSID"}));
    ASSERT_FALSE(rs->Eof());
    // Exactly one row, with sa as its member; the column is found as membername, so field lookup
    // ignores case.
    EXPECT_EQ(rs->Fields("membername").Value().toString(), "sa");
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
}

TEST_F(EmbeddedLogin, ALoginWithoutSysadminIsNotAMember) {
    auto c = site.connect();
    exec(c, "CREATE LOGIN clerk WITH PASSWORD = 'Clerk#1'");
    auto clerk = site.connect("master", "clerk", "Clerk#1");
    EXPECT_EQ(scalar(clerk, "select IS_SRVROLEMEMBER ('sysadmin') as SysAdmin").toInt(), 0);
    EXPECT_TRUE(var::isNull(scalar(clerk, "select IS_SRVROLEMEMBER ('nosuchrole')")));
    EXPECT_EQ(errorNumber([&] { exec(clerk, "Create Database Mine"); }), 262);
    exec(c, "Create Database Payroll");
    // Without a server role clerk gets 0 for sysadmin, NULL for a role that does not exist, 262
    // when it creates a database, and 4060 for a database where it has no user.
    EXPECT_EQ(errorNumber([&] { site.connect("Payroll", "clerk", "Clerk#1"); }), 4060);
}

TEST_F(EmbeddedLogin, SecurityProceduresManageLoginsRolesAndDatabaseAccess) {
    auto sa = site.connect();
    exec(sa, "Create Database Vantiro0001");
    exec(sa, "sp_addlogin 'clerk' , 'Clerk#1'");
    // Login names clash without case, so CLERK repeats clerk: 15025.
    EXPECT_EQ(errorNumber([&] { exec(sa, "sp_addlogin 'CLERK' , 'x'"); }), 15025);
    // A login alone cannot open Vantiro0001 until a user is granted there.
    EXPECT_EQ(errorNumber([&] { site.connect("Vantiro0001", "clerk", "Clerk#1"); }), 4060);

    auto payroll = site.connect("Vantiro0001");
    exec(payroll, "sp_grantdbaccess 'clerk'");
    // Access is granted through a connection to the target database; granting again gives 15023
    // and a login that does not exist gives 15007.
    EXPECT_EQ(errorNumber([&] { exec(payroll, "sp_grantdbaccess 'clerk'"); }), 15023);
    EXPECT_EQ(errorNumber([&] { exec(payroll, "sp_grantdbaccess 'ghost'"); }), 15007);
    EXPECT_NO_THROW(site.connect("Vantiro0001", "clerk", "Clerk#1"));
    auto users = payroll->Execute("sp_helpuser 'CLERK'");
    EXPECT_EQ(fieldNames(users), (std::vector<QString>{"UserName", "RoleName", "LoginName", "DefDBName",
                                                       "DefSchemaName", "UserID", "SID"}));
    // The user is found under 'CLERK' without case, and value reads a field by name.
    EXPECT_EQ(users->value("loginname").toString(), "clerk");
    EXPECT_EQ(errorNumber([&] { payroll->Execute("sp_helpuser 'ghost'"); }), 15198);

    exec(sa, "sp_addsrvrolemember 'clerk' , 'sysadmin'");
    EXPECT_EQ(scalar(site.connect("master", "clerk", "Clerk#1"), "select IS_SRVROLEMEMBER ('sysadmin')").toInt(), 1);
    EXPECT_EQ(errorNumber([&] { exec(sa, "sp_addsrvrolemember 'clerk' , 'nosuchrole'"); }), 15412);
    exec(sa, "sp_dropsrvrolemember 'clerk' , 'sysadmin'");
    // Each role change shows in the next connection's IS_SRVROLEMEMBER; a role that does not exist
    // gives 15412.
    EXPECT_EQ(scalar(site.connect("master", "clerk", "Clerk#1"), "select IS_SRVROLEMEMBER ('sysadmin')").toInt(), 0);

    // A login changes its own password only with the old one.
    auto clerk = site.connect("master", "clerk", "Clerk#1");
    EXPECT_EQ(errorNumber([&] { exec(clerk, "sp_password 'wrong' , 'Clerk#2'"); }), 15151);
    exec(clerk, "sp_password 'Clerk#1' , 'Clerk#2'");
    EXPECT_EQ(errorNumber([&] { site.connect("master", "clerk", "Clerk#1"); }), 18456);
    EXPECT_NO_THROW(site.connect("master", "clerk", "Clerk#2"));
    // Sysadmin was dropped above, so clerk may not add logins: 15247.
    EXPECT_EQ(errorNumber([&] { exec(clerk, "sp_addlogin 'other' , 'x'"); }), 15247);

    exec(payroll, "sp_revokedbaccess 'clerk'");
    EXPECT_EQ(errorNumber([&] { site.connect("Vantiro0001", "clerk", "Clerk#2"); }), 4060);
    exec(sa, "sp_droplogin 'clerk'");
    EXPECT_EQ(errorNumber([&] { site.connect("master", "clerk", "Clerk#2"); }), 18456);
    // Revoking access brings back 4060; dropping the login makes even master refuse it with 18456,
    // and a second drop finds no login: 15007.
    EXPECT_EQ(errorNumber([&] { exec(sa, "sp_droplogin 'clerk'"); }), 15007);
}

TEST_F(EmbeddedLogin, SpPasswordWithoutANewPasswordIsRefusedAndChangesNothing) {
    auto sa = site.connect();
    exec(sa, "sp_addlogin 'clerk' , 'Clerk#1'");
    auto clerk = site.connect("master", "clerk", "Clerk#1");
    const struct {
        ado::ConnectionPtr caller;
        const char* statement;
    } cases[] = {
        {sa, "sp_password"},
        {clerk, "sp_password"},
        {clerk, "sp_password 'Clerk#1'"},
        {clerk, "exec sp_password @old = 'Clerk#1'"},
        {sa, "sp_password @loginame = 'clerk'"},
    };
    // Each form leaves out @new: no arguments, only the old password by position or by name, or
    // only @loginame; every one gives 201 naming @new.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        QString text;
        EXPECT_EQ(errorNumber([&] { exec(c.caller, c.statement); }, &text), 201);
        EXPECT_EQ(text, "Procedure or function 'sp_password' expects parameter '@new', which was not supplied.");
    }
    EXPECT_NO_THROW(site.connect("master", "sa", "Right#Pass"));
    EXPECT_NO_THROW(site.connect("master", "clerk", "Clerk#1"));
    EXPECT_EQ(errorNumber([&] { site.connect("master", "sa", ""); }), 18456);
    // Both passwords still work and empty ones are still refused, so none of the refused calls set
    // a password to empty.
    EXPECT_EQ(errorNumber([&] { site.connect("master", "clerk", ""); }), 18456);
}

} // namespace
