// acsqld: serves an embedded site over TDS on 127.0.0.1, so that FreeTDS and
// other SQL Server clients reach it as they reach SQL Server.
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "platform/tds/Server.h"
#include <QDir>
#include <QFile>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Holds the server's stop descriptor for the signal handler. It stays -1 until main assigns it,
// just before the handlers are installed.
int stopFd = -1;

// Writes the 8-byte value 1 to the stop descriptor using only write, which may be called from a
// signal handler. The result is discarded.
void onSignal(int) {
    const std::uint64_t one = 1;
    (void)!::write(stopFd, &one, sizeof one);
}

// Prints the reason and the usage text to stderr. The returned 2 becomes main's exit code for
// every argument error.
int usage(const char* why) {
    std::fprintf(stderr,
                 "acsqld: %s\nusage: acsqld --site DIR [--port N] [--detach --pid-file FILE]\n"
                 "       [--login-timeout SECONDS] [--max-connections N]\n"
                 "       [--cert PEM --key PEM] [--force-encryption | --no-encryption]\n",
                 why);
    return 2;
}

// Parsed switches. The server's own settings go straight into options; the pid file, certificate
// and key, and the detach and no-encryption flags are handled by main.
struct Args {
    tds::ServerOptions options;
    bool detach = false;
    QString pidFile;
    QString certFile;
    QString keyFile;
    bool noEncryption = false;
};

// The value after a switch, or nullptr when it is missing.
const char* valueOf(int& i, int argc, char** argv) { return i + 1 < argc ? argv[++i] : nullptr; }

// The three valueless switches are tested first. Any other switch takes the next argument as its
// value, even when that argument starts with "--".
bool parse(int argc, char** argv, Args& a, QString& error) {
    for (int i = 1; i < argc; ++i) {
        const QString sw = QString::fromLocal8Bit(argv[i]);
        if (sw == "--detach" || sw == "--force-encryption" || sw == "--no-encryption") {
            (sw == "--detach" ? a.detach : sw == "--no-encryption" ? a.noEncryption : a.options.forceEncryption) = true;
            continue;
        }
        const char* v = valueOf(i, argc, argv);
        if (!v) {
            error = sw + " needs a value";
            return false;
        }
        bool ok = true;
        const QString value = QString::fromLocal8Bit(v);
        if (sw == "--site")
            a.options.siteDir = QDir(value).absolutePath();
        else if (sw == "--port")
            a.options.port = static_cast<quint16>(value.toUInt(&ok));
        else if (sw == "--pid-file")
            a.pidFile = value;
        else if (sw == "--login-timeout")
            a.options.loginTimeoutMs = value.toInt(&ok) * 1000;
        else if (sw == "--max-connections")
            a.options.maxConnections = value.toInt(&ok);
        else if (sw == "--cert")
            a.certFile = value;
        else if (sw == "--key")
            a.keyFile = value;
        else {
            error = "unknown switch " + sw;
            return false;
        }
        if (!ok) {
            error = "bad value for " + sw;
            return false;
        }
    }
    // The cross-checks run only after every switch is read, so the switches may come in any order.
    if (a.options.siteDir.isEmpty()) {
        error = "--site is required";
        return false;
    }
    if (a.certFile.isEmpty() != a.keyFile.isEmpty()) {
        error = "--cert and --key go together";
        return false;
    }
    if (a.noEncryption && (a.options.forceEncryption || !a.certFile.isEmpty())) {
        error = "--no-encryption excludes --force-encryption, --cert and --key";
        return false;
    }
    if (a.detach && a.pidFile.isEmpty()) {
        error = "--detach needs --pid-file";
        return false;
    }
    return true;
}

// Returns true only when the file was opened, truncated and the pid line written.
bool writePidFile(const QString& path, qint64 pid) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QByteArray::number(pid) + '\n') > 0;
}

// Parent prints the port and leaves; the child carries on without a terminal.
bool detach(const Args& a, quint16 port) {
    // The parent records the child's pid, prints the port and leaves through _exit, skipping its
    // destructors. The child keeps the listening socket, which was bound before the fork.
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid > 0) {
        if (!writePidFile(a.pidFile, pid))
            std::fprintf(stderr, "acsqld: cannot write %s\n", qPrintable(a.pidFile));
        std::printf("PORT %u\n", port);
        std::fflush(stdout);
        ::_exit(0);
    }
    ::setsid();
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        ::close(devNull);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Args a;
    QString error;
    if (!parse(argc, argv, a, error))
        return usage(qPrintable(error));
    if (!ado::embedded::isSiteDirectory(a.options.siteDir))
        return usage(qPrintable(a.options.siteDir + " is not a site directory (no master.db)"));

    // A TLS context is created unless --no-encryption is given, and it is created even when no
    // certificate and key were passed.
    if (!a.noEncryption) {
        a.options.tls = tds::TlsContext::create(a.certFile, a.keyFile, &error);
        if (!a.options.tls) {
            std::fprintf(stderr, "acsqld: %s\n", qPrintable(error));
            return 1;
        }
    }
    tds::Server server(a.options);
    if (!server.listen(&error)) {
        std::fprintf(stderr, "acsqld: %s\n", qPrintable(error));
        return 1;
    }
    // Detaching happens after listen, so the parent can report the port that was actually bound.
    if (a.detach) {
        if (!detach(a, server.port()))
            return 1;
    } else {
        // Without --detach the pid file holds this process's own pid, and a failure to write it is
        // ignored.
        if (!a.pidFile.isEmpty())
            writePidFile(a.pidFile, ::getpid());
        std::printf("PORT %u\n", server.port());
        std::fflush(stdout);
    }
    stopFd = server.stopFd();
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // run blocks until the server stops; after it returns, the pid file is removed.
    server.run();
    if (!a.pidFile.isEmpty())
        QFile::remove(a.pidFile);
    return 0;
}
