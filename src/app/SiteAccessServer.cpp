/*
 * Runs the access-server simulators of a demo or test site. freePort chooses a local port, and
 * configure stores it with the seed, the service's password file and the switch-over commands in
 * the settings file. startApplication then launches the desktop-mode simulator from that seed on
 * that port, so configure must come first. Each simulator is tracked by a pid file in the site
 * folder. stopAll, also run by the destructor, stops whichever pid files exist and drops them from
 * the Ctrl-C handling.
 */
#include "SiteAccessServer.h"
#include "InterruptStop.h"
#include "platform/core/Secrets.h"
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <stdexcept>

namespace demo {

SiteAccessServer::SiteAccessServer(QString siteDir, QString simulator)
    : siteDir_(std::move(siteDir)), simulator_(std::move(simulator)) {}

SiteAccessServer::~SiteAccessServer() { stopAll(); }

quint16 SiteAccessServer::freePort() {
    // The port is bound again later (and, at the switch-over, by a second program):
    // one below the kernel's ephemeral range is never taken meanwhile by some
    // outgoing connection's local port, as one that listen(0) gives may be.
    constexpr int kFirst = 20000, kLast = 32767;
    // Up to 200 random tries in 20000..32767; the probe closes when it goes out of scope, so the
    // port is only free at the time of asking.
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTcpServer probe;
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(kFirst, kLast + 1));
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    // Fallback when every try is taken: the system-chosen port, which may lie in the ephemeral
    // range.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("no free port on 127.0.0.1");
    return probe.serverPort();
}

QString SiteAccessServer::applicationPidFile() const { return siteDir_ + "/acserver-app.pid"; }
QString SiteAccessServer::servicePidFile() const { return siteDir_ + "/acserver-service.pid"; }

// Each ' becomes '\'' inside single quotes, so "it's" gives 'it'\''s'.
QString SiteAccessServer::quoteWord(const QString& word) {
    QString quoted = word;
    quoted.replace('\'', QStringLiteral("'\\''"));
    return '\'' + quoted + '\'';
}

void SiteAccessServer::configure(quint16 port, const QByteArray& seedJson, const QString& saPassword,
                                 const QString& configFile, const QString& sqlServer) {
    port_ = port;
    // The seed holds the administrator's password: readable by its owner only.
    QFile seed(siteDir_ + "/acserver-seed.json");
    // Permissions are set right after opening and before writing the password, and a short write
    // counts as failure.
    if (!seed.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !seed.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        seed.write(seedJson) != seedJson.size())
        throw std::runtime_error(QStringLiteral("cannot write %1").arg(seed.fileName()).toStdString());
    seed.close();
    // The service-mode simulator is started by a command line, which must not carry the password.
    const QString secret = siteDir_ + "/acserver-service.secret";
    QString why;
    if (!secrets::writePasswordFile(secret, saPassword, &why))
        throw std::runtime_error(why.toStdString());

    const QString sim = quoteWord(simulator_);
    QSettings ini(configFile, QSettings::IniFormat);
    ini.setValue("SwitchOver/StopCommand", sim + " stop --pid-file " + quoteWord(applicationPidFile()));
    // An empty sqlServer makes the service use the embedded site folder itself, as "embedded:"
    // followed by the folder.
    ini.setValue("SwitchOver/StartCommand",
                 sim + QStringLiteral(" run --mode service --port %1 --sql-server ").arg(port) +
                     quoteWord(sqlServer.isEmpty() ? "embedded:" + siteDir_ : sqlServer) +
                     " --sql-login sa --sql-password-file " + quoteWord(secret) + " --detach --pid-file " +
                     quoteWord(servicePidFile()));
    // sync() forces the write so status() can report whether the settings file was actually saved.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw std::runtime_error(QStringLiteral("cannot write %1").arg(configFile).toStdString());
}

bool SiteAccessServer::startApplication(QString* why) {
    // Both pid files are registered before launching, so a Ctrl-C during or after start stops
    // whatever came up.
    stopOnInterrupt(applicationPidFile());
    stopOnInterrupt(servicePidFile());
    QProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(simulator_, {"run", "--mode", "app", "--port", QString::number(port_), "--seed",
                           siteDir_ + "/acserver-seed.json", "--detach", "--pid-file", applicationPidFile()});
    // The simulator detaches, so its launcher is expected to exit with 0 within 60 s; its merged
    // output becomes the reason otherwise.
    if (!sim.waitForFinished(60000) || sim.exitStatus() != QProcess::NormalExit || sim.exitCode() != 0) {
        *why = QStringLiteral("the desktop-mode simulator did not start: %1")
                   .arg(QString::fromLocal8Bit(sim.readAll()).trimmed());
        return false;
    }
    return true;
}

// Only pid files that exist are stopped, yet both are dropped from interrupt handling either way.
void SiteAccessServer::stopAll() {
    for (const QString& pidFile : {applicationPidFile(), servicePidFile()})
        if (QFile::exists(pidFile))
            QProcess::execute(simulator_, {"stop", "--pid-file", pidFile});
    forgetOnInterrupt(applicationPidFile());
    forgetOnInterrupt(servicePidFile());
}

} // namespace demo
