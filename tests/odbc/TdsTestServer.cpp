/*
 * Starts the python TDS script as a child process and learns its port from the first line it
 * prints. It also offers raw loopback sockets for failure cases: a port bound then released, a
 * listener that never accepts, and one whose thread accepts, reads once and closes. All three
 * share boundSocket, which asks the kernel for a free loopback port.
 */
#include "TdsTestServer.h"
#include <QStandardPaths>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace odbctest {

namespace {

// Binding to port 0 lets the kernel choose a port, and getsockname reads back which one. On
// failure it returns -1 and leaves *port unchanged.
int boundSocket(quint16* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

TdsTestServer::TdsTestServer() {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) {
        error_ = "python3 is not installed (scripts/install-deps installs it)";
        return;
    }
    // Only stderr is forwarded, which keeps stdout free for the port line read below.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(python, {TDS_TEST_SERVER, "--port", "0", "--lifetime", "300"});
    if (!process_.waitForStarted(10000)) {
        error_ = "the test server did not start: " + process_.errorString();
        return;
    }
    // This waits about 10 s at most (100 tries × 100 ms) for the first line.
    for (int i = 0; i < 100 && !process_.canReadLine(); ++i)
        process_.waitForReadyRead(100);
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    if (!line.startsWith("PORT ")) {
        error_ = "the test server did not report its port: " + line;
        return;
    }
    // "PORT 51234" gives mid(5) = "51234". On any earlier failure port_ stays 0, which is what
    // started() checks.
    port_ = static_cast<quint16>(line.mid(5).toUInt());
}

TdsTestServer::~TdsTestServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// The socket is closed without listening, so the port it got is left with nothing listening on it.
quint16 closedPort() {
    quint16 port = 0;
    const int fd = boundSocket(&port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

SilentListener::SilentListener() {
    fd_ = boundSocket(&port_);
    if (fd_ >= 0)
        ::listen(fd_, 4);
}

SilentListener::~SilentListener() {
    if (fd_ >= 0)
        ::close(fd_);
}

DroppingListener::DroppingListener() {
    fd_ = boundSocket(&port_);
    if (fd_ < 0)
        return;
    ::listen(fd_, 4);
    // The thread copies the descriptor. The destructor's shutdown makes the blocked accept fail,
    // which ends the loop.
    acceptor_ = std::thread([fd = fd_] {
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0)
                return; // the listening socket was shut down
            char packet[512];
            (void)::recv(client, packet, sizeof packet, 0); // the client's pre-login, then nothing more
            ::close(client);
        }
    });
}

// The order is shutdown, then join, then close, so the thread is unblocked and finished before its
// descriptor is released.
DroppingListener::~DroppingListener() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        ::close(fd_);
    }
}

} // namespace odbctest
