// What a client sends about itself reaches the session registry through FreeTDS
// and acsqld: the workstation and program it names, and the address it comes from.
#include "OdbcTestSettings.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "support/SqlServerProcess.h"
#include <gtest/gtest.h>

namespace {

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

} // namespace
