#pragma once
// One client of the server, from PRELOGIN to its last request, on its own thread.
#include "Login.h"
#include "MessageStream.h"
#include "SessionHandler.h"
#include "Tls.h"
#include <QDeadlineTimer>
#include <atomic>
#include <memory>

namespace tds {

struct ServerOptions {
    QString siteDir;
    quint16 port = 0;
    QString serverName = "ACSQLD"; // the server name ERROR and INFO tokens carry
    int loginTimeoutMs = 30000;    // from connect to a completed login
    int stallTimeoutMs = 60000;    // a message once begun must keep coming
    qsizetype maxLoginMessage = 128 * 1024;
    qsizetype maxMessage = 256 * 1024 * 1024;
    int maxConnections = 64;
    std::shared_ptr<TlsContext> tls; // none: PRELOGIN answers that encryption is not supported
    bool forceEncryption = false;    // answer ENCRYPT_REQ and refuse clients without TLS
};

class ClientConnection {
public:
    ClientConnection(int fd, const ServerOptions& options);
    ~ClientConnection(); // closes the socket
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    void run();
    // From another thread: stop the running request and end the connection.
    void abort();

private:
    enum class Step { Continue, Close };

    bool login();
    Step prelogin(const Message& m);
    Step login7(const Message& m);
    void refuseLogin(const ado::Exception& e, const QString& user);
    Step request(const Message& m);
    // Runs work on a helper thread while this one watches the socket for ATTENTION.
    Step runWatched(const std::function<QByteArray()>& work);
    bool send(const QByteArray& tokens) { return stream_.write(kReply, tokens); }
    void useChannel(ByteChannel* channel);

    int fd_;
    int wakeFd_;
    const ServerOptions& options_;
    SocketChannel socket_;
    MessageStream stream_;
    std::unique_ptr<TlsChannel> tlsChannel_;
    ByteChannel* channel_ = &socket_; // where stream_ reads and writes now
    TlsUse tlsUse_ = TlsUse::None;
    std::unique_ptr<SessionHandler> handler_;
    std::atomic<bool> aborted_{false};
    bool sawPrelogin_ = false;
    QDeadlineTimer loginDeadline_; // PRELOGIN, TLS handshake and LOGIN7 all fit in it
};

} // namespace tds
