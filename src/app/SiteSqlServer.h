#pragma once
// A demo or test site served over TDS by acsqld on 127.0.0.1, so that the run,
// fidrelo and the service-mode simulator reach it through unixODBC and FreeTDS
// as they reach SQL Server at a real site. Stopped when the object goes, and on Ctrl-C.
#include <QString>

namespace demo {

class SiteSqlServer {
public:
    // siteDir: the embedded site's folder; program: the acsqld program.
    SiteSqlServer(QString siteDir, QString program);
    ~SiteSqlServer();
    SiteSqlServer(const SiteSqlServer&) = delete;
    SiteSqlServer& operator=(const SiteSqlServer&) = delete;

    // Starts it in the background on a free port and waits until it accepts
    // connections; false with the reason.
    bool start(QString* why);
    void stop();

    // The server name to give the run: "127.0.0.1,PORT".
    QString serverName() const;
    QString pidFile() const { return siteDir_ + "/acsqld.pid"; }

private:
    QString siteDir_;
    QString program_;
    quint16 port_ = 0;
};

} // namespace demo
