#pragma once
// TLS for TDS: the handshake travels inside PRELOGIN messages, then records go
// straight over the socket (for the login packet only, or for everything).
#include "Login.h"
#include "MessageStream.h"
#include <memory>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace tds {

// The server's certificate and key, shared by every connection.
class TlsContext {
public:
    // From PEM files, or (both empty) a self-signed certificate made now; nullptr with the reason.
    static std::shared_ptr<TlsContext> create(const QString& certFile, const QString& keyFile, QString* error);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    SSL_CTX* get() const { return ctx_; }

private:
    explicit TlsContext(SSL_CTX* ctx) : ctx_(ctx) {}
    SSL_CTX* ctx_;
};

// What PRELOGIN agreed on.
enum class TlsUse { None, LoginOnly, Everything, Refuse };

// The server's ENCRYPTION answer to the client's, and what follows from it.
// available: the server has a certificate; forced: --force-encryption.
struct Negotiation {
    Encryption answer;
    TlsUse use;
};
Negotiation negotiate(Encryption client, bool available, bool forced);

// A TLS session over another channel, with memory BIOs so that the handshake
// can be carried in PRELOGIN messages.
class TlsChannel : public ByteChannel {
public:
    TlsChannel(SSL_CTX* ctx, ByteChannel& raw);
    ~TlsChannel() override;
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // The server's side of the handshake; plain reads and writes the PRELOGIN messages.
    bool handshake(MessageStream& plain, int timeoutMs);

    qsizetype readSome(char* p, qsizetype n, int timeoutMs) override;
    bool writeAll(const char* p, qsizetype n) override;
    bool hasBuffered() const override;

private:
    QByteArray takeOutput();
    bool flushOutput();

    ByteChannel& raw_;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;  // owned by ssl_
    BIO* out_ = nullptr; // owned by ssl_
};

} // namespace tds
