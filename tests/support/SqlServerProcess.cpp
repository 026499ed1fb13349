/*
 * Runs acsqld over its own TempSite as a child of the test. start passes the site directory and
 * port 0, then waits for the "PORT n" line, and stop ends the child. The site is a member, so it
 * lasts as long as the object, before start and after stop alike.
 */
#include "SqlServerProcess.h"
#include "ChildServer.h"
#include "SimulatorProcess.h"
#include <QRegularExpression>

namespace testsupport {

QString SqlServerProcess::programPath() {
    const QByteArray dir = qgetenv("ACC_BIN_DIR");
    return (dir.isEmpty() ? QString(ACC_BIN_DIR) : QString::fromLocal8Bit(dir)) + "/acsqld";
}

SqlServerProcess::SqlServerProcess(QStringList extraArgs) : extraArgs_(std::move(extraArgs)) {
    ensureCoreApplication();
}

SqlServerProcess::~SqlServerProcess() { stop(); }

bool SqlServerProcess::running() const { return process_ && process_->state() == QProcess::Running; }

QString SqlServerProcess::connectionString(const QString& database, const QString& user) const {
    return QString("Data Source=%1;Initial Catalog=%2;User ID=%3").arg(serverName(), database, user);
}

bool SqlServerProcess::start(QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why + "\n" + output_;
        stop();
        return false;
    };
    output_.clear();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(programPath(), QStringList{"--site", site_.dir(), "--port", "0"} + extraArgs_);
    // Multiline makes ^ and $ match at each line, so "starting\nPORT 51234\n" yields 51234, while
    // a PORT in the middle of a line does not match.
    static const QRegularExpression listening(QStringLiteral("^PORT (\\d+)$"), QRegularExpression::MultilineOption);
    QString why;
    port_ = waitForPort(*process_, listening, "acsqld", output_, &why);
    return port_ != 0 || fail(why);
}

void SqlServerProcess::stop() {
    if (!process_)
        return;
    stopChild(*process_, output_);
    process_.reset();
    port_ = 0;
}

} // namespace testsupport
