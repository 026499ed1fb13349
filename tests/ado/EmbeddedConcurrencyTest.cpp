/*
 * Runs two writers against one embedded database at the same time, first as two forked processes
 * and then as two connections in one process, and checks that a long query stops at its command
 * time-out. SetUp gives each test a fresh site and a ConvLog table with an added nullable LogText
 * column. In the fork test the child writes its rows and reports only through its exit status,
 * which the parent collects with waitpid before it counts the rows.
 */
#include "EmbeddedTestUtil.h"
#include <QElapsedTimer>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace embeddedtest;

namespace {

class EmbeddedConcurrency : public ::testing::Test {
protected:
    void SetUp() override {
        site.createDatabase("Telvane");
        auto c = site.connect("Telvane");
        makeStandardTable(c, "ConvLog");
        exec(c, " alter table ConvLog add LogText text null");
    }
    testsupport::TempSite site;
};

// Opens its own connection, so each caller writes through a separate session. Each row's text is
// the tag, a space and the index, e.g. "child 0" to "child 299", which the LIKE count later relies
// on.
int insertRows(const testsupport::TempSite& site, const QString& who, int n) {
    auto c = site.connect("Telvane");
    ado::Command cmd;
    cmd.setActiveConnection(c);
    for (int i = 0; i < n; ++i) {
        cmd.setCommandText("Insert Into ConvLog (LogText) values ('" + who + ' ' + QString::number(i) + "')");
        cmd.Execute(nullptr, ado::adExecuteNoRecords);
    }
    return n;
}

TEST_F(EmbeddedConcurrency, TwoProcessesWriteOneDatabaseAtOnce) {
    constexpr int kRows = 300;
    // fork copies the fixture's site object, so both processes reach the same database directory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 0;
        try {
            insertRows(site, "child", kRows);
        } catch (...) {
            rc = 1;
        }
        // _exit leaves without unwinding, so the child never runs the fixture's teardown on the
        // shared site; any exception becomes exit code 1.
        _exit(rc);
    }
    insertRows(site, "parent", kRows);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    auto c = site.connect("Telvane");
    EXPECT_EQ(scalar(c, "select count(*) from ConvLog").toInt(), 2 * kRows);
    EXPECT_EQ(scalar(c, "select count(*) from ConvLog where LogText like 'child %'").toInt(), kRows);
    auto rs = c->Execute("select NumRegisto from ConvLog");
    std::set<qlonglong> ids;
    for (; !rs->Eof(); rs->MoveNext())
        ids.insert(rs->Fields(0).Value().toLongLong());
    // 600 rows with 300 tagged child means no insert was lost, and 600 distinct ids running from 1
    // to 600 mean the numbering had no duplicate or gap across the processes.
    EXPECT_EQ(ids.size(), std::size_t(2 * kRows));
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 2 * kRows);
}

TEST_F(EmbeddedConcurrency, AWriterWaitsForAnotherConnectionsTransaction) {
    auto holder = site.connect("Telvane");
    auto writer = site.connect("Telvane");
    // With a one-second limit the blocked insert fails soon, and the 900 ms lower bound shows that
    // it waited instead of failing at once.
    writer->setCommandTimeout(1);
    holder->BeginTrans();
    exec(holder, "Insert Into ConvLog (LogText) values ('held')");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(errorNumber([&] { exec(writer, "Insert Into ConvLog (LogText) values ('blocked')"); }),
              ado::errc::Timeout);
    EXPECT_GE(t.elapsed(), 900);
    holder->CommitTrans();
    exec(writer, "Insert Into ConvLog (LogText) values ('after')");
    // Counts 'held' and 'after'; the insert that timed out added nothing.
    EXPECT_EQ(scalar(writer, "select count(*) from ConvLog").toInt(), 2);
}

TEST_F(EmbeddedConcurrency, LongQueryStopsAtTheCommandTimeout) {
    auto c = site.connect("Telvane");
    c->BeginTrans();
    for (int i = 0; i < 400; ++i)
        exec(c, "Insert Into ConvLog (LogText) values ('row')");
    c->CommitTrans();
    c->setCommandTimeout(1);
    QElapsedTimer t;
    t.start();
    // 400 rows joined four ways is 400^4 = 25.6 billion combinations, far past one second, so only
    // the time-out can end it; the 5000 ms bound shows it stopped near the limit.
    EXPECT_EQ(errorNumber([&] { c->Execute("select count(*) from ConvLog a, ConvLog b, ConvLog c, ConvLog d"); }),
              ado::errc::Timeout);
    EXPECT_LT(t.elapsed(), 5000);
    // The connection stays usable after the time-out.
    EXPECT_EQ(scalar(c, "select count(*) from ConvLog").toInt(), 400);
}

} // namespace
