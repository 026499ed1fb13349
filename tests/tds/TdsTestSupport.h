#pragma once
// What the TDS front end's tests share: a settings file pointing the ODBC
// provider at the FreeTDS library, a running server, and error capture.
#include "platform/ado/Connection.h"
#include "platform/ado/Error.h"
#include "platform/core/Settings.h"
#include "support/SqlServerProcess.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tdstest {

inline const QString kFreeTdsLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";

// The test's own settings file; the user's is never touched.
class OdbcSettings {
public:
    OdbcSettings() : previous_(settings::configFile()) {
        settings::setConfigFile(dir_.filePath("acconvert.ini"));
        settings::setValue("Odbc/Driver", kFreeTdsLibrary);
    }
    ~OdbcSettings() { settings::setConfigFile(previous_); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Runs f and returns the error it raised; fails the test when it raised none.
template <typename F> ado::Error errorOf(F&& f) {
    try {
        f();
    } catch (const ado::Exception& e) {
        return e.error();
    }
    ADD_FAILURE() << "no error was raised";
    return {};
}

// A server over a fresh site for each test, reached through FreeTDS.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server_.start(&error)) << error.toStdString();
    }

    ado::ConnectionPtr open(const QString& database = "master") {
        return open(database, "sa", server_.site().saPassword());
    }
    ado::ConnectionPtr open(const QString& database, const QString& user, const QString& password) {
        auto conn = ado::Connection::create();
        conn->setConnectionTimeout(10);
        conn->Open(server_.connectionString(database, user), {}, password);
        return conn;
    }

    OdbcSettings settings_;
    testsupport::SqlServerProcess server_;
};

} // namespace tdstest
