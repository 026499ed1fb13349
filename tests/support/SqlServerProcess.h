#pragma once
// Starts acsqld over a temporary embedded site on a free port of 127.0.0.1
// for one test, and stops it when the test ends.
#include "TempSite.h"
#include <QProcess>
#include <QString>
#include <memory>

namespace testsupport {

class SqlServerProcess {
public:
    explicit SqlServerProcess(QStringList extraArgs = {});
    ~SqlServerProcess();
    SqlServerProcess(const SqlServerProcess&) = delete;
    SqlServerProcess& operator=(const SqlServerProcess&) = delete;

    // Starts and waits (at most 30 s) for the "PORT n" line; false with the reason.
    bool start(QString* error = nullptr);
    void stop(); // SIGTERM, then SIGKILL after 5 s
    bool running() const;

    const TempSite& site() const { return site_; }
    int port() const { return port_; }
    QString serverName() const { return "127.0.0.1," + QString::number(port_); } // as ODBC's Server= takes it
    QString output() const { return output_; }
    // ODBC's connection string for ado::Connection::Open (no password).
    QString connectionString(const QString& database = "master", const QString& user = "sa") const;

    static QString programPath();

private:
    TempSite site_;
    QStringList extraArgs_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QString output_;
};

} // namespace testsupport
