// Local temporary tables (#T): one session's own, gone with it, through the embedded
// provider and, as at a site, through unixODBC and FreeTDS (acsqld serving the site).
#include "EmbeddedTestUtil.h"
#include "platform/core/Settings.h"
#include "support/ProviderSite.h"
#include "support/SimulatorProcess.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using embeddedtest::errorNumber;
using embeddedtest::exec;
using embeddedtest::scalar;
using testsupport::Provider;

// The script the program writes to copy a table's structure to a temporary table.
const QString kStructureScript =
    "Create Table [dbo].[#T] (\r[NumRegisto] [numeric] (18,0) IDENTITY (1,1) NOT NULL, \r[Nome] [nvarchar] (10) "
    "NULL CONSTRAINT [DF0123456789abcdef0123456789abcdef_#T_Nome] DEFAULT ('x') )  ON [PRIMARY]\r"
    "ALTER TABLE [dbo].[#T] WITH NOCHECK ADD CONSTRAINT [PK0123456789abcdef0123456789abcdef_#T] PRIMARY KEY  "
    "NONCLUSTERED ( [NumRegisto] )  ON [PRIMARY]";

// Fixture run once for each provider. Every test gets a fresh config directory and a site holding
// the databases Work and Other, and opens its own sessions with open().
class TempTables : public testing::TestWithParam<Provider> {
protected:
    void SetUp() override {
        testsupport::ensureCoreApplication();
        // config_ is declared before sites_, so it is built first and destroyed last. The site is
        // therefore torn down while the config file it was set up with still exists.
        settings::setConfigFile(config_.filePath("acconvert.ini"));
        try {
            sites_ = std::make_unique<testsupport::ProviderSite>(GetParam());
            sites_->site().createDatabase("Work");
            sites_->site().createDatabase("Other");
        } catch (const std::exception& e) {
            // FAIL() only leaves SetUp. A fatal failure there makes gtest skip the test body, so
            // no test runs without a site.
            FAIL() << "no site: " << e.what();
        }
    }

    // A new session on database, through the provider under test.
    ado::ConnectionPtr open(const QString& database = "Work") { return sites_->connect(database); }

    // 208 with SQL Server's text when the session cannot see #T.
    static void expectNoTable(const ado::ConnectionPtr& c, const QString& name = "#T") {
        // errorNumber fills text with the exception's description, so the check below can match
        // the message as well as the number.
        QString text;
        EXPECT_EQ(errorNumber([&] { scalar(c, "select count(*) from " + name); }, &text), 208);
        EXPECT_TRUE(text.contains("Invalid object name '" + name + "'.")) << text.toStdString();
    }

    QTemporaryDir config_;
    std::unique_ptr<testsupport::ProviderSite> sites_;
};

// Each TEST_P below runs once for every provider in kBothProviders, and providerName names each
// instance.
INSTANTIATE_TEST_SUITE_P(Providers, TempTables, testsupport::kBothProviders, testsupport::providerName);

// The structure script's bracketed names, dbo-qualified names and carriage-return line breaks must
// all reach the same #T.
TEST_P(TempTables, TheStructureScriptMakesATableWithIdentityDefaultAndKey) {
    auto c = open();
    exec(c, kStructureScript);
    exec(c, "insert into #T (Nome) values ('a')");
    exec(c, "insert into dbo.#T default values");
    exec(c, "insert into [dbo].[#T] (Nome) values (NULL)");
    auto rs = c->Execute("select NumRegisto, Nome from #T order by NumRegisto");
    std::vector<std::pair<int, QString>> rows;
    for (; !rs->Eof(); rs->MoveNext())
        rows.emplace_back(rs->Fields(0).Value().toInt(),
                          rs->Fields(1).Value().isNull() ? "NULL" : rs->Fields(1).Value().toString());
    // Row 2 took the column default 'x'. Row 3's explicit NULL overrides that default, so it reads
    // back as null.
    EXPECT_EQ(rows, (std::vector<std::pair<int, QString>>{{1, "a"}, {2, "x"}, {3, "NULL"}}));

    // NOT NULL on an added column with a default, which the existing rows take
    exec(c, "alter table #T add Codigo int not null constraint DF_T_Codigo default (5)");
    // The three existing rows each take the new column's default of 5, so the sum is 3 × 5 = 15.
    EXPECT_EQ(scalar(c, "select sum(Codigo) from #T").toInt(), 15);
    exec(c, "insert into #T (Nome) values ('c')");
    EXPECT_EQ(scalar(c, "select NumRegisto from #T where Nome = 'c'").toInt(), 4) << "the identity went on";
    // Codigo is NOT NULL, so an explicit NULL must be refused even though the column has a
    // default.
    EXPECT_EQ(errorNumber([&] { exec(c, "insert into #T (Nome, Codigo) values ('b', NULL)"); }), 515);

    // the key's name is taken among the temporary tables' objects; a second key is refused
    EXPECT_EQ(errorNumber([&] {
                  // Reusing the script's primary key name for a second constraint must collide
                  // (2714), so constraint names are checked even on a temporary table.
                  exec(c, "alter table #T add constraint [PK0123456789abcdef0123456789abcdef_#T] unique (Nome)");
              }),
              2714);
    EXPECT_EQ(errorNumber([&] { exec(c, "alter table #T add constraint PK_Again primary key (Nome)"); }), 1779);
    exec(c, "alter table #T add constraint UQ_T_Nome unique nonclustered (Nome)");
    // Nome already holds 'a', so refusing 'A' (2627) shows the unique constraint compares values
    // without regard to case.
    EXPECT_EQ(errorNumber([&] { exec(c, "insert into #T (Nome) values ('A')"); }), 2627);

    // Rows 1 ('a'), 2 ('x') and 4 ('c') all hold Codigo 5, so they become 6, 7 and 9. Row 3, whose
    // Nome is NULL, is deleted next.
    exec(c, "update #T set Codigo = Codigo + NumRegisto where Nome is not null");
    exec(c, "delete from #T where Nome is null");
    EXPECT_EQ(scalar(c, "select sum(Codigo) from #T").toInt(), 6 + 7 + 9);
    // tempdb..#T must name the same table as #T, with the three rows that are left.
    EXPECT_EQ(scalar(c, "select count(*) from tempdb..#T").toInt(), 3);
}

TEST_P(TempTables, ATemporaryTableJoinsAnOrdinaryTable) {
    auto c = open();
    exec(c, "create table Pessoa (Id int not null primary key, Nome nvarchar (20) null)");
    exec(c, "insert into Pessoa (Id, Nome) values (1, 'Ana'), (2, 'Rui'), (3, 'Eva')");
    exec(c, "create table #Sel (Id int not null)");
    exec(c, "create unique index IX_Sel on #Sel (Id)");
    // Pessoa ids 1 and 3 are copied, so the second 3 below breaks the unique index (2601).
    exec(c, "insert into #Sel (Id) select Id from Pessoa where Id <> 2");
    EXPECT_EQ(errorNumber([&] { exec(c, "insert into #Sel (Id) values (3)"); }), 2601);
    // Dropping the index and then adding and dropping a column checks that DDL on the temporary
    // table works before it is joined.
    exec(c, "drop index #Sel.IX_Sel");
    exec(c, "alter table #Sel add Extra int null");
    exec(c, "alter table #Sel drop column Extra");
    auto rs = c->Execute("select p.Nome from Pessoa p inner join #Sel s on s.Id = p.Id order by p.Nome");
    QStringList names;
    for (; !rs->Eof(); rs->MoveNext())
        names << rs->Fields(0).Value().toString();
    EXPECT_EQ(names, QStringList({"Ana", "Eva"}));
    // Only Ana (1) and Eva (3) are in #Sel, so exactly two rows become 'X'.
    exec(c, "update Pessoa set Nome = 'X' from Pessoa inner join #Sel on #Sel.Id = Pessoa.Id");
    EXPECT_EQ(scalar(c, "select count(*) from Pessoa where Nome = 'X'").toInt(), 2);
    // Deleting Id 1 through the join leaves only Id 3 in #Sel.
    exec(c, "delete #Sel from #Sel inner join Pessoa on Pessoa.Id = #Sel.Id where Pessoa.Id = 1");
    EXPECT_EQ(scalar(c, "select count(*) from #Sel").toInt(), 1);
}

TEST_P(TempTables, EachSessionSeesOnlyItsOwnTable) {
    auto a = open();
    auto b = open();
    exec(a, "create table #T (n int null)");
    exec(a, "insert into #T (n) values (1)");
    expectNoTable(b);
    // Session b has no #T yet, so the tempdb lookup gives null there. For a it gives the id of a's
    // own table.
    EXPECT_TRUE(scalar(b, "select object_id('tempdb..#T')").isNull());
    EXPECT_FALSE(scalar(a, "select object_id('tempdb..#T')").isNull());
    EXPECT_FALSE(scalar(a, "select object_id('tempdb.dbo.#T', 'U')").isNull());
    EXPECT_TRUE(scalar(a, "select object_id('#T')").isNull()) << "outside tempdb a #table needs tempdb..";

    // the second session's #T is another table, with other columns
    exec(b, "create table #T (s nvarchar (5) null, m int null)");
    exec(b, "insert into #T (s, m) values ('b', 2), ('c', 3)");
    EXPECT_EQ(scalar(a, "select sum(n) from #T").toInt(), 1);
    EXPECT_EQ(scalar(b, "select sum(m) from #T").toInt(), 5);
    // a already has a #T, so a second create in the same session collides (2714), while b's create
    // above succeeded.
    EXPECT_EQ(errorNumber([&] { exec(a, "create table #T (z int)"); }), 2714);

    // a #table is not one of the database's tables
    auto c = open();
    // A third session, c, asks sp_help about '#T'. It gets 15009 rather than either of the other
    // sessions' tables.
    EXPECT_EQ(errorNumber([&] { c->Execute("sp_help '#T'"); }), 15009);
    expectNoTable(c);
}

TEST_P(TempTables, DropTableAndTheSessionsEndRemoveIt) {
    auto a = open();
    exec(a, kStructureScript);
    // The guard makes the drop safe to repeat. The second run, with #T already gone, must do
    // nothing and raise nothing.
    const QString dropIfThere = "if object_id('tempdb..#T') is not null drop table #T";
    exec(a, dropIfThere);
    expectNoTable(a);
    exec(a, dropIfThere);
    EXPECT_TRUE(scalar(a, "select object_id('tempdb..#T')").isNull());
    // An unguarded drop of a missing table must fail (3701).
    EXPECT_EQ(errorNumber([&] { exec(a, "drop table #T"); }), 3701);
    exec(a, kStructureScript); // the same names again, key and default included
    exec(a, "insert into #T default values");
    a->Close();

    // the next sessions get the closed one's connection back, without its #T
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto next = open();
        expectNoTable(next);
        exec(next, kStructureScript);
        exec(next, "insert into #T default values");
        // The identity restarts at 1, so this is a new table and not the closed session's table
        // reappearing.
        EXPECT_EQ(scalar(next, "select max(NumRegisto) from #T").toInt(), 1) << "a new table, counting from 1";
        next->Close();
    }
}

TEST_P(TempTables, AKilledSessionsTableGoes) {
    auto victim = open();
    exec(victim, kStructureScript);
    const int spid = scalar(victim, "select @@spid").toInt();
    auto admin = open();
    // The admin session kills the victim by the spid the victim reported about itself.
    exec(admin, "kill " + QString::number(spid));
    try {
        victim->Close();
    } catch (const ado::Exception&) {
        // a broken link may say so as it closes
    }
    // Releasing the pointer ends the killed session on the client side before the next session is
    // opened.
    victim.reset();
    auto next = open();
    expectNoTable(next);
    // Rerunning the script with the same key and default names shows that nothing of the killed
    // session's #T is left.
    exec(next, kStructureScript);
}

TEST_P(TempTables, ARolledBackCreateLeavesNoTable) {
    auto c = open();
    c->BeginTrans();
    exec(c, "create table #T (n int null)");
    exec(c, "insert into #T (n) values (1)");
    // The rollback must undo the create as well as the insert, so #T can be made again afterwards,
    // empty.
    c->RollbackTrans();
    expectNoTable(c);
    EXPECT_TRUE(scalar(c, "select object_id('tempdb..#T')").isNull());
    exec(c, "create table #T (n int null)");
    EXPECT_EQ(scalar(c, "select count(*) from #T").toInt(), 0);
}

TEST_P(TempTables, OrdinaryTablesKeepTheirOwnIdentityCounters) {
    auto c = open();
    exec(c, "create table #T (Id int identity (1,1) not null, n int null)");
    exec(c, "insert into #T (n) values (1), (2)");
    // made after a #table with an identity: seed, counter and rebuild stay with the real table
    exec(c, "create table Conta (Id int identity (7,1) not null, n int null)");
    exec(c, "insert into Conta (n) values (1)");
    exec(c, "alter table Conta add m int not null default (0)");
    exec(c, "insert into Conta (n) values (2)");
    // Conta is seeded at 7. Its first row gets 7, and after the ALTER the next row gets 8.
    EXPECT_EQ(scalar(c, "select max(Id) from Conta").toInt(), 8);
    exec(c, "truncate table #T");
    exec(c, "insert into #T (n) values (3)");
    // TRUNCATE resets #T's own identity, so the next row gets 1 again, while Conta stays at 8.
    EXPECT_EQ(scalar(c, "select max(Id) from #T").toInt(), 1);
    EXPECT_EQ(scalar(c, "select max(Id) from Conta").toInt(), 8) << "truncating #T left Conta's counter";

    // other sessions see the real table and not the temporary one
    auto other = open();
    EXPECT_EQ(scalar(other, "select count(*) from Conta").toInt(), 2);
    EXPECT_FALSE(scalar(other, "select object_id('Conta')").isNull());
    // The id is asked for by its tempdb name but resolved in Work, where it names no object.
    EXPECT_TRUE(scalar(c, "select object_name(object_id('tempdb..#T'))").isNull())
        << "a temporary table's id names no object of the database";
    expectNoTable(other);
}

TEST_P(TempTables, AProceduresTableGoesWhenItEndsHoweverItEnds) {
    auto c = open();
    exec(c, "create procedure MakeP @how int as\n"
            "create table #P (Id int identity (1,1) not null constraint PK_P primary key, n int null)\n"
            "insert into #P (n) values (1)\n"
            "if @how = 1 return 5\n"
            "if @how = 2 select n from NoSuchTable\n"
            "select count(*) from #P");
    // ending labels the trace, how selects MakeP's exit path, and error is the expected number,
    // with 0 meaning the call must succeed.
    struct Case {
        const char* ending;
        int how;
        int error;
    };
    // how 2 selects from a missing table, so that call fails with 208 after #P and PK_P have been
    // created.
    const Case cases[] = {{"at its end", 0, 0}, {"by RETURN", 1, 0}, {"by an error", 2, 208}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ending);
        const QString call = "exec MakeP " + QString::number(k.how);
        if (k.error)
            EXPECT_EQ(errorNumber([&] { exec(c, call); }), k.error);
        else
            exec(c, call);
        expectNoTable(c, "#P");
        EXPECT_TRUE(scalar(c, "select object_id('tempdb..#P')").isNull());
        // its name and its key's name are free again, in the batch as in the next call
        exec(c, "create table #P (n int null constraint PK_P primary key)");
        exec(c, "drop table #P");
    }

    // in a transaction the table goes too, whether the transaction is kept or not
    for (const char* end : {"commit", "rollback"}) {
        SCOPED_TRACE(end);
        exec(c, "begin transaction");
        exec(c, "exec MakeP 0");
        // #P is already gone when the procedure returns, before the open transaction is committed
        // or rolled back.
        expectNoTable(c, "#P");
        exec(c, end);
        expectNoTable(c, "#P");
    }
    // a call as adCmdStoredProc ends the same way
    ado::Command cmd;
    cmd.setActiveConnection(c);
    cmd.setCommandText("MakeP");
    cmd.setCommandType(ado::adCmdStoredProc);
    // The parameter's value is 1, so this call takes the RETURN path.
    cmd.appendParameter(cmd.CreateParameter("@how", ado::adInteger, ado::adParamInput, 4, 1));
    // nullptr asks for no count of affected records, and adExecuteNoRecords asks for no result
    // rows.
    cmd.Execute(nullptr, ado::adExecuteNoRecords);
    expectNoTable(c, "#P");
}

TEST_P(TempTables, CalledProceduresSeeTheTablesOfTheirCallersAndEachLevelDropsItsOwn) {
    auto c = open();
    exec(c, "create procedure Leaf as\n"
            "insert into #Outer (n) values (1)\n"
            "insert into #Mid (n) values (20)\n"
            "create table #In (n int null)\n"
            "insert into #In (n) values (3)");
    exec(c, "create procedure Mid as\n"
            "create table #Mid (n int null)\n"
            "exec Leaf\n"
            "insert into #Outer (n) select case when object_id('tempdb..#In') is null then 100 else 200 end\n"
            "insert into #Outer (n) select sum(n) from #Mid");
    exec(c, "create table #Outer (n int null)");
    exec(c, "exec Mid");
    EXPECT_EQ(scalar(c, "select count(*) from #Outer").toInt(), 3) << "the caller's table stays";
    // Leaf adds 1 to #Outer and 20 to #Mid. #In is gone once Leaf returns, so Mid adds 100, then
    // sum(#Mid) = 20, giving three rows summing to 121.
    EXPECT_EQ(scalar(c, "select sum(n) from #Outer").toInt(), 1 + 100 + 20)
        << "Leaf wrote to both callers' tables, and its own was gone when Mid went on";
    expectNoTable(c, "#Mid");
    expectNoTable(c, "#In");

    // a procedure that drops its caller's table and makes it again drops the one it made
    exec(c, "create procedure Remake as drop table #Outer create table #Outer (m int null)");
    // Remake drops the caller's #Outer, and the #Outer it creates goes when it ends, so after the
    // call no #Outer remains.
    exec(c, "exec Remake");
    expectNoTable(c, "#Outer");
}

TEST_P(TempTables, WhatIsNotThereIsRefusedPlainly) {
    auto c = open();
    QString text;
    // Global ## tables are refused as a user error (50000) with a message that names them, rather
    // than failing some other way.
    EXPECT_EQ(errorNumber([&] { exec(c, "create table ##G (n int)"); }, &text), 50000);
    EXPECT_TRUE(text.contains("global temporary tables")) << text.toStdString();
}

TEST_P(TempTables, UseKeepsTheSessionsTables) {
    auto c = open();
    exec(c, kStructureScript);
    exec(c, "insert into #T (Nome) values ('a'), ('b')");
    const QVariant id = scalar(c, "select object_id('tempdb..#T')");
    exec(c, "use Other");
    EXPECT_EQ(scalar(c, "select db_name()").toString(), "Other");
    // After USE the same id still comes back, so the session keeps the same table and not a copy
    // of it.
    EXPECT_EQ(scalar(c, "select object_id('tempdb..#T')"), id);
    exec(c, "insert into #T (Nome) values ('c')");
    // Rows 1 and 2 came before the switch, so the row added in Other gets 3.
    EXPECT_EQ(scalar(c, "select max(NumRegisto) from #T").toInt(), 3) << "the identity went on";
    exec(c, "alter table #T add constraint UQ_T unique (Nome)");
    EXPECT_EQ(errorNumber([&] { exec(c, "insert into #T (Nome) values ('a')"); }), 2627);

    // joined with the new database's tables, and another #table made there
    exec(c, "create table Item (Nome nvarchar (10) not null)");
    exec(c, "insert into Item (Nome) values ('b'), ('c'), ('d')");
    exec(c, "create table #U (n int null)");
    // #T holds 'a', 'b' and 'c' and Item holds 'b', 'c' and 'd', so two rows match.
    EXPECT_EQ(scalar(c, "select count(*) from Item i inner join #T t on t.Nome = i.Nome").toInt(), 2);

    // and back again, through master, both go along
    for (const char* db : {"master", "Work"}) {
        SCOPED_TRACE(db);
        exec(c, QString("use ") + db);
        EXPECT_EQ(scalar(c, "select count(*) from #T").toInt(), 3);
        EXPECT_EQ(scalar(c, "select count(*) from #U").toInt(), 0);
    }
    // Fresh sessions on either database must not see this session's tables.
    expectNoTable(open("Other"), "#T");
    expectNoTable(open("Work"), "#U");
    exec(c, "drop table #U");
    // #T is still open when the session closes. The loop below checks that the connections handed
    // on no longer carry it.
    c->Close();

    // the connections the session used are handed on without its tables
    for (const char* db : {"Work", "Other"}) {
        SCOPED_TRACE(db);
        auto next = open(db);
        expectNoTable(next);
        exec(next, kStructureScript);
    }
}

} // namespace
