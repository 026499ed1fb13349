#pragma once
// Background servers a demo or test site starts (simulators, the TDS front end)
// run detached; a Ctrl-C or SIGTERM of the program that started them must stop
// them too. Each is known by its pid file.
#include <QString>

namespace demo {

// Adds a pid file whose process gets SIGTERM when this program is interrupted;
// the first one installs the handler. A few slots only: false when they are full.
bool stopOnInterrupt(const QString& pidFile);
// Forgets it; the last one forgotten restores the default handlers.
void forgetOnInterrupt(const QString& pidFile);

// Sends SIGTERM to the process a pid file names, if the file holds a pid.
void stopFromPidFile(const QString& pidFile);

} // namespace demo
