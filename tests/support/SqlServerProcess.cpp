#include "SqlServerProcess.h"
#include "SimulatorProcess.h"
#include <QDeadlineTimer>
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
    if (!process_->waitForStarted(10000))
        return fail("acsqld did not start: " + process_->errorString());
    static const QRegularExpression listening(QStringLiteral("^PORT (\\d+)$"), QRegularExpression::MultilineOption);
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (!process_->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (process_->state() != QProcess::Running)
                return fail("acsqld ended before listening");
            continue;
        }
        output_ += QString::fromUtf8(process_->readAll());
        const auto m = listening.match(output_);
        if (m.hasMatch()) {
            port_ = m.captured(1).toInt();
            return true;
        }
    }
    return fail("acsqld did not report its port in time");
}

void SqlServerProcess::stop() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    output_ += QString::fromUtf8(process_->readAll());
    process_.reset();
    port_ = 0;
}

} // namespace testsupport
