#pragma once
// What the fixtures that start a server program share: waiting for the line
// that gives its port, and stopping it.
#include <QProcess>
#include <QRegularExpression>
#include <QString>

namespace testsupport {

// Waits (at most 30 s) for `listening` in what the started program prints,
// collected into output; its first capture is the port. Empty with the reason
// in *why when the program ends first or never says it.
int waitForPort(QProcess& process, const QRegularExpression& listening, const QString& program, QString& output,
                QString* why);

// SIGTERM, then SIGKILL after 5 s; what it printed last goes to output.
void stopChild(QProcess& process, QString& output);

} // namespace testsupport
