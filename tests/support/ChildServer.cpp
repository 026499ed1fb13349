/*
 * Runs a server as a child process for the fixtures. waitForPort appends what the child prints to
 * a string the caller owns, until a pattern yields the port. stopChild ends the child and appends
 * the rest, so that one string holds everything the child wrote.
 */
#include "ChildServer.h"
#include <QDeadlineTimer>

namespace testsupport {

int waitForPort(QProcess& process, const QRegularExpression& listening, const QString& program, QString& output,
                QString* why) {
    if (!process.waitForStarted(10000)) {
        *why = program + " did not start: " + process.errorString();
        return 0;
    }
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // The wait is at least 1 ms, so a deadline that is about to expire never turns into a zero
        // or negative wait.
        if (!process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (process.state() != QProcess::Running) {
                *why = program + " ended before listening";
                return 0;
            }
            continue;
        }
        output += QString::fromUtf8(process.readAll());
        // The whole collected output is matched, not just the last read, so a line split across
        // two reads is still found.
        const auto m = listening.match(output);
        if (m.hasMatch())
            return m.captured(1).toInt();
    }
    *why = program + " did not report its port in time";
    return 0;
}

void stopChild(QProcess& process, QString& output) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    output += QString::fromUtf8(process.readAll());
}

} // namespace testsupport
