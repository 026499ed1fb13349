/*
 * Keeps up to four pid-file paths in fixed C buffers. While any is registered, SIGINT and SIGTERM
 * are handled by sending SIGTERM to the process each file names, then exiting with 128 plus the
 * signal number. Registration and removal run in normal code, and the handler reads the same
 * buffers; a zero first byte marks a free slot. stopFromPidFile sends the same SIGTERM on request
 * without exiting.
 */
#include "InterruptStop.h"
#include <QFile>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace demo {

namespace {

// Plain C strings: the signal handler reads them.
constexpr int kSlots = 4;
// Each slot holds one NUL-terminated path of at most 4095 bytes.
char watched[kSlots][4096];

void stopFromPath(const char* path) {
    // Only calls that are safe in a signal handler.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[32] = {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    long pid = 0;
    // Reads only leading decimal digits, e.g. "4321\n" gives 4321; an empty or non-numeric file
    // gives 0.
    for (ssize_t i = 0; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
        pid = pid * 10 + (buffer[i] - '0');
    // 0 and 1 are never signalled: kill with 0 targets the caller's whole process group, and 1 is
    // init.
    if (pid > 1)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
}

extern "C" void stopWatchedAndExit(int signal) {
    for (const char* path : watched)
        if (path[0])
            stopFromPath(path);
    ::_exit(128 + signal);
}

bool anyWatched() {
    for (const char* path : watched)
        if (path[0])
            return true;
    return false;
}

} // namespace

bool stopOnInterrupt(const QString& pidFile) {
    const QByteArray path = QFile::encodeName(pidFile);
    // The path plus its terminating NUL must fit within one slot.
    if (path.isEmpty() || path.size() >= static_cast<qsizetype>(sizeof watched[0]))
        return false;
    // A path already registered is accepted again without taking a second slot.
    for (char* slot : watched)
        if (std::strcmp(slot, path.constData()) == 0)
            return true;
    for (char* slot : watched) {
        if (slot[0])
            continue;
        std::memcpy(slot, path.constData(), static_cast<std::size_t>(path.size()) + 1);
        // Set on each new registration; the handler is the same every time.
        std::signal(SIGINT, stopWatchedAndExit);
        std::signal(SIGTERM, stopWatchedAndExit);
        return true;
    }
    return false;
}

void forgetOnInterrupt(const QString& pidFile) {
    const QByteArray path = QFile::encodeName(pidFile);
    for (char* slot : watched)
        if (slot[0] && std::strcmp(slot, path.constData()) == 0)
            slot[0] = '\0';
    // Default handling returns only once no slot is left, so the remaining files stay covered.
    if (!anyWatched()) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
}

void stopFromPidFile(const QString& pidFile) { stopFromPath(QFile::encodeName(pidFile).constData()); }

} // namespace demo
