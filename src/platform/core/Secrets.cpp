/*
 * Gets passwords from the environment, a hidden terminal prompt or standard input, makes random
 * ones, and reads or writes one-line password files. The file functions work on a descriptor
 * opened with O_NOFOLLOW and report each failure through why, which must not be null.
 */
#include "Secrets.h"
#include <QFile>
#include <QRandomGenerator>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace secrets {

std::optional<QString> promptHidden(const QString& prompt) {
    const bool tty = isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    // The terminal is restored before the result is checked, so end of input still leaves echo on;
    // the newline stands in for the Enter that was not echoed.
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fputs("\n", stderr);
    }
    if (!got)
        return std::nullopt;
    // getline drops the '\n'; this also drops the '\r' of a CRLF line, so "abc\r\n" gives "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

std::optional<QString> readPassword(const char* envName, const QString& prompt) {
    if (const char* value = std::getenv(envName))
        return QString::fromLocal8Bit(value);
    return promptHidden(prompt);
}

QString generatePassword(int length) {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString out;
    auto* rng = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        out += QChar(alphabet[rng->bounded(static_cast<int>(sizeof(alphabet) - 1))]);
    return out;
}

std::optional<QString> readPasswordFile(const QString& path, QString* why) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        *why = QStringLiteral("cannot open the password file %1").arg(path);
        return std::nullopt;
    }
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the file read: a regular file of the
    // effective user with no group or other bits, so 0640 is refused and 0600 accepted.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        *why = QStringLiteral("the password file %1 must be a file of yours that nobody else may read or write "
                              "(chmod 600)")
                   .arg(path);
        return std::nullopt;
    }
    QFile file;
    // With AutoCloseHandle the QFile closes fd when it is destroyed; only a failed open leaves fd
    // to be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = QStringLiteral("cannot read the password file %1").arg(path);
        return std::nullopt;
    }
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool writePasswordFile(const QString& path, const QString& password, QString* why) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The mode given to open applies only to a new file; fchmod also narrows an existing one to
    // 0600 before the password goes into it.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        if (fd >= 0)
            ::close(fd);
        *why = QStringLiteral("cannot write the password file %1").arg(path);
        return false;
    }
    const QByteArray data = password.toUtf8() + '\n';
    const bool written = ::write(fd, data.constData(), static_cast<size_t>(data.size())) == data.size();
    ::close(fd);
    if (!written)
        *why = QStringLiteral("cannot write the password file %1").arg(path);
    return written;
}

} // namespace secrets
