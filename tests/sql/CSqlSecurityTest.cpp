// CSql's logins, roles and database access against a temporary site, through the
// embedded provider and, as at a site, through unixODBC and FreeTDS (acsqld serving it).
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/MousePointer.h"
#include "sql/CSql.h"
#include "sql/SecretText.h"
#include "sql/SqlGlobals.h"
#include "support/ProviderSite.h"
#include "support/SimulatorProcess.h"
#include <functional>
#include <gtest/gtest.h>

namespace {

using testsupport::Provider;

// Every value the screen's pointer was set to.
class RecordingPointer : public ui::PointerService {
public:
    // Appends each value in the order it is set, so tests can check that an operation showed the
    // hourglass and then went back to default.
    void set(int pointer) override { sets.push_back(pointer); }
    std::vector<int> sets;
};

using Rows = std::vector<QStringList>;

// Each test runs once per provider. SetUp builds a ProviderSite for the provider under test and
// points the CSql globals at it as sa with integrated security off, then creates database Work.
// The two guard members install the recording message and pointer services, and TearDown sets the
// screen pointer back to default.
class CSqlSecurity : public testing::TestWithParam<Provider> {
protected:
    void SetUp() override {
        testsupport::ensureCoreApplication();
        try {
            // The site is built inside try so that a startup error becomes a test failure carrying
            // its text.
            sites_ = std::make_unique<testsupport::ProviderSite>(GetParam());
        } catch (const std::exception& e) {
            FAIL() << "no site: " << e.what();
        }
        gIntegratedSecurity = false;
        gSQLServer = sites_->server();
        gSQLLogin = "sa";
        gSQLPassword = sites_->site().saPassword();
        // Kept apart from gSQLPassword, which runAs changes, so that the helpers can still connect
        // as sa.
        saPassword_ = gSQLPassword;
        exec("master", "create database Work");
    }

    void TearDown() override { ui::setScreenMousePointer(ui::vbDefault); }

    // A connection through the provider under test; raises ado::Exception.
    ado::ConnectionPtr connect(const QString& db, const QString& user = "sa", const QString& password = {}) {
        // Calls CSql::CreateDBConnection with a timeout of 30 and turns a false result into an
        // ado::Exception built from the code and text it filled. For sa the password argument is
        // ignored and saPassword_ is used.
        auto conn = ado::Connection::create();
        qint32 code = 0;
        QString text;
        if (!sql_.CreateDBConnection(conn, gSQLServer, db, user, user == "sa" ? saPassword_ : password, 30, code, text,
                                     0))
            throw ado::Exception(code, text);
        return conn;
    }
    // True when a master connection as user with password opens; any ado::Exception counts as a
    // refused login.
    bool canLogIn(const QString& user, const QString& password) {
        try {
            connect("master", user, password)->Close();
            return true;
        } catch (const ado::Exception&) {
            return false;
        }
    }
    void exec(const QString& db, const QString& statement) {
        auto conn = connect(db);
        conn->Execute(statement, nullptr, ado::adExecuteNoRecords);
        conn->Close();
    }
    // The first result set's rows, each as texts.
    Rows rows(const QString& db, const QString& statement) {
        auto conn = connect(db);
        Rows out;
        // The loop stops at once when the statement yields no open recordset. A NULL value is read
        // as the text NULL.
        for (auto rs = conn->Execute(statement); rs->State() == ado::ObjectState::Open && !rs->Eof(); rs->MoveNext()) {
            QStringList row;
            for (int i = 0; i < rs->FieldCount(); ++i)
                row << (var::hasValue(rs->Fields(i).Value()) ? rs->Fields(i).Value().toString() : "NULL");
            out.push_back(row);
        }
        conn->Close();
        return out;
    }
    // Column `column` of every row.
    QStringList column(const QString& db, const QString& statement, int column) {
        QStringList out;
        for (const QStringList& row : rows(db, statement))
            out << row.value(column);
        return out;
    }
    // Column 1 of each row is taken as the member's name.
    QStringList serverRoleMembers(const QString& role) {
        return column("master", "sp_helpsrvrolemember '" + role + "'", 1);
    }
    QStringList dbRoleMembers(const QString& db, const QString& role) {
        return column(db, "sp_helprolemember '" + role + "'", 1);
    }
    // Column 2 of sp_helpuser's row for dbo, taken as the owner's login.
    QString owner(const QString& db) { return column(db, "sp_helpuser 'dbo'", 2).value(0); }
    void addLogin(const QString& login, const QString& password) {
        // CSql::SqlText doubles the quotes, so logins and passwords such as o'neil go in as text.
        exec("master", "sp_addlogin '" + CSql::SqlText(login) + "', '" + CSql::SqlText(password) + "'");
    }
    // Only the globals change: the next CSql call connects as this login, while the helpers above
    // keep connecting as sa.
    void runAs(const QString& login, const QString& password) {
        gSQLLogin = login;
        gSQLPassword = password;
    }

    std::vector<ui::RecordingMessageService::Entry> boxes() const { return messages_->entries(); }
    void expectNoBox() {
        for (const auto& b : boxes())
            ADD_FAILURE() << "unexpected box: " << b.text.toStdString();
    }
    void expectOneBox(const QString& text, int style) {
        const auto b = boxes();
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].text, text);
        EXPECT_EQ(b[0].style, style);
    }
    // The single box's text, checked for every password the test used.
    QString onlyBoxText(const QStringList& passwords) {
        const auto b = boxes();
        if (b.size() != 1) {
            ADD_FAILURE() << b.size() << " boxes";
            return {};
        }
        for (const QString& p : passwords)
            EXPECT_FALSE(b[0].text.contains(p, Qt::CaseInsensitive)) << b[0].text.toStdString();
        return b[0].text;
    }
    // Checks the screen pointer now and, when anything was set at all, that the last value set was
    // default.
    void expectPointerBackToDefault() {
        EXPECT_EQ(ui::screenMousePointer(), ui::vbDefault);
        if (!pointer_->sets.empty()) {
            EXPECT_EQ(pointer_->sets.back(), ui::vbDefault);
        }
    }

    std::unique_ptr<testsupport::ProviderSite> sites_;
    QString saPassword_;
    CSql sql_;
    // Each recorder is declared before its guard, so it exists when the guard installs it.
    std::shared_ptr<ui::RecordingMessageService> messages_ = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService messageGuard_{messages_};
    std::shared_ptr<RecordingPointer> pointer_ = std::make_shared<RecordingPointer>();
    ui::ScopedPointerService pointerGuard_{pointer_};
};

// Codes 0 to 6 name the server roles and 0 to 8 the database roles, with code 0 of the database
// roles holding a trailing blank; codes outside those ranges give empty text.
TEST(CSqlRoleNames, CodesNameTheFixedRoles) {
    const char* server[] = {"sysadmin",     "serveradmin", "setupadmin", "securityadmin",
                            "processadmin", "dbcreator",   "diskadmin"};
    for (int code = 0; code < 7; ++code)
        EXPECT_EQ(CSql::ServerRoleName(code), server[code]);
    const char* database[] = {"db_owner ",         "db_accessadmin",    "db_datareader",
                              "db_datawriter",     "db_ddladmin",       "db_securityadmin",
                              "db_backupoperator", "db_denydatareader", "db_denydatawriter"};
    for (int code = 0; code < 9; ++code)
        EXPECT_EQ(CSql::DatabaseRoleName(code), database[code]);
    for (int code : {-1, 7})
        EXPECT_EQ(CSql::ServerRoleName(code), "");
    for (int code : {-1, 9})
        EXPECT_EQ(CSql::DatabaseRoleName(code), "");
}

// Each secret is replaced with the mask regardless of case, both as given and in its quoted form
// with doubled quotes. An empty secret is ignored, as in the third case.
TEST(CSqlSecretText, PasswordsAreMaskedAsGivenAndAsQuoted) {
    struct Case {
        QString text;
        QStringList secrets;
        QString masked;
    };
    const Case cases[] = {
        {"Unclosed quotation mark after the character string 'it''s mine'.",
         {"it's mine"},
         "Unclosed quotation mark after the character string '****'."},
        {"Incorrect syntax near 'Secret'.", {"secret"}, "Incorrect syntax near '****'."},
        {"a b a", {"a", ""}, "**** b ****"},
        {"nothing to hide", {"pw", "x'y"}, "nothing to hide"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sqlsecret::withoutSecrets(c.text, c.secrets), c.masked) << c.text.toStdString();
}

// Logins and passwords with quotes and blanks must reach the server intact. Each CreateLogin shows
// the hourglass and then default, puts the login in the server role named by the code, and makes
// it a user of master.
TEST_P(CSqlSecurity, CreateLoginWithAnyPasswordThenLogsInWithIt) {
    struct Case {
        QString login;
        QString password;
        qint32 role;
    };
    const Case cases[] = {{"ana", "it's", 5}, {"o'neil", "pa''ss'", 0}, {"rui", " spaced pw ", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login.toStdString());
        pointer_->sets.clear();
        ASSERT_TRUE(sql_.CreateLogin(c.login, c.password, c.role));
        EXPECT_EQ(pointer_->sets, (std::vector<int>{ui::vbHourglass, ui::vbDefault}));
        EXPECT_TRUE(canLogIn(c.login, c.password));
        EXPECT_FALSE(canLogIn(c.login, c.password + "x"));
        EXPECT_TRUE(serverRoleMembers(CSql::ServerRoleName(c.role)).contains(c.login));
        EXPECT_TRUE(column("master", "sp_helpuser", 0).contains(c.login)) << "a user of master";
    }
    expectNoBox();
}

// An empty or whitespace-only password is refused with a critical box before anything reaches the
// server, so the pointer is never set.
TEST_P(CSqlSecurity, CreateLoginRefusesABlankPasswordAndSendsNothing) {
    for (const QString blank : {"", "   "}) {
        messages_->clear();
        EXPECT_FALSE(sql_.CreateLogin("ghost", blank, 0));
        expectOneBox("A Password tem que ser preenchida !", ui::vbCritical);
    }
    EXPECT_TRUE(pointer_->sets.empty()) << "no statement ran";
    EXPECT_FALSE(serverRoleMembers("sysadmin").contains("ghost"));
    EXPECT_FALSE(column("master", "sp_helpuser", 0).contains("ghost"));
}

// The second login of the same name fails at the server. The box starts with the server's number
// and a carriage return, and the password shows as the mask.
TEST_P(CSqlSecurity, CreateLoginFailureShowsNumberAndTextWithoutThePassword) {
    ASSERT_TRUE(sql_.CreateLogin("dup", "first'pw", 1));
    messages_->clear();
    // the password is the login's name, so the server's text names it
    EXPECT_FALSE(sql_.CreateLogin("dup", "dup", 1));
    const QString text = onlyBoxText({"dup", saPassword_});
    EXPECT_TRUE(text.startsWith("15025\r")) << text.toStdString();
    EXPECT_TRUE(text.contains(sqlsecret::kMask));
    EXPECT_EQ(boxes().at(0).style, ui::vbCritical);
    expectPointerBackToDefault();
    EXPECT_TRUE(canLogIn("dup", "first'pw"));
}

// DeleteLogin returns whether the drop succeeded and shows no box either way; a name carrying
// quotes is taken as a login name and drops nothing.
TEST_P(CSqlSecurity, DeleteLoginAnswersWhetherTheLoginWasDropped) {
    addLogin("ana", "pw'1");
    EXPECT_TRUE(sql_.DeleteLogin("ana"));
    EXPECT_FALSE(canLogIn("ana", "pw'1"));
    EXPECT_FALSE(sql_.DeleteLogin("ana")) << "the drop failed";
    EXPECT_FALSE(sql_.DeleteLogin("x' or '1'='1"));
    expectNoBox();
    expectPointerBackToDefault();
}

// The last argument 1 adds the login to the role and 0 removes it, and each call shows the
// hourglass and then default.
TEST_P(CSqlSecurity, ServerRolesAreAddedAndRemoved) {
    addLogin("ana", "pw");
    for (qint32 code = 0; code < 7; ++code) {
        const QString role = CSql::ServerRoleName(code);
        SCOPED_TRACE(role.toStdString());
        pointer_->sets.clear();
        ASSERT_TRUE(sql_.SetServerRoleMember("ana", code, 1));
        EXPECT_EQ(pointer_->sets, (std::vector<int>{ui::vbHourglass, ui::vbDefault}));
        EXPECT_TRUE(serverRoleMembers(role).contains("ana"));
        ASSERT_TRUE(sql_.SetServerRoleMember("ana", code, 0));
        EXPECT_FALSE(serverRoleMembers(role).contains("ana"));
    }
    expectNoBox();
    // an unknown code names no role: the server refuses, shown as a plain box
    EXPECT_FALSE(sql_.SetServerRoleMember("ana", 7, 1));
    const QString text = onlyBoxText({saPassword_});
    EXPECT_TRUE(text.startsWith("15412")) << text.toStdString();
    // This box has no carriage return and is a plain OK box, unlike CreateLogin's critical one.
    EXPECT_FALSE(text.contains('\r'));
    EXPECT_EQ(boxes().at(0).style, ui::vbOKOnly);
    expectPointerBackToDefault();
}

// The last argument 1 adds and 2 removes. The role name is trimmed for the membership lookup
// because code 0 carries a trailing blank.
TEST_P(CSqlSecurity, DatabaseRolesAreAddedAndRemovedOwnerWithItsTrailingBlank) {
    addLogin("ana", "pw");
    exec("Work", "sp_grantdbaccess 'ana'");
    for (qint32 code = 0; code < 9; ++code) {
        const QString role = CSql::DatabaseRoleName(code).trimmed();
        SCOPED_TRACE(role.toStdString());
        ASSERT_TRUE(sql_.SetDBRoleMember("Work", "ana", code, 1));
        EXPECT_TRUE(dbRoleMembers("Work", role).contains("ana"));
        ASSERT_TRUE(sql_.SetDBRoleMember("Work", "ana", code, 2));
        EXPECT_FALSE(dbRoleMembers("Work", role).contains("ana"));
    }
    expectNoBox();
    // nobody is not a user of Work, so the server refuses and the box starts with its number.
    EXPECT_FALSE(sql_.SetDBRoleMember("Work", "nobody", 2, 1)) << "not a user of the database";
    const QString text = onlyBoxText({saPassword_});
    EXPECT_TRUE(text.startsWith("15410")) << text.toStdString();
    EXPECT_EQ(boxes().at(0).style, ui::vbOKOnly);
    expectPointerBackToDefault();
}

// clerk is a securityadmin but not a sysadmin. Each operation is refused with its own critical
// box, and the checks that follow show none of them took effect.
TEST_P(CSqlSecurity, ALoginThatIsNotSysadminIsRefused) {
    addLogin("clerk", "clerk'pw");
    addLogin("ana", "pw");
    exec("master", "sp_addsrvrolemember 'clerk', 'securityadmin'");
    exec("Work", "sp_grantdbaccess 'ana'");
    runAs("clerk", "clerk'pw");
    struct Case {
        const char* name;
        std::function<bool()> call;
        QString message;
    };
    const Case cases[] = {
        {"DeleteLogin", [&] { return sql_.DeleteLogin("ana"); }, "Sem Permissão para eliminar o Utilizador"},
        {"SetServerRoleMember", [&] { return sql_.SetServerRoleMember("ana", 0, 1); },
         "Sem Permissão para executar esta operação"},
        {"SetDBRoleMember", [&] { return sql_.SetDBRoleMember("Work", "ana", 2, 1); },
         "Sem Permissão para executar esta operação"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_->clear();
        EXPECT_FALSE(c.call());
        expectOneBox(c.message, ui::vbCritical);
    }
    runAs("sa", saPassword_);
    EXPECT_TRUE(canLogIn("ana", "pw"));
    EXPECT_FALSE(serverRoleMembers("sysadmin").contains("ana"));
    EXPECT_FALSE(dbRoleMembers("Work", "db_datareader").contains("ana"));
    expectPointerBackToDefault();
}

// The first two calls give an empty and a blank old password, and both take the NULL form. The
// third call passes true to name the login together with its old password. In the fourth the login
// argument is ignored and ana's own password changes.
TEST_P(CSqlSecurity, ChangePasswordInItsThreeForms) {
    addLogin("ana", "old'1");
    // no old password: the NULL form, naming the login
    for (const QString old : {"", "  "}) {
        ASSERT_TRUE(sql_.ChangePassword("ana", old, "new'" + old));
        EXPECT_TRUE(canLogIn("ana", "new'" + old));
    }
    // the login named, old password given
    ASSERT_TRUE(sql_.ChangePassword("ana", "new'  ", "it's two", true));
    EXPECT_TRUE(canLogIn("ana", "it's two"));
    // the connection's own login
    runAs("ana", "it's two");
    ASSERT_TRUE(sql_.ChangePassword("whoever", "it's two", "third'pw"));
    EXPECT_TRUE(canLogIn("ana", "third'pw"));
    EXPECT_FALSE(canLogIn("ana", "it's two"));
    expectNoBox();
    expectPointerBackToDefault();
    // a wrong old password: plain box with number and text, no password in it
    runAs("ana", "third'pw");
    // A wrong old password fails at the server: a plain box with the number checked and none of
    // the three passwords in it, and the old password still works.
    EXPECT_FALSE(sql_.ChangePassword("ana", "wrong'old", "never'new"));
    const QString text = onlyBoxText({"wrong'old", "never'new", "third'pw"});
    EXPECT_TRUE(text.startsWith("15151")) << text.toStdString();
    EXPECT_EQ(boxes().at(0).style, ui::vbOKOnly);
    expectPointerBackToDefault();
    EXPECT_TRUE(canLogIn("ana", "third'pw"));
}

TEST_P(CSqlSecurity, AServerTextThatQuotesThePasswordIsMasked) {
    // the new password is the missing login's name, which the server's text quotes
    EXPECT_FALSE(sql_.ChangePassword("Bobby", "", "bobby"));
    const QString text = onlyBoxText({"bobby"});
    EXPECT_TRUE(text.startsWith("15151")) << text.toStdString();
    EXPECT_TRUE(text.contains("'" + sqlsecret::kMask + "'")) << text.toStdString();
}

TEST_P(CSqlSecurity, DeleteDatabaseWithAndWithoutItsCompanyRow) {
    exec("master", "create database vantiroconfig");
    exec("vantiroconfig", "create table empresas (codigo varchar(10) null, nome varchar(40) null)");
    exec("vantiroconfig", "insert into empresas values ('0001', 'Uma'); insert into empresas values ('O''2', 'Duas')");
    for (const char* db : {"Vantiro0001", "[Vantiro O'2]", "[Odd Name]"})
        exec("master", QString("create database ") + db);
    const auto companies = [&] { return column("vantiroconfig", "select codigo from empresas order by codigo", 0); };
    const auto databases = [&] { return column("master", "select name from sysdatabases", 0); };

    // DeleteDatabase drops the database and, when given a company code, also deletes the matching
    // empresas row in vantiroconfig; names with quotes and blanks are used as given.
    EXPECT_TRUE(sql_.DeleteDatabase("Vantiro0001"));
    EXPECT_FALSE(databases().contains("Vantiro0001"));
    EXPECT_EQ(companies(), (QStringList{"0001", "O'2"})) << "without a code the companies stay";
    EXPECT_TRUE(sql_.DeleteDatabase("Vantiro O'2", "O'2"));
    EXPECT_FALSE(databases().contains("Vantiro O'2"));
    EXPECT_EQ(companies(), QStringList{"0001"});
    EXPECT_TRUE(sql_.DeleteDatabase("Odd Name"));
    EXPECT_FALSE(databases().contains("Odd Name"));
    expectNoBox();

    // The whole text with its semicolon is taken as one database name that does not exist, so the
    // drop fails with a critical box and both Work and vantiroconfig remain.
    EXPECT_FALSE(sql_.DeleteDatabase("Work; drop database vantiroconfig"));
    const QString text = onlyBoxText({saPassword_});
    EXPECT_TRUE(text.startsWith("3701\r")) << text.toStdString();
    EXPECT_EQ(boxes().at(0).style, ui::vbCritical);
    EXPECT_TRUE(databases().contains("Work"));
    EXPECT_TRUE(databases().contains("vantiroconfig"));
    expectPointerBackToDefault();
}

TEST_P(CSqlSecurity, GrantRevokeAndDropRoundTrip) {
    addLogin("o'hara", "pw");
    const auto inRoles = [&] {
        QStringList roles;
        for (const char* role : {"db_datawriter", "db_datareader", "db_owner"})
            if (dbRoleMembers("Work", role).contains("o'hara"))
                roles << role;
        return roles;
    };
    const QStringList all{"db_datawriter", "db_datareader", "db_owner"};
    EXPECT_FALSE(sql_.CheckUserInDB("Work", "o'hara"));
    // GrantAcess makes the login a user of the database in db_datawriter, db_datareader and
    // db_owner, and CheckUserInDB matches it regardless of case and surrounding blanks.
    EXPECT_TRUE(sql_.GrantAcess("Work", "o'hara"));
    for (const QString spelling : {"o'hara", "O'HARA", "  o'Hara  "})
        EXPECT_TRUE(sql_.CheckUserInDB("Work", spelling)) << spelling.toStdString();
    EXPECT_EQ(inRoles(), all);
    EXPECT_FALSE(sql_.GrantAcess("Work", "o'hara")) << "already a user";

    // RevokeAccess removes the user and all three role memberships, and a second revoke fails
    // because there is nothing left to remove.
    EXPECT_TRUE(sql_.RevokeAccess("Work", "o'hara"));
    EXPECT_FALSE(sql_.CheckUserInDB("Work", "o'hara"));
    EXPECT_TRUE(inRoles().isEmpty());
    EXPECT_FALSE(sql_.RevokeAccess("Work", "o'hara")) << "nothing to revoke";

    EXPECT_TRUE(sql_.GrantAcess("Work", "o'hara"));
    EXPECT_TRUE(sql_.DropUserFromDB("Work", "o'hara"));
    EXPECT_FALSE(sql_.CheckUserInDB("Work", "o'hara"));
    EXPECT_FALSE(sql_.DropUserFromDB("Work", "o'hara"));
    EXPECT_FALSE(sql_.GrantAcess("Work", "nobody")) << "no such login";
    EXPECT_FALSE(sql_.CheckUserInDB("Missing", "o'hara"));
    expectNoBox();
    expectPointerBackToDefault();
}

TEST_P(CSqlSecurity, DeleteUserFromAllDatabasesWalksEveryDatabase) {
    addLogin("ana", "pw");
    exec("master", "create database Other");
    const QStringList listed = column("master", "Select Name from SysDataBases", 0);
    // The first pass gives an info callback and the second gives none. In the first pass the
    // callback receives every name that sysdatabases lists, in the same order, and in both passes
    // Work's owner is still sa afterwards.
    for (bool withInfo : {true, false}) {
        SCOPED_TRACE(withInfo ? "with Info" : "without Info");
        for (const char* db : {"Work", "Other"})
            ASSERT_TRUE(sql_.GrantAcess(db, "ana"));
        QStringList seen;
        std::function<void(const QString&)> info;
        // In the second pass info is left empty, and DeleteUserFromAllDatabases must still
        // succeed.
        if (withInfo)
            info = [&](const QString& name) { seen << name; };
        EXPECT_TRUE(sql_.DeleteUserFromAllDatabases("ana", info));
        if (withInfo) {
            EXPECT_EQ(seen, listed);
        }
        for (const char* db : {"Work", "Other"})
            EXPECT_FALSE(sql_.CheckUserInDB(db, "ana")) << db;
        EXPECT_EQ(owner("Work").toLower(), "sa");
    }
    EXPECT_TRUE(canLogIn("ana", "pw")) << "the login stays";
    expectNoBox();
}

// Only the databases the deleted login owns are handed to sa; another login's stay its own.
TEST_P(CSqlSecurity, DeleteUserFromAllDatabasesHandsOverOnlyItsOwnDatabases) {
    addLogin("ana", "pw");
    addLogin("bob", "pw");
    exec("master", "create database Other");
    exec("Work", "sp_changedbowner 'ana'");
    exec("Other", "sp_changedbowner 'bob'");
    // ana is also a user of Other, so she is removed there while bob stays its owner.
    exec("Other", "sp_grantdbaccess 'ana'");
    EXPECT_TRUE(sql_.DeleteUserFromAllDatabases("ana"));
    EXPECT_EQ(owner("Work").toLower(), "sa");
    EXPECT_EQ(owner("Other"), "bob");
    EXPECT_FALSE(sql_.CheckUserInDB("Other", "ana"));
    expectNoBox();
}

TEST_P(CSqlSecurity, ChangeDatabaseOwner) {
    addLogin("ana", "pw");
    addLogin("o'brien", "pw");
    exec("Work", "sp_grantdbaccess 'ana'");
    exec("Work", "sp_grantdbaccess 'o''brien'");
    auto conn = connect("Work");

    // the same login, whatever its case and blanks: nothing is sent, even on a closed connection
    EXPECT_FALSE(sql_.ChangeDatabaseOwner(ado::Connection::create(), "Work", " ANA ", "ana"));
    EXPECT_FALSE(sql_.ChangeDatabaseOwner(conn, "Work", " ANA ", "ana"));
    EXPECT_TRUE(sql_.CheckUserInDB("Work", "ana"));
    // a system database: the user goes, the owner stays
    EXPECT_TRUE(sql_.ChangeDatabaseOwner(conn, " TempDB ", "", "o'brien"));
    EXPECT_FALSE(sql_.CheckUserInDB("Work", "o'brien"));
    EXPECT_EQ(owner("Work").toLower(), "sa");
    // the new owner is a user first: dropped as a user, then made the owner
    EXPECT_TRUE(sql_.ChangeDatabaseOwner(conn, "Work", "", "ana"));
    EXPECT_EQ(owner("Work"), "ana");
    EXPECT_EQ(column("Work", "sp_helpuser", 0).count("ana"), 0);
    // It also fails when ana is already the owner, and when the given current owner is not the
    // actual one.
    EXPECT_FALSE(sql_.ChangeDatabaseOwner(conn, "Work", "", "ANA ")) << "already the owner";
    EXPECT_FALSE(sql_.ChangeDatabaseOwner(conn, "Work", "o'brien", "sa")) << "not o'brien's to hand over";
    EXPECT_EQ(owner("Work"), "ana");
    EXPECT_TRUE(sql_.ChangeDatabaseOwner(conn, "Work", " Ana", "sa"));
    EXPECT_EQ(owner("Work").toLower(), "sa");
    // ana is made the owner again, so the failing call below can show that an unknown login leaves
    // the owner unchanged.
    exec("Work", "sp_changedbowner 'ana'");
    expectNoBox();

    // An unknown new owner makes the server refuse, and this critical box joins number and text
    // with " - ".
    EXPECT_FALSE(sql_.ChangeDatabaseOwner(conn, "Work", "", "nobody"));
    const QString text = onlyBoxText({saPassword_});
    EXPECT_TRUE(text.startsWith("15007 - ")) << text.toStdString();
    EXPECT_EQ(boxes().at(0).style, ui::vbCritical);
    EXPECT_EQ(owner("Work"), "ana");
    conn->Close();
}

// The operations that do not test their connection fail at their first statement.
TEST_P(CSqlSecurity, AConnectionThatCannotOpenShowsNoPassword) {
    // With a wrong sa password in the globals every CSql call fails to connect. The first group
    // shows one box each, with its own style and no password in it, and the second group fails
    // without any box.
    addLogin("ana", "pw");
    // The wrong password contains the real one, so a box holding it would also be caught by the
    // check for saPassword_.
    const QString wrong = "wrong'" + saPassword_;
    runAs("sa", wrong);
    struct Case {
        const char* name;
        std::function<bool()> call;
        int style;
    };
    const Case cases[] = {
        {"CreateLogin", [&] { return sql_.CreateLogin("new", "secret'pw", 0); }, ui::vbCritical},
        {"SetServerRoleMember", [&] { return sql_.SetServerRoleMember("ana", 0, 1); }, ui::vbOKOnly},
        {"SetDBRoleMember", [&] { return sql_.SetDBRoleMember("Work", "ana", 0, 1); }, ui::vbOKOnly},
        {"ChangePassword", [&] { return sql_.ChangePassword("ana", "", "secret'pw"); }, ui::vbOKOnly},
        {"DeleteDatabase", [&] { return sql_.DeleteDatabase("Work"); }, ui::vbCritical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_->clear();
        pointer_->sets.clear();
        EXPECT_FALSE(c.call());
        const QString text = onlyBoxText({"secret'pw", wrong, saPassword_});
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(boxes().at(0).style, c.style);
        expectPointerBackToDefault();
    }
    messages_->clear();
    for (const auto& quiet : std::vector<std::function<bool()>>{
             [&] { return sql_.DeleteLogin("ana"); }, [&] { return sql_.GrantAcess("Work", "ana"); },
             [&] { return sql_.RevokeAccess("Work", "ana"); }, [&] { return sql_.DropUserFromDB("Work", "ana"); },
             [&] { return sql_.CheckUserInDB("Work", "sa"); },
             [&] { return sql_.DeleteUserFromAllDatabases("ana", {}); }})
        EXPECT_FALSE(quiet());
    expectNoBox();
    expectPointerBackToDefault();
    // Back as sa, ana still exists and new was never created.
    runAs("sa", saPassword_);
    EXPECT_TRUE(canLogIn("ana", "pw"));
    EXPECT_FALSE(canLogIn("new", "secret'pw"));
}

// Every CSqlSecurity test runs once for each provider in kBothProviders, named by providerName.
INSTANTIATE_TEST_SUITE_P(Providers, CSqlSecurity, testsupport::kBothProviders, testsupport::providerName);

} // namespace
