/*
 * Serves one TDS client on the calling thread. run() first drives login(), which accepts one
 * PRELOGIN, an optional TLS handshake and then LOGIN7, all under one deadline; it then reads
 * request messages until the client leaves or abort() is called. Each SQL batch, RPC or
 * transaction request runs in the SessionHandler on a helper thread through runWatched(), while
 * this thread polls the socket so that an ATTENTION or a dropped link can cancel the work.
 * MessageStream reads and writes through channel_, which moves between the plain socket and the
 * TLS channel as negotiation decides. Protocol and session errors end this connection only.
 */
#include "ClientConnection.h"
#include "Tokens.h"
#include "platform/ado/Error.h"
#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tds {

namespace {

constexpr std::uint32_t kTds74 = 0x74000004;
constexpr std::uint32_t kTds72 = 0x72090002;
constexpr std::uint32_t kServerVersion = 0x0F0007D0; // 15.0.2000

// The client's IP address, as the session registry lists it (net_address).
QString peerAddress(int fd) {
    // sockaddr_storage fits either address family, and len is in-out, so it must start at the full
    // size.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    // inet_ntop needs the bare address field, which sits at a different place in sockaddr_in6 and
    // in sockaddr_in.
    const void* where = addr.ss_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&addr)->sin_addr);
    // A failed conversion gives an empty string, as a failed getpeername does.
    return ::inet_ntop(addr.ss_family, where, text, sizeof text) ? QString::fromLatin1(text) : QString();
}

// The TDS version the server answers with: the client's, as far as 7.4.
std::uint32_t agreedVersion(std::uint32_t client) {
    // Listed from newest to oldest, so the first entry the client's version reaches is the highest
    // both sides speak. A client version between 0x730B0003 and kTds74 is answered with
    // 0x730B0003, and one below kTds72 gets 0, which login7 refuses.
    static const std::uint32_t known[] = {kTds74, 0x730B0003, 0x730A0003, kTds72};
    for (std::uint32_t v : known)
        if (client >= v)
            return v;
    return 0;
}

} // namespace

// wakeFd_ is -1 if eventfd fails. options_ is kept by reference, so the ServerOptions must outlive
// the connection.
ClientConnection::ClientConnection(int fd, const ServerOptions& options)
    : fd_(fd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), options_(options), socket_(fd), stream_(&socket_) {}

// The connection owns fd_ and closes it; it closes wakeFd_ only if eventfd succeeded.
ClientConnection::~ClientConnection() {
    ::close(fd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

// aborted_ is atomic for the caller's thread. shutdown wakes any read or poll blocked on the
// socket, so run() and runWatched() get to see the flag.
void ClientConnection::abort() {
    aborted_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

void ClientConnection::run() {
    // The guard's destructor runs on every exit from run(), exceptions included.
    struct HangUp {
        int fd;
        ~HangUp() { ::shutdown(fd, SHUT_RDWR); } // the client learns now, not when the server reaps this thread
    } hangUp{fd_};
    try {
        if (!login())
            return;
        // The flag is checked between requests. During a request, runWatched notices an abort
        // through the socket shutdown instead.
        while (!aborted_) {
            Message m;
            // A timeout of -1 lets an idle client wait with no limit between messages, but a
            // message once begun must finish within stallTimeoutMs.
            if (stream_.read(m, -1, options_.stallTimeoutMs, options_.maxMessage) != MessageStream::Status::Ok)
                return;
            if (request(m) == Step::Close)
                return;
        }
    } catch (const ProtocolError&) {
        // A malformed message ends this connection only.
    } catch (const ado::Exception&) {
    } catch (const std::bad_alloc&) {
    }
}

bool ClientConnection::login() {
    loginDeadline_ = QDeadlineTimer(options_.loginTimeoutMs);
    const QDeadlineTimer& deadline = loginDeadline_;
    while (!aborted_) {
        // The remaining time is clamped to at least 1 ms so that it stays a usable timeout; an
        // expired deadline is caught by hasExpired() just below.
        const int left = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
        Message m;
        // Each read is bounded by the remaining login time and by the stall limit, and capped at
        // maxLoginMessage bytes.
        if (deadline.hasExpired() || stream_.read(m, left, std::min(left, options_.stallTimeoutMs),
                                                  options_.maxLoginMessage) != MessageStream::Status::Ok)
            return false;
        Step step = Step::Close;
        // Only one PRELOGIN is accepted. A second one, or any other message type, leaves step as
        // Close and ends the login.
        if (m.type == kPrelogin && !sawPrelogin_)
            step = prelogin(m);
        else if (m.type == kLogin7 && (tlsUse_ == TlsUse::None || channel_ == tlsChannel_.get()))
            return login7(m) == Step::Continue;
        if (step == Step::Close)
            return false;
    }
    return false;
}

void ClientConnection::useChannel(ByteChannel* channel) {
    // channel_ and stream_ must move together, because runWatched asks channel_ for bytes the
    // stream has not read yet.
    channel_ = channel;
    stream_.setChannel(channel);
}

ClientConnection::Step ClientConnection::prelogin(const Message& m) {
    const Prelogin client = Prelogin::parse(m.payload);
    sawPrelogin_ = true;
    // A client that sends no encryption option is treated as one that does not support it.
    const Negotiation n = negotiate(client.hasEncryption ? client.encryption : Encryption::NotSupported,
                                    options_.tls != nullptr, options_.forceEncryption);
    Prelogin answer;
    answer.version = kServerVersion;
    answer.encryption = n.answer;
    // A client that insists on encryption the server cannot give gets the answer and hangs up itself.
    if (!stream_.write(kReply, answer.encode()) || n.use == TlsUse::Refuse)
        return Step::Close;
    tlsUse_ = n.use;
    if (n.use == TlsUse::None)
        return Step::Continue;
    tlsChannel_ = std::make_unique<TlsChannel>(options_.tls->get(), socket_);
    const int left = static_cast<int>(std::max<qint64>(1, loginDeadline_.remainingTime()));
    // The handshake gets what is left of the login budget, capped at the stall limit.
    if (!tlsChannel_->handshake(stream_, std::min(left, options_.stallTimeoutMs)))
        return Step::Close;
    // From here on, stream_ reads and writes through TLS.
    useChannel(tlsChannel_.get());
    return Step::Continue;
}

// Builds the refusal: the session's error, then the generic 18456 login-failed line unless the
// error is already 18456 or 18452, then a DONE with the error flag.
void ClientConnection::refuseLogin(const ado::Exception& e, const QString& user) {
    TokenWriter w;
    const QString loginFailed = "Login failed for user '" + user + "'.";
    if (e.number() == 4060) {
        w.message(kError, 4060, 1, severityOf(4060), e.description(), options_.serverName);
        w.message(kError, 18456, 1, severityOf(18456), loginFailed, options_.serverName);
    } else if (e.number() == 18456 || e.number() == 18452) {
        w.message(kError, e.number(), 1, severityOf(e.number()), e.description(), options_.serverName);
    } else {
        // An error with no positive number is reported as 50000, at severity 16 rather than
        // severityOf.
        w.message(kError, e.number() > 0 ? e.number() : 50000, 1, 16, e.description(), options_.serverName);
        w.message(kError, 18456, 1, severityOf(18456), loginFailed, options_.serverName);
    }
    w.done(kDone, kDoneError, kCmdNone, 0);
    // The result of the send is not checked, because every caller closes the connection after the
    // refusal.
    send(w.take());
}

ClientConnection::Step ClientConnection::login7(const Message& m) {
    // With LoginOnly, encryption covers only this LOGIN7, so the stream goes back to the plain
    // socket before any reply is written.
    if (tlsUse_ == TlsUse::LoginOnly)
        useChannel(&socket_); // only the login packet was encrypted
    const Login7 l = Login7::parse(m.payload);
    const std::uint32_t version = agreedVersion(l.tdsVersion);
    if (version == 0) {
        refuseLogin(ado::Exception(50000, "This server speaks TDS 7.2 and later only."), l.userName);
        return Step::Close;
    }
    // Integrated authentication is not served; it gets the error number 18452 and its message.
    if (l.integratedSecurity) {
        refuseLogin(ado::Exception(18452, "Login failed. The login is from an untrusted domain and cannot be used "
                                          "with Windows authentication."),
                    l.userName);
        return Step::Close;
    }
    ado::ConnectParams params;
    // Every session opens the embedded engine in siteDir.
    params.server = "embedded:" + options_.siteDir;
    params.database = l.database;
    params.user = l.userName;
    params.password = l.password;
    params.workstation = l.hostName;
    params.application = l.appName;
    params.clientAddress = peerAddress(fd_);
    try {
        // Any ado::Exception raised while the session opens becomes the refusal sent to the
        // client.
        handler_ = std::make_unique<SessionHandler>(ado::openSession(params), options_.serverName);
    } catch (const ado::Exception& e) {
        refuseLogin(e, l.userName);
        return Step::Close;
    }
    // A packet size of 0 means the default of 4096. Other values are held to 512..32767, so 65535
    // becomes 32767 and 100 becomes 512.
    const int packetSize = l.packetSize == 0 ? 4096 : std::clamp<int>(static_cast<int>(l.packetSize), 512, 32767);
    // The database is read back from the handler, not taken from the LOGIN7 request.
    const QString database = handler_->database();
    TokenWriter w;
    // The login reply is these ENVCHANGE and INFO tokens, then LOGINACK, then a final DONE.
    // "master" is given as the previous database.
    w.envChange(kEnvDatabase, database, "master");
    w.message(kInfo, 5701, 2, 0, "Changed database context to '" + database + "'.", options_.serverName);
    w.envChange(kEnvLanguage, "us_english", {});
    w.message(kInfo, 5703, 1, 0, "Changed language setting to us_english.", options_.serverName);
    w.envChangeBytes(kEnvCollation, defaultCollation(), {});
    // The program name SQL Server gives: clients read their SQL dialect from it (SQL_DBMS_NAME).
    w.loginAck(version, "Microsoft SQL Server", kServerVersion);
    w.envChange(kEnvPacketSize, QString::number(packetSize), QString::number(packetSize));
    w.done(kDone, kDoneFinal, kCmdNone, 0);
    if (!send(w.take()))
        return Step::Close;
    // The new packet size applies only after the login reply, which goes out at the old size.
    stream_.setPacketSize(packetSize);
    return Step::Continue;
}

ClientConnection::Step ClientConnection::request(const Message& m) {
    switch (m.type) {
    case kSqlBatch: {
        const SqlBatch batch = SqlBatch::parse(m.payload);
        // The lambdas capture by reference. That is sound because runWatched joins its worker
        // before it returns.
        return runWatched([&] { return handler_->batch(batch); });
    }
    case kRpc: {
        std::vector<RpcCall> calls;
        // An ado::Exception from parsing is answered with an error token and DONEPROC, and the
        // connection stays open. Anything else propagates up to run().
        try {
            calls = RpcCall::parse(m.payload);
        } catch (const ado::Exception& e) {
            TokenWriter w;
            w.message(kError, e.number(), 1, 16, e.description(), options_.serverName);
            w.done(kDoneProc, kDoneError, kCmdNone, 0);
            return send(w.take()) ? Step::Continue : Step::Close;
        }
        return runWatched([&] { return handler_->rpc(calls); });
    }
    case kTransactionManager: {
        const TmRequest tm = TmRequest::parse(m.payload);
        return runWatched([&] { return handler_->transaction(tm); });
    }
    case kAttention: {
        // The reply it meant to stop was already sent: confirm the attention all the same.
        TokenWriter w;
        w.done(kDone, kDoneAttention, kCmdNone, 0);
        return send(w.take()) ? Step::Continue : Step::Close;
    }
    default: return Step::Close; // a second login, bulk load or SSPI after login: not served
    }
}

// The loop ends only on the helper's wake signal. A message from the client or a broken socket
// meanwhile calls handler_->cancel(), so that the work stops early.
ClientConnection::Step ClientConnection::runWatched(const std::function<QByteArray()>& work) {
    // Clears any cancel left over from an earlier request before the new work starts.
    handler_->clearCancel();
    QByteArray reply;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            reply = work();
        } catch (...) {
            // The exception is carried back and rethrown on this thread after the join. An
            // exception escaping a std::thread would call std::terminate.
            failure = std::current_exception();
        }
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    });
    bool attention = false;
    bool lost = false;
    for (;;) {
        // After an ATTENTION or a lost link, POLLIN is no longer asked for on the socket.
        const bool watching = !lost && !attention;
        // Bytes the TLS layer already holds never wake poll: read them first.
        const bool buffered = watching && channel_->hasBuffered();
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fd_, static_cast<short>(watching ? POLLIN : 0), 0}};
        // With bytes already buffered, poll only checks and does not wait, so those bytes are
        // handled at once; otherwise it blocks until a descriptor is ready.
        const int rc = ::poll(fds, 2, buffered ? 0 : -1);
        if (rc < 0 && errno == EINTR)
            continue;
        // The helper's signal ends the loop even if the client has sent something too.
        if (fds[0].revents & POLLIN)
            break;
        if (buffered || (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            Message m;
            // The size limit of two headers admits an ATTENTION. A bigger message fails the read
            // and counts as a lost link.
            const auto s = stream_.read(m, options_.stallTimeoutMs, options_.stallTimeoutMs, kHeaderSize * 2);
            if (s == MessageStream::Status::Ok && m.type == kAttention)
                attention = true;
            else
                lost = true; // closed, or a request while one runs (no MARS here)
            // In either case the running work is asked to stop.
            handler_->cancel();
        }
    }
    worker.join();
    std::uint64_t drained;
    (void)!::read(wakeFd_, &drained, sizeof drained);
    if (failure)
        std::rethrow_exception(failure);
    // A killed session's connection is closed, as SQL Server closes it: the client
    // learns it as a broken link, not from an error message.
    if (lost || aborted_ || handler_->killed())
        return Step::Close;
    // After an ATTENTION, a DONE acknowledging it replaces whatever the cancelled work produced.
    if (attention) {
        TokenWriter w;
        w.done(kDone, kDoneAttention, kCmdNone, 0);
        reply = w.take();
    }
    return send(reply) ? Step::Continue : Step::Close;
}

} // namespace tds
