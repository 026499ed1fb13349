/*
 * Wraps OpenSSL for TDS: TlsContext builds one server SSL_CTX pinned to TLS 1.2, without tickets
 * or renegotiation, from PEM files or from a self-signed P-256 certificate made on the spot.
 * negotiate maps the client's PRELOGIN ENCRYPTION value and the server's settings to an answer and
 * to how much of the connection is encrypted. TlsChannel drives an SSL object through two memory
 * BIOs: during handshake() the PRELOGIN payloads are fed in and OpenSSL's output goes back in
 * PRELOGIN messages; afterwards readSome and writeAll move records over the raw channel. handshake
 * must succeed before the channel is read or written.
 */
#include "Tls.h"
#include <QDateTime>
#include <QFile>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tds {

namespace {

// The largest PRELOGIN message the handshake will read, 64 KiB.
constexpr qsizetype kMaxHandshakeMessage = 64 * 1024;

// Reports the earliest queued OpenSSL error; with none queued the text after the colon is empty.
QString sslError(const char* what) {
    const unsigned long e = ERR_get_error();
    char buf[256] = {};
    if (e)
        ERR_error_string_n(e, buf, sizeof buf);
    return QString("%1: %2").arg(QLatin1String(what), QString::fromLatin1(buf));
}

// A P-256 key and a certificate for CN=acsqld signed by it, valid for a year.
bool selfSigned(SSL_CTX* ctx, QString* error) {
    // Both objects are freed at the end on every path; the context keeps its own references to
    // those it accepted.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        // The serial number is the current time in seconds, so certificates made in different
        // seconds get different serials.
        ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(QDateTime::currentSecsSinceEpoch()));
        X509_set_version(cert, 2);
        // Valid from an hour before now, so a client clock up to an hour behind still accepts it.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 365L * 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("acsqld"), -1, -1,
                                   0);
        // Issuer and subject are the same name, which makes the certificate self-signed.
        X509_set_issuer_name(cert, name);
        ok = X509_sign(cert, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(ctx, cert) == 1 &&
             SSL_CTX_use_PrivateKey(ctx, key) == 1;
    }
    if (!ok)
        *error = sslError("cannot make a self-signed certificate");
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

// The shared_ptr owns the context right after SSL_CTX_new, so every later failure frees it. Giving
// only one of the two file names skips the self-signed path and fails when the empty name cannot
// be loaded.
std::shared_ptr<TlsContext> TlsContext::create(const QString& certFile, const QString& keyFile, QString* error) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        *error = sslError("cannot set up TLS");
        return nullptr;
    }
    std::shared_ptr<TlsContext> out(new TlsContext(ctx));
    // TLS 1.2 only, as SQL Server offers it inside PRELOGIN: with 1.3 the client's last
    // flight is not followed by a read, and FreeTDS then sends it outside PRELOGIN packets.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    // Records after the handshake go straight over the socket: a session ticket
    // sent then would reach a client still reading PRELOGIN packets.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    if (certFile.isEmpty() && keyFile.isEmpty())
        return selfSigned(ctx, error) ? out : nullptr;
    const QByteArray cert = QFile::encodeName(certFile), key = QFile::encodeName(keyFile);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        *error = sslError("cannot use the certificate or key");
        return nullptr;
    }
    return out;
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

// No certificate means no TLS. When forced, the answer is Required and a client that cannot
// encrypt is refused; otherwise Off encrypts only the login, On or Required encrypt everything,
// and NotSupported gets no TLS.
Negotiation negotiate(Encryption client, bool available, bool forced) {
    if (!available)
        return {Encryption::NotSupported, TlsUse::None};
    if (forced)
        return {Encryption::Required, client == Encryption::NotSupported ? TlsUse::Refuse : TlsUse::Everything};
    switch (client) {
    case Encryption::Off: return {Encryption::Off, TlsUse::LoginOnly};
    case Encryption::On:
    case Encryption::Required: return {Encryption::On, TlsUse::Everything};
    case Encryption::NotSupported: break;
    }
    return {Encryption::NotSupported, TlsUse::None};
}

// SSL_set_bio hands both BIOs to ssl_, which frees them with itself; the accept state makes this
// the server side.
TlsChannel::TlsChannel(SSL_CTX* ctx, ByteChannel& raw) : raw_(raw), ssl_(SSL_new(ctx)) {
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_accept_state(ssl_);
}

TlsChannel::~TlsChannel() { SSL_free(ssl_); }

// Drains everything OpenSSL has queued in the output BIO, 16 KiB at a time.
QByteArray TlsChannel::takeOutput() {
    QByteArray out;
    char buf[16384];
    for (int n; (n = BIO_read(out_, buf, sizeof buf)) > 0;)
        out.append(buf, n);
    return out;
}

bool TlsChannel::flushOutput() {
    const QByteArray out = takeOutput();
    return out.isEmpty() || raw_.writeAll(out.constData(), out.size());
}

// Up to 16 rounds, each reading one PRELOGIN message, feeding it to OpenSSL and sending back any
// bytes it produced. A read failure, another message type, any error but WANT_READ, or no
// completion within 16 rounds fails the handshake.
bool TlsChannel::handshake(MessageStream& plain, int timeoutMs) {
    for (int round = 0; round < 16; ++round) {
        Message m;
        if (plain.read(m, timeoutMs, timeoutMs, kMaxHandshakeMessage) != MessageStream::Status::Ok ||
            m.type != kPrelogin)
            return false;
        BIO_write(in_, m.payload.constData(), static_cast<int>(m.payload.size()));
        const int rc = SSL_do_handshake(ssl_);
        const QByteArray out = takeOutput();
        if (!out.isEmpty() && !plain.write(kPrelogin, out))
            return false;
        if (rc == 1)
            return BIO_ctrl_pending(in_) == 0; // nothing may follow the client's last flight yet
        if (SSL_get_error(ssl_, rc) != SSL_ERROR_WANT_READ)
            return false;
    }
    return false;
}

qsizetype TlsChannel::readSome(char* p, qsizetype n, int timeoutMs) {
    for (;;) {
        // The request is capped at 1 GiB to fit SSL_read's int length.
        const int got = SSL_read(ssl_, p, static_cast<int>(std::min<qsizetype>(n, 1 << 30)));
        if (got > 0)
            return got;
        // On WANT_READ the queued output is sent first, then more raw bytes are read and fed in;
        // any other error reads as end of stream.
        if (SSL_get_error(ssl_, got) != SSL_ERROR_WANT_READ || !flushOutput())
            return 0; // closed by the peer, or not TLS
        char buf[16384];
        const qsizetype raw = raw_.readSome(buf, sizeof buf, timeoutMs);
        // A timeout or close from the raw channel is passed back unchanged.
        if (raw <= 0)
            return raw;
        BIO_write(in_, buf, static_cast<int>(raw));
    }
}

// Sends at most 16 KiB of plain text per SSL_write, flushing the records after each one, so
// nothing is left in the output BIO when this returns true.
bool TlsChannel::writeAll(const char* p, qsizetype n) {
    while (n > 0) {
        const int put = SSL_write(ssl_, p, static_cast<int>(std::min<qsizetype>(n, 16384)));
        if (put <= 0)
            return false;
        p += put;
        n -= put;
        if (!flushOutput())
            return false;
    }
    return true;
}

// Counts decrypted bytes held by OpenSSL and raw bytes still in the input BIO, neither of which a
// wait on the socket would see.
bool TlsChannel::hasBuffered() const { return SSL_pending(ssl_) > 0 || BIO_ctrl_pending(in_) > 0; }

} // namespace tds
