#pragma once
// The scripted TDS server (tds_test_server.py) on a free port of 127.0.0.1,
// plus a port that refuses connections and one that accepts and never answers.
#include <QProcess>
#include <QString>
#include <thread>

namespace odbctest {

class TdsTestServer {
public:
    TdsTestServer();  // starts the server; started() says whether it came up
    ~TdsTestServer(); // stops it
    bool started() const { return port_ != 0; }
    QString startError() const { return error_; }
    QString serverName() const { return "127.0.0.1," + QString::number(port_); }

private:
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};

// A port nothing listens on (bound, then released).
quint16 closedPort();

// Listens without ever accepting: the kernel completes the handshake, the server stays silent.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    QString serverName() const { return "127.0.0.1," + QString::number(port_); }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// Accepts every connection and closes it at once, as a server that refuses a client's encryption does.
class DroppingListener {
public:
    DroppingListener();
    ~DroppingListener();
    QString serverName() const { return "127.0.0.1," + QString::number(port_); }

private:
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread acceptor_;
};

} // namespace odbctest
