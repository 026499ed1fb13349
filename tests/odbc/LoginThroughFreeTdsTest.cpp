// Logins through unixODBC and the real FreeTDS driver against acsqld: what the
// connection string carries must reach the server's password check intact.
#include "OdbcTestSettings.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Error.h"
#include "support/SqlServerProcess.h"
#include <gtest/gtest.h>

using namespace ado;

TEST(LoginThroughFreeTds, PasswordsWithClosingBracesLogInAndOnlyTheirOwn) {
    testsupport::SqlServerProcess server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    odbctest::OdbcTestSettings settings(odbctest::kFreeTdsLibrary);
    const QString passwords[] = {"se}cr}}et}", "}a}", "a}}=b"};
    auto master = server.site().connect("master");
    for (int i = 0; i < 3; ++i)
        master->Execute(QString("create login brace%1 with password = '%2'").arg(i).arg(passwords[i]), nullptr,
                        adExecuteNoRecords);
    for (int i = 0; i < 3; ++i) {
        auto conn = Connection::create();
        conn->setConnectionTimeout(10);
        conn->Open(server.connectionString("master", QString("brace%1").arg(i)), {}, passwords[i]);
        EXPECT_EQ(conn->State(), ObjectState::Open) << passwords[i].toStdString();
        // The same login with a near miss is refused by the server, not by the string.
        auto wrong = Connection::create();
        try {
            wrong->Open(server.connectionString("master", QString("brace%1").arg(i)), {}, passwords[i] + "}");
            ADD_FAILURE() << "a wrong password got in";
        } catch (const Exception& e) {
            EXPECT_EQ(e.number(), 18456);
        }
    }
}
