#pragma once
// Starts acserver-sim on a free port of 127.0.0.1 for one test and stops it
// when the test ends. App mode takes a seed; service mode a site's SQL server.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace testsupport {

// Qt's sockets and processes want an application object; tests have none.
void ensureCoreApplication();

class SimulatorProcess {
public:
    struct Options {
        QString mode = "app";
        QString seedJson;  // written to a file of the fixture and passed as --seed
        QString sqlServer; // service mode
        QString sqlLogin = "sa";
        QString sqlPassword;   // handed over in SQLCMDPASSWORD
        QStringList extraArgs; // fault switches and the like
    };

    explicit SimulatorProcess(Options options);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Starts and waits (at most 30 s) for the listening line; false with the reason.
    bool start(QString* error = nullptr);
    // Ends the simulator (SIGTERM, then SIGKILL after 5 s).
    void stop();
    // stop() and start() again on a new free port, with the same options.
    bool restart(QString* error = nullptr);
    // The fault switches and the like for the next start.
    void setExtraArgs(QStringList args) { options_.extraArgs = std::move(args); }
    bool running() const;
    int port() const { return port_; }
    QString output() const { return output_; }

    static QString programPath();

    struct Result {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Runs acserver-sim to its end (dump, probe, stop...) with extra environment variables.
    static Result run(const QStringList& args, const QStringList& env = {}, int timeoutMs = 60000);
    // The arguments that name this simulator's store (for dump).
    QStringList storeArgs() const;
    QStringList storeEnv() const;

private:
    Options options_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QString output_;
};

} // namespace testsupport
