// EDiv's database conveniences against a temporary embedded site.
#include "platform/core/Variant.h"
#include "support/TempSite.h"
#include "util/EDiv.h"
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh Work database with two People rows whose codes are zero-padded text.
class EDivDatabase : public testing::Test {
protected:
    void SetUp() override {
        site_.createDatabase("Work");
        conn_ = site_.connect("Work");
        conn_->Execute("create table People (Code varchar(5) null, Name nvarchar(40) null)");
        // Two statements go in one Execute call, separated by a semicolon.
        conn_->Execute("insert into People values ('00017', 'Ana'); insert into People values ('00018', 'Rui')");
    }
    testsupport::TempSite site_;
    ado::ConnectionPtr conn_;
    EDiv ediv_;
};

// Together these cases separate three outcomes: a value for a found row, Empty for a query with no
// row, and Null for any error (a misspelled field, an unknown table, an unopened connection).
TEST_F(EDivDatabase, GetFieldValueTellsRowNoRowAndErrorApart) {
    EXPECT_EQ(ediv_.GetFieldValue(conn_, "select Name from People where Code = '00017'", "Name").toString(), "Ana");
    EXPECT_EQ(ediv_.GetFieldValue(conn_, "select Name from People order by Code", "Name").toString(), "Ana")
        << "the first row of several";
    // Code is varchar, so '17' does not equal '00017' and no row matches.
    EXPECT_TRUE(var::isEmpty(ediv_.GetFieldValue(conn_, "select Name from People where Code = '17'", "Name")))
        << "codes compare as text";
    EXPECT_TRUE(var::isNull(ediv_.GetFieldValue(conn_, "select Name from People", "Nmae")));
    EXPECT_TRUE(var::isNull(ediv_.GetFieldValue(conn_, "select Name from Nobody", "Name")));
    auto closed = ado::Connection::create();
    EXPECT_TRUE(var::isNull(ediv_.GetFieldValue(closed, "select 1 as x", "x")));
}

TEST_F(EDivDatabase, RunSqlFailsQuietlyAndLeavesTheConnectionUsable) {
    // Only the first insert succeeds. The two failures return false without throwing, and the
    // count of 3 shows the connection still runs statements.
    EXPECT_TRUE(ediv_.RunSQL(conn_, "insert into People values ('00019', 'Eva')"));
    EXPECT_FALSE(ediv_.RunSQL(conn_, "insert into Nobody values (1)"));
    EXPECT_FALSE(ediv_.RunSQL(conn_, "insert inot People"));
    EXPECT_EQ(conn_->State(), ado::ObjectState::Open);
    EXPECT_EQ(ediv_.GetFieldValue(conn_, "select count(*) as n from People", "n").toInt(), 3);
}

TEST_F(EDivDatabase, VerSeExisteAndIsVazio) {
    EXPECT_TRUE(ediv_.VerSeExiste(conn_, "select * from People where Name = 'ANA'")) << "= ignores case";
    EXPECT_FALSE(ediv_.VerSeExiste(conn_, "select * from People where Name = 'Zé'"));
    // Unlike GetFieldValue, VerSeExiste lets the unknown-table error reach the caller.
    EXPECT_THROW(ediv_.VerSeExiste(conn_, "select * from Nobody"), ado::Exception);
    auto rs = conn_->Execute("select * from People where 1 = 0");
    EXPECT_TRUE(ediv_.IsVazio(rs));
    rs->Close();
    EXPECT_FALSE(ediv_.IsVazio(rs)) << "a closed result set cannot be read, so it is not empty";
}

} // namespace
