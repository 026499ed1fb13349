// A program of its own: unixODBC reads odbcinst.ini once per process, so the
// folder without it must be in place before the first ODBC call.
#include "OdbcTestSettings.h"
#include "TdsTestServer.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/odbc/OdbcSession.h"
#include <gtest/gtest.h>

TEST(UnregisteredFreeTds, IsLoadedFromItsLibraryPath) {
    odbctest::OdbcTestSettings defaults; // no Odbc keys: the driver name "FreeTDS"
    qputenv("ODBCSYSINI", defaults.dir().toLocal8Bit());
    ASSERT_FALSE(ado::odbc::OdbcSession::registeredDrivers().contains("FreeTDS", Qt::CaseInsensitive));

    odbctest::TdsTestServer server;
    ASSERT_TRUE(server.started()) << server.startError().toStdString();
    auto conn = ado::Connection::create();
    conn->Open(QString("Data Source=%1;Initial Catalog=shop;User ID=sa").arg(server.serverName()), {}, "secret");
    EXPECT_EQ(conn->Execute("select id, name from people")->Fields("name").Value().toString(), "Ana");
}
