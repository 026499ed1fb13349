// A connection's life beyond single statements: transactions, cancelled
// queries, several clients at once, all through FreeTDS.
#include "TdsTestSupport.h"
#include "platform/ado/Recordset.h"
#include <future>

using namespace ado;
using tdstest::errorOf;

namespace {

class FreeTdsSession : public tdstest::ServerTest {
protected:
    // Creates the shop database with an empty Items table and returns the connection that created
    // it. The database has to exist before any further open("shop") call, so each test calls this
    // first.
    ConnectionPtr shop() {
        server_.site().createDatabase("shop");
        auto conn = open("shop");
        conn->Execute("Create Table Items (Id int not null, Name nvarchar(20) null)", nullptr, adExecuteNoRecords);
        return conn;
    }
    // Counts rows through the given connection, so the result shows what that connection can see,
    // including its own uncommitted rows.
    static int count(const ConnectionPtr& conn) {
        return conn->Execute("Select Count(*) As n From Items")->Fields("n").Value().toInt();
    }
};

} // namespace

TEST_F(FreeTdsSession, TransactionsCommitAndRollBack) {
    auto conn = shop();
    // other never takes part in conn's transactions, so its counts show only committed rows.
    auto other = open("shop");

    conn->BeginTrans();
    conn->Execute("Insert Into Items Values (1, N'kept')", nullptr, adExecuteNoRecords);
    conn->CommitTrans();
    EXPECT_EQ(count(other), 1);

    conn->BeginTrans();
    conn->Execute("Insert Into Items Values (2, N'dropped')", nullptr, adExecuteNoRecords);
    // Inside the open transaction, conn already sees its own row 2 (a count of 2), while other
    // still sees 1.
    EXPECT_EQ(count(conn), 2);
    conn->RollbackTrans();
    EXPECT_EQ(count(conn), 1);
    EXPECT_EQ(count(other), 1);

    // A batch may open and end its own transaction too.
    conn->Execute("Begin Tran; Insert Into Items Values (3, N'x'); Rollback Tran", nullptr, adExecuteNoRecords);
    // Row 3 is rolled back and row 4 committed, so other now sees ids 1 and 4, a count of 2.
    conn->Execute("Begin Transaction; Insert Into Items Values (4, N'y'); Commit", nullptr, adExecuteNoRecords);
    EXPECT_EQ(count(other), 2);
    // Both batches ended their own transactions, so this Commit has none to end and is expected to
    // fail with error 3902.
    EXPECT_EQ(errorOf([&] { conn->Execute("Commit Tran"); }).number, 3902);
}

TEST_F(FreeTdsSession, QueryTimeOutCancelsTheRunningBatchAndKeepsTheConnection) {
    auto conn = shop();
    conn->Execute("Insert Into Items Values (1, N'a'); Insert Into Items Values (2, N'b'); "
                  "Insert Into Items Values (3, N'c'); Insert Into Items Values (4, N'd'); "
                  "Insert Into Items Values (5, N'e'); Insert Into Items Values (6, N'f'); "
                  "Insert Into Items Values (7, N'g'); Insert Into Items Values (8, N'h')",
                  nullptr, adExecuteNoRecords);
    // One second, so the cross join below is ended by the time-out rather than run to completion.
    conn->setCommandTimeout(1);
    // 8^8 combinations: far longer than the time-out, so only an ATTENTION ends it.
    const Error e = errorOf([&] {
        conn->Execute("Select Count(*) As n From Items a, Items b, Items c, Items d, Items e, Items f, Items g, "
                      "Items h, Items i, Items j");
    });
    EXPECT_EQ(e.number, errc::Timeout);
    // Restored before the checks so the follow-up queries are not cut short. The checks show that
    // the same connection still answers and that all eight rows are intact.
    conn->setCommandTimeout(30);
    EXPECT_EQ(count(conn), 8);
    EXPECT_EQ(conn->Execute("Select Name From Items Where Id = 3")->Fields("Name").Value().toString(), "c");
}

TEST_F(FreeTdsSession, ClientsWorkAtTheSameTime) {
    auto first = shop();
    auto second = open("shop");
    first->Execute("Insert Into Items Values (1, N'a'); Insert Into Items Values (2, N'b'); "
                   "Insert Into Items Values (3, N'c'); Insert Into Items Values (4, N'd')",
                   nullptr, adExecuteNoRecords);
    // One client busy in a long query while the other reads and writes.
    first->setCommandTimeout(3);
    // Runs on its own thread so the loop below overlaps it. first is captured by reference and
    // stays alive until busy.get() returns.
    auto busy = std::async(std::launch::async, [&] {
        return errorOf([&] {
            first->Execute("Select Count(*) As n From Items a, Items b, Items c, Items d, Items e, Items f, Items g, "
                           "Items h, Items i, Items j, Items k, Items l, Items m, Items n, Items o, Items p");
        });
    });
    // Twenty round trips on second while first's query is still running, showing that one busy
    // session does not hold up another.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(second->Execute("Select Name From Items Where Id = 2")->Fields("Name").Value().toString(), "b");
    // Blocks until the busy query ends through its three-second time-out.
    EXPECT_EQ(busy.get().number, errc::Timeout);
    EXPECT_EQ(count(first), 4);
    EXPECT_EQ(count(second), 4);
}

TEST_F(FreeTdsSession, AClientWaitingForAnotherOnesLockCanBeCancelled) {
    auto holder = shop();
    auto waiter = open("shop");
    holder->BeginTrans();
    holder->Execute("Insert Into Items Values (1, N'held')", nullptr, adExecuteNoRecords);
    // The waiter's insert needs the write lock the open transaction holds: only its time-out ends the wait.
    waiter->setCommandTimeout(1);
    // Fails with Timeout because the insert waits longer than one second on the lock held by
    // holder's open transaction.
    EXPECT_EQ(errorOf([&] { waiter->Execute("Insert Into Items Values (2, N'waits')"); }).number, errc::Timeout);
    holder->CommitTrans();
    waiter->setCommandTimeout(30);
    waiter->Execute("Insert Into Items Values (3, N'after')", nullptr, adExecuteNoRecords);
    // Ids 1 and 3 remain: the timed-out insert of 2 left no row, and holder's row became visible
    // when it committed.
    EXPECT_EQ(count(waiter), 2);
}
