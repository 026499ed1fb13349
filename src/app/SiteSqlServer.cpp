/*
 * Runs acsqld as a background SQL front end for a demo site on a loopback port. start() first
 * stops any earlier instance and takes a port from SiteAccessServer::freePort. It then launches
 * the detached program and polls until the port accepts connections. stop() relies on the pid file
 * and is also run by the destructor.
 */
#include "SiteSqlServer.h"
#include "InterruptStop.h"
#include "SiteAccessServer.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

namespace demo {

namespace {

constexpr int kStartWaitMs = 15000;

// One connection attempt, waiting at most 500 ms.
bool accepts(quint16 port) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(500);
}

} // namespace

SiteSqlServer::SiteSqlServer(QString siteDir, QString program)
    : siteDir_(std::move(siteDir)), program_(std::move(program)) {}

SiteSqlServer::~SiteSqlServer() { stop(); }

QString SiteSqlServer::serverName() const { return "127.0.0.1," + QString::number(port_); }

bool SiteSqlServer::start(QString* why) {
    stop();
    port_ = SiteAccessServer::freePort();
    stopOnInterrupt(pidFile());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(program_, {"--site", siteDir_, "--port", QString::number(port_), "--detach", "--pid-file", pidFile()});
    if (!server.waitForFinished(kStartWaitMs) || server.exitStatus() != QProcess::NormalExit ||
        server.exitCode() != 0) {
        *why = QStringLiteral("the TDS front end did not start: %1")
                   .arg(server.error() == QProcess::FailedToStart ? server.errorString()
                                                                  : QString::fromLocal8Bit(server.readAll()).trimmed());
        // port_ goes back to 0 so serverName() does not name a server that never started.
        port_ = 0;
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // The launcher exiting is not enough; the port is polled every 50 ms for up to 15 s more.
    while (!accepts(port_)) {
        if (clock.elapsed() > kStartWaitMs) {
            *why = QStringLiteral("the TDS front end does not accept connections on port %1").arg(port_);
            stop();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

void SiteSqlServer::stop() {
    if (QFile::exists(pidFile())) {
        stopFromPidFile(pidFile());
        // It removes its pid file as it ends; a file left by a killed server is stale.
        QElapsedTimer clock;
        clock.start();
        // Waits up to 5 s for the server to delete its own pid file, then removes any file still
        // left.
        while (QFile::exists(pidFile()) && clock.elapsed() < 5000)
            QThread::msleep(20);
        QFile::remove(pidFile());
    }
    forgetOnInterrupt(pidFile());
    port_ = 0;
}

} // namespace demo
