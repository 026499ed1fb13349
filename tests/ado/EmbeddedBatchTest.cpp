// How a batch runs when one of its statements fails, as SQL Server's documentation
// describes it ("Batches of SQL Statements", "TRY...CATCH" on errors that end a statement
// or a batch, "SET XACT_ABORT" for transactions with XACT_ABORT OFF).
#include "EmbeddedTestUtil.h"
#include "platform/core/Variant.h"

using namespace embeddedtest;

namespace {

class EmbeddedBatch : public ::testing::Test {
protected:
    void SetUp() override {
        site.createDatabase("Telvane");
        c = site.connect("Telvane");
        exec(c, "create table T (id int primary key, name varchar(10) not null)");
        exec(c, "insert into T values (1, 'one')");
    }
    int rows() { return scalar(c, "select count(*) from T").toInt(); }
    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

// Statements after a failing one: which run depends on the error's kind.
TEST_F(EmbeddedBatch, AStatementErrorEndsOnlyItsStatementAndASyntaxErrorRunsNothing) {
    struct Case {
        const char* batch;
        int error;     // raised by Execute
        int rowsAfter; // rows of T once the batch ran
    };
    const Case cases[] = {
        // a duplicate key ends its statement; the next insert still runs
        {"insert into T values (1, 'dup'); insert into T values (2, 'two')", 2627, 2},
        // a NULL in a NOT NULL column, a string that does not fit: the same
        {"insert into T values (3, null); insert into T values (2, 'two')", 515, 2},
        {"insert into T values (3, 'much too long a name'); insert into T values (2, 'two')", 8152, 2},
        // a syntax error anywhere: nothing of the batch runs, not even what comes before it
        {"insert into T values (2, 'two'); insert into T valuez (3, 'three')", 102, 1},
        {"insert into T values (2, 'two'); select from T", 156, 1},
        // a conversion error ends the batch: what came before stays, what follows never runs
        {"insert into T values (2, 'two'); select convert(int, 'abc'); insert into T values (3, 'three')", 245, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.batch);
        exec(c, "delete from T where id > 1");
        EXPECT_EQ(errorNumber([&] { c->Execute(k.batch, nullptr, ado::adExecuteNoRecords); }), k.error);
        EXPECT_EQ(rows(), k.rowsAfter);
    }
}

TEST_F(EmbeddedBatch, InsideATransactionTheFailedStatementIsUndoneAndTheTransactionGoesOn) {
    c->BeginTrans();
    EXPECT_EQ(errorNumber([&] {
                  c->Execute("insert into T values (2, 'two'); insert into T values (1, 'dup'); "
                             "insert into T values (3, 'three')",
                             nullptr, ado::adExecuteNoRecords);
              }),
              2627);
    EXPECT_EQ(scalar(c, "select @@TRANCOUNT").toInt(), 1);
    c->CommitTrans();
    EXPECT_EQ(rows(), 3);
}

TEST_F(EmbeddedBatch, ResultsBeforeAFailureReachTheCallerAndTheErrorComesWhereItHappened) {
    auto rs = c->Execute("select name from T; insert into T values (1, 'dup'); select count(*) from T");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->Fields(0).Value().toString(), "one");
    EXPECT_EQ(errorNumber([&] { rs->NextRecordset(); }), 2627);
    rs = rs->NextRecordset(); // the batch went on after the failed statement
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->Fields(0).Value().toInt(), 1);
    EXPECT_EQ(rs->NextRecordset(), nullptr);

    // Statements need no separator: the next SELECT starts the next statement.
    rs = c->Execute("select 5 as five select name from T");
    EXPECT_EQ(rs->Fields(0).Value().toInt(), 5);
    EXPECT_EQ(rs->NextRecordset()->Fields(0).Value().toString(), "one");

    // An error that ends the batch: the first result set is still there, then the error, then nothing.
    rs = c->Execute("select name from T; select convert(int, 'abc'); select 2");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->Fields(0).Value().toString(), "one");
    EXPECT_EQ(errorNumber([&] { rs->NextRecordset(); }), 245);
    EXPECT_EQ(rs->NextRecordset(), nullptr);
}

TEST_F(EmbeddedBatch, AtAtErrorHoldsTheLastStatementsErrorNumber) {
    // An error before the first result set is raised by Execute itself.
    EXPECT_EQ(errorNumber([&] { c->Execute("insert into T values (1, 'dup'); select @@ERROR"); }), 2627);
    auto after = c->Execute("select 1; insert into T values (1, 'dup'); select @@ERROR; select @@ERROR");
    EXPECT_EQ(errorNumber([&] { after->NextRecordset(); }), 2627);
    after = after->NextRecordset();
    EXPECT_EQ(after->Fields(0).Value().toInt(), 2627);
    after = after->NextRecordset();
    EXPECT_EQ(after->Fields(0).Value().toInt(), 0) << "a statement that succeeds sets it back to 0";
}

} // namespace
