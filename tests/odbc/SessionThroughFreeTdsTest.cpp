// What a client sends about itself reaches the session registry through FreeTDS
// and acsqld: the workstation and program it names, and the address it comes from.
#include "OdbcTestSettings.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Error.h"
#include "platform/ado/Recordset.h"
#include "support/SqlServerProcess.h"
#include <functional>
#include <gtest/gtest.h>

namespace {

// The SQLSTATE of the ado::Exception f raises ("" when none), and its text in *text.
QString errorOf(const std::function<void()>& f, QString* text = nullptr) {
    try {
        f();
    } catch (const ado::Exception& e) {
        if (text)
            *text = e.description();
        return e.error().sqlState.isEmpty() ? QString("?") : e.error().sqlState;
    }
    return {};
}

TEST(SessionThroughFreeTds, SysprocessesListsTheClientsWorkstationProgramAndAddress) {
    odbctest::OdbcTestSettings settings{odbctest::kFreeTdsLibrary};
    testsupport::SqlServerProcess server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    auto remote = ado::Connection::create();
    remote->setConnectionTimeout(10);
    remote->Open(server.connectionString("master") + ";Workstation ID=BENCH-07;Application Name=converter", {},
                 server.site().saPassword());
    const int spid = remote->Execute("select @@spid")->Fields(0).Value().toInt();

    auto local = server.site().connect("master");
    auto rs = local->Execute("select hostname, program_name, net_address, net_library from master..sysprocesses "
                             "where spid = " +
                             QString::number(spid));
    ASSERT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields(0).Value().toString().trimmed().toStdString(), "BENCH-07");
    EXPECT_EQ(rs->Fields(1).Value().toString().trimmed().toStdString(), "converter");
    EXPECT_EQ(rs->Fields(2).Value().toString().trimmed().toStdString(), "127.0.0.1");
    EXPECT_EQ(rs->Fields(3).Value().toString().trimmed().toStdString(), "TCP/IP");
}

// KILL closes the victim's connection: a client through FreeTDS learns it as a broken link.
TEST(SessionThroughFreeTds, AKilledClientFindsItsConnectionBroken) {
    odbctest::OdbcTestSettings settings{odbctest::kFreeTdsLibrary};
    testsupport::SqlServerProcess server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    server.site().createDatabase("Telvane");
    auto remote = ado::Connection::create();
    remote->setConnectionTimeout(10);
    remote->Open(server.connectionString("Telvane"), {}, server.site().saPassword());
    remote->Execute("create table T (n int null)", nullptr, ado::adExecuteNoRecords);
    remote->BeginTrans();
    remote->Execute("insert into T (n) values (1)", nullptr, ado::adExecuteNoRecords);
    const int spid = remote->Execute("select @@spid")->Fields(0).Value().toInt();

    auto local = server.site().connect("Telvane");
    local->Execute("kill " + QString::number(spid), nullptr, ado::adExecuteNoRecords);
    local->Execute("insert into T (n) values (2)", nullptr, ado::adExecuteNoRecords); // the victim's lock is gone
    EXPECT_EQ(local->Execute("select count(*) from T")->Fields(0).Value().toInt(), 1);

    // The first call finds the server gone (FreeTDS: "Unexpected EOF from the server"),
    // the next one a dead link.
    QString first;
    EXPECT_NE(errorOf([&] { remote->Execute("select 1"); }, &first).toStdString(), "")
        << "the killed connection still answers";
    EXPECT_TRUE(first.contains("EOF")) << first.toStdString();
    EXPECT_EQ(errorOf([&] { remote->Execute("select 1"); }).toStdString(), "08S01");
}

} // namespace
