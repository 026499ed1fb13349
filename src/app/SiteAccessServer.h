#pragma once
// The access server of a demo or test site: the desktop-mode simulator started
// from the site's seed, and switch-over commands in the site's settings that
// stop it and start the service-mode simulator on the same port. Whatever it
// started is stopped when the object goes, and on Ctrl-C.
#include <QString>

namespace demo {

class SiteAccessServer {
public:
    // siteDir: the embedded site's folder; simulator: the acserver-sim program.
    SiteAccessServer(QString siteDir, QString simulator);
    ~SiteAccessServer();
    SiteAccessServer(const SiteAccessServer&) = delete;
    SiteAccessServer& operator=(const SiteAccessServer&) = delete;

    // A port of 127.0.0.1 free at the time of asking, below the ephemeral range so that
    // no outgoing connection takes it before it is bound again.
    static quint16 freePort();

    // Writes the seed and the service's password file into the site folder, and the
    // switch-over commands into the settings file. The service reaches the site's SQL
    // Server as sqlServer names it (empty: the embedded site itself). Raises std::runtime_error.
    void configure(quint16 port, const QByteArray& seedJson, const QString& saPassword, const QString& configFile,
                   const QString& sqlServer = {});
    // Starts the desktop-mode simulator in the background; false with the reason.
    bool startApplication(QString* why);
    // Stops both simulators if they run.
    void stopAll();

    quint16 port() const { return port_; }
    QString applicationPidFile() const;
    QString servicePidFile() const;

    // Single-quoted for the shell-word rules of the switch-over commands.
    static QString quoteWord(const QString& word);

private:
    QString siteDir_;
    QString simulator_;
    quint16 port_ = 0;
};

} // namespace demo
