// sp_help's result sets and the procedures for a database's users, roles and owner, as
// "sp_help (Transact-SQL)", "sp_adduser", "sp_addrolemember", "sp_droprolemember",
// "sp_dropuser" and "sp_changedbowner" describe them.
#include "EmbeddedTestUtil.h"
#include "platform/core/Variant.h"

using namespace embeddedtest;

namespace {

// Each test gets a new site with a database named Telvane and a connection c to it.
class EmbeddedCatalogProcedures : public ::testing::Test {
protected:
    void SetUp() override {
        site.createDatabase("Telvane");
        c = site.connect("Telvane");
    }
    // Every result set of a call, as rows of texts.
    std::vector<std::vector<QStringList>> sets(const QString& call) {
        std::vector<std::vector<QStringList>> out;
        // The loop stops when NextRecordset gives null or a set that is not Open. Each collected
        // set starts with a row of column names, so s[i][1] is the first data row.
        for (auto rs = c->Execute(call); rs && rs->State() == ado::ObjectState::Open; rs = rs->NextRecordset()) {
            std::vector<QStringList> rows;
            QStringList names;
            for (int i = 0; i < rs->FieldCount(); ++i)
                names << rs->Fields(i).Name();
            rows.push_back(names);
            for (; !rs->Eof(); rs->MoveNext()) {
                QStringList row;
                for (int i = 0; i < rs->FieldCount(); ++i)
                    row << (var::hasValue(rs->Fields(i).Value()) ? rs->Fields(i).Value().toString() : "NULL");
                rows.push_back(row);
            }
            out.push_back(rows);
        }
        return out;
    }
    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

TEST_F(EmbeddedCatalogProcedures, SpHelpDescribesATableInSqlServersResultSets) {
    exec(c, "create table Emp (Id int identity(1,1) not null, Nome nvarchar(10) not null, Valor numeric(18,2) null, "
            "Nota text null, Activo bit not null default (0), constraint PK_Emp primary key clustered (Id))");
    exec(c, "create unique index IX_Nome on Emp (Nome desc)");
    const auto s = sets("exec sp_help 'Emp'");
    // Seven sets, in order: the object, its columns, identity, rowguidcol, filegroup, indexes and
    // constraints.
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0][1].mid(0, 3), (QStringList{"Emp", "dbo", "user table"}));
    // Lengths are in bytes: nvarchar(10) gives 20 and numeric(18,2) gives 9. Precision and scale
    // are padded to five characters, and text columns show blanks there.
    const std::vector<QStringList> expectedColumns = {
        {"Id", "int", "no", "4", "10   ", "0    ", "no", "(n/a)", "(n/a)", "NULL"},
        {"Nome", "nvarchar", "no", "20", "     ", "     ", "no", "no", "no", "SQL_Latin1_General_CP1_CI_AS"},
        {"Valor", "numeric", "no", "9", "18   ", "2    ", "yes", "(n/a)", "(n/a)", "NULL"},
        {"Nota", "text", "no", "16", "     ", "     ", "yes", "no", "no", "SQL_Latin1_General_CP1_CI_AS"},
        {"Activo", "bit", "no", "1", "1    ", "0    ", "no", "(n/a)", "(n/a)", "NULL"},
    };
    // One more row than the columns, for the header.
    ASSERT_EQ(s[1].size(), expectedColumns.size() + 1);
    EXPECT_EQ(s[1][0][0], "Column_name");
    for (std::size_t i = 0; i < expectedColumns.size(); ++i)
        EXPECT_EQ(s[1][i + 1], expectedColumns[i]);
    // The identity column Id, with seed 1 and increment 1.
    EXPECT_EQ(s[2][1], (QStringList{"Id", "1", "1", "0"}));
    EXPECT_EQ(s[3][1], QStringList{"No rowguidcol column defined."});
    EXPECT_EQ(s[4][1], QStringList{"PRIMARY"});
    EXPECT_EQ(s[5][0], (QStringList{"index_name", "index_description", "index_keys"}));
    EXPECT_EQ(s[5][1], (QStringList{"PK_Emp", "clustered, unique, primary key located on PRIMARY", "Id"}));
    // "(-)" after a key column marks a descending key, as IX_Nome declares Nome desc.
    EXPECT_EQ(s[5][2], (QStringList{"IX_Nome", "nonclustered, unique located on PRIMARY", "Nome(-)"}));
    // The constraint set is told by its columns, as a client that reads it must.
    EXPECT_EQ(s[6][0][0], "constraint_type");
    ASSERT_EQ(s[6].size(), 3u);
    EXPECT_EQ(s[6][1][0], "DEFAULT on column Activo");
    EXPECT_EQ(s[6][1][6], "(0)");
    // A second sp_help call must report the same generated default name.
    EXPECT_EQ(s[6][1][1], sets("exec sp_help 'Emp'")[6][1][1]) << "a default's name stays the same";
    EXPECT_EQ(s[6][2][0], "PRIMARY KEY (clustered)");
    EXPECT_EQ(s[6][2][1], "PK_Emp");
}

TEST_F(EmbeddedCatalogProcedures, SpHelpListsTheObjectsAndRefusesAnUnknownOne) {
    exec(c, "create table A (x int)");
    const auto all = sets("exec sp_help");
    // Without an object name, sp_help gives only two sets, and the first lists A.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0][1], (QStringList{"A", "dbo", "user table"}));
    QString text;
    EXPECT_EQ(errorNumber([&] { c->Execute("exec sp_help 'Nada'"); }, &text), 15009);
    EXPECT_EQ(text, "The object 'Nada' does not exist in database 'Telvane' or is invalid for this operation.");
    // Without indexes or constraints those two sets are left out.
    EXPECT_EQ(sets("exec sp_help 'A'").size(), 5u);
}

TEST_F(EmbeddedCatalogProcedures, UsersRolesAndTheOwnerChangeAsTheProceduresSay) {
    // Both logins are made through master before the database procedures refer to them.
    exec(c, "exec master..sp_addlogin 'ana', 'Pass#1234'");
    exec(c, "exec master..sp_addlogin 'rui', 'Pass#1234'");
    struct Case {
        const char* call;
        int error;
    };
    // The cases depend on their order, since each runs on the state the ones before left. For
    // example, the first sp_changedbowner 'ana' fails with 15110 while ana is a user, and the
    // second succeeds once sp_dropuser has removed ana. Dropping ana a second time gives 15008.
    const Case cases[] = {
        {"exec sp_adduser 'ana', 'ana', 'db_datareader'", 0},
        {"exec sp_adduser 'ana'", 15023},    // already a user
        {"exec sp_adduser 'nobody'", 15007}, // no such login
        {"exec sp_adduser 'rui', 'rui', 'nogroup'", 15014},
        {"exec sp_addrolemember 'db_datawriter', 'ana'", 0},
        {"exec sp_addrolemember 'db_datawriter', 'ana'", 0}, // twice is no error
        {"exec sp_addrolemember 'db_nothing', 'ana'", 15014},
        {"exec sp_addrolemember 'db_owner', 'rui'", 15410}, // not a user of the database
        {"exec sp_droprolemember 'db_datawriter', 'ana'", 0},
        {"exec sp_addrolemember @membername = 'ana'", 201},
        {"exec sp_changedbowner 'ana'", 15110}, // a user of the database cannot own it
        {"exec sp_dropuser 'ana'", 0},
        {"exec sp_dropuser 'ana'", 15008},
        {"exec sp_changedbowner 'ana'", 0},
        {"exec sp_changedbowner 'nobody'", 15007},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.call);
        QString text;
        EXPECT_EQ(errorNumber([&] { c->Execute(k.call, nullptr, ado::adExecuteNoRecords); }, &text), k.error)
            << text.toStdString();
    }
    // The third column of dbo's row is its login name, which is ana after the change of owner.
    EXPECT_EQ(sets("exec sp_helpuser 'dbo'")[0][1][2], "ana") << "dbo is now ana's login";
    auto m = site.connect("master");
    // Run from a master connection, the same procedure is refused with 15109.
    EXPECT_EQ(errorNumber([&] { m->Execute("exec sp_changedbowner 'rui'", nullptr, ado::adExecuteNoRecords); }), 15109);
}

} // namespace

namespace {

// Role names compare as sysname does, without trailing blanks ('db_owner ' is db_owner);
// sp_helprolemember lists the members ("sp_helprolemember (Transact-SQL)"), and a user
// whose access is revoked leaves its roles.
TEST_F(EmbeddedCatalogProcedures, RoleMembersAreListedAndLeaveWithTheirUser) {
    exec(c, "exec master..sp_addlogin 'ana', 'Pass#1234'");
    exec(c, "exec sp_grantdbaccess 'ana'");
    // Trailing blanks and upper case in a role name still reach the existing role.
    exec(c, "exec sp_addrolemember 'db_owner ', 'ana'");
    exec(c, "exec sp_addrolemember 'DB_DATAREADER', 'ana'");
    const auto members = sets("exec sp_helprolemember");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0][0], (QStringList{"DbRole", "MemberName", "MemberSID"}));
    // Header plus three rows, sorted by role: ana in db_datareader, then ana and dbo in db_owner.
    ASSERT_EQ(members[0].size(), 4u);
    EXPECT_EQ(members[0][1].mid(0, 2), (QStringList{"db_datareader", "ana"}));
    EXPECT_EQ(members[0][2].mid(0, 2), (QStringList{"db_owner", "ana"}));
    EXPECT_EQ(members[0][3].mid(0, 2), (QStringList{"db_owner", "dbo"}));
    // Two trailing blanks still name db_owner: header plus ana and dbo.
    const auto owners = sets("exec sp_helprolemember 'db_owner  '");
    EXPECT_EQ(owners[0].size(), 3u);
    EXPECT_EQ(sets("exec sp_helprolemember 'db_ddladmin'")[0].size(), 1u) << "a role with no member: no row";
    QString text;
    EXPECT_EQ(errorNumber([&] { c->Execute("exec sp_helprolemember 'db_nothing'"); }, &text), 15409);
    EXPECT_EQ(text, "'db_nothing' is not a role.");

    exec(c, "exec sp_droprolemember 'db_owner ', 'ana'");
    EXPECT_EQ(sets("exec sp_helprolemember 'db_owner'")[0].size(), 2u) << "only dbo";
    exec(c, "exec sp_revokedbaccess 'ana'");
    exec(c, "exec sp_grantdbaccess 'ana'");
    // Revoking access removed ana's db_datareader membership, and granting access again does not
    // bring it back, so only the header is left.
    EXPECT_EQ(sets("exec sp_helprolemember 'db_datareader'")[0].size(), 1u) << "the old membership went";
}

TEST_F(EmbeddedCatalogProcedures, NamedDefaultsAndTheRowGuidColumnAreKept) {
    exec(c, "create table G (Id uniqueidentifier rowguidcol not null default newid(), "
            "Qty int constraint DF_G_Qty default (1) not null)");
    // Reconnecting makes the session read the catalog again rather than reuse what it already
    // holds.
    c = site.connect("Telvane"); // a new session reads the catalog afresh
    const auto s = sets("exec sp_help 'G'");
    ASSERT_EQ(s.size(), 6u); // no index: the index set is left out
    EXPECT_EQ(s[3][1], QStringList{"Id"});
    // Header plus two defaults; the second row is Qty's, and it keeps its declared name DF_G_Qty.
    ASSERT_EQ(s[5].size(), 3u);
    EXPECT_EQ(s[5][2][0], "DEFAULT on column Qty");
    EXPECT_EQ(s[5][2][1], "DF_G_Qty");
    // Because the default's name is an object, a table with that name clashes with error 2714.
    EXPECT_EQ(errorNumber([&] { exec(c, "create table DF_G_Qty (x int)"); }), 2714)
        << "a default's name is an object of the database";
}

} // namespace
