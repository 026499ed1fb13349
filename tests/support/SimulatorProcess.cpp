/*
 * Runs acserver-sim as a child of the test. start writes the seed into the fixture's temporary
 * directory, launches the program on port 0 and waits for its listening line to learn the real
 * port. stop ends it and keeps its output for failure messages. storeArgs and storeEnv describe
 * the store the same way for start and for callers of the static run, which executes one command
 * to its end. A QCoreApplication is made on demand first, because Qt processes need one.
 */
#include "SimulatorProcess.h"
#include "ChildServer.h"
#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace testsupport {

void ensureCoreApplication() {
    if (QCoreApplication::instance())
        return;
    // Qt keeps argc and argv by reference, so they must outlive the application object, and
    // statics do.
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives until the test program ends
}

QString SimulatorProcess::programPath() {
    const QByteArray dir = qgetenv("ACC_BIN_DIR");
    // ACC_BIN_DIR from the environment wins over the build-time value.
    return (dir.isEmpty() ? QString(ACC_BIN_DIR) : QString::fromLocal8Bit(dir)) + "/acserver-sim";
}

SimulatorProcess::SimulatorProcess(Options options) : options_(std::move(options)) { ensureCoreApplication(); }

SimulatorProcess::~SimulatorProcess() { stop(); }

bool SimulatorProcess::running() const { return process_ && process_->state() == QProcess::Running; }

QStringList SimulatorProcess::storeArgs() const {
    QStringList args{"--mode", options_.mode};
    // The seed argument points at the file start writes into dir_.
    if (!options_.seedJson.isEmpty())
        args << "--seed" << dir_.filePath("seed.json");
    if (!options_.sqlServer.isEmpty())
        args << "--sql-server" << options_.sqlServer << "--sql-login" << options_.sqlLogin;
    return args;
}

QStringList SimulatorProcess::storeEnv() const {
    return options_.sqlServer.isEmpty() ? QStringList{} : QStringList{"SQLCMDPASSWORD=" + options_.sqlPassword};
}

bool SimulatorProcess::start(QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why + "\n" + output_;
        stop();
        return false;
    };
    if (!options_.seedJson.isEmpty()) {
        QFile seed(dir_.filePath("seed.json"));
        if (!seed.open(QIODevice::WriteOnly | QIODevice::Truncate) || seed.write(options_.seedJson.toUtf8()) < 0)
            return fail("cannot write the seed");
    }
    output_.clear(); // an earlier run's listening line must not be taken for this one
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // section(1) keeps everything after the first '=': "SQLCMDPASSWORD=a=b" gives the value "a=b".
    for (const QString& kv : storeEnv())
        env.insert(kv.section('=', 0, 0), kv.section('=', 1));
    process_->setProcessEnvironment(env);
    // Channels are merged so that a listening line printed to stderr is seen too.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 asks for a free port, so each restart gets a new one.
    process_->start(programPath(), storeArgs() + QStringList{"--port", "0"} + options_.extraArgs);
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QString why;
    port_ = waitForPort(*process_, listening, "acserver-sim", output_, &why);
    // fail runs only when no port was found; it stops the half-started child and returns false.
    return port_ != 0 || fail(why);
}

void SimulatorProcess::stop() {
    if (!process_)
        return;
    stopChild(*process_, output_);
    process_.reset();
    port_ = 0;
}

bool SimulatorProcess::restart(QString* error) {
    stop();
    return start(error);
}

SimulatorProcess::Result SimulatorProcess::run(const QStringList& args, const QStringList& env, int timeoutMs) {
    ensureCoreApplication();
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(e);
    p.start(programPath(), args);
    Result r;
    if (!p.waitForStarted(10000))
        return r;
    // Closing input lets the child see end of input at once instead of waiting on stdin.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // A crash leaves -1 here, as do a failed start and a timeout above.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace testsupport
