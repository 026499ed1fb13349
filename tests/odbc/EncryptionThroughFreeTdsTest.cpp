// A server that forces encryption, reached through the real FreeTDS driver:
// the installer's remedy is in the message, and following it works.
#include "OdbcTestSettings.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Error.h"
#include "platform/ado/Recordset.h"
#include "support/SqlServerProcess.h"
#include <gtest/gtest.h>

using namespace ado;

TEST(EncryptionThroughFreeTds, AClientThatDoesNotEncryptIsToldToAndThenGetsIn) {
    // Starts a local test server that requires encryption; when start fails it fills why, which
    // the assertion prints.
    testsupport::SqlServerProcess server({"--force-encryption"});
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    // Opens master with a 10-second connection timeout and the sa password, so both driver
    // settings below are tried the same way.
    const auto open = [&] {
        auto conn = Connection::create();
        conn->setConnectionTimeout(10);
        conn->Open(server.connectionString("master"), {}, server.site().saPassword());
        return conn;
    };
    {
        // These settings live only inside this block, so the options without encryption are gone
        // before the second attempt.
        odbctest::OdbcTestSettings off(odbctest::kFreeTdsLibrary, "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=off");
        try {
            open();
            ADD_FAILURE() << "a client without encryption got in";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.description().contains("Encryption=require"))
                << e.number() << ": " << e.description().toStdString();
        }
    }
    odbctest::OdbcTestSettings require(odbctest::kFreeTdsLibrary,
                                       "TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require");
    auto conn = open();
    // Reading the master row back shows that the encrypted connection also runs statements.
    EXPECT_EQ(conn->Execute("select name from sysdatabases where name = 'master'")->Fields(0).Value().toString(),
              "master");
}
