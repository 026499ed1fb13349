// Raw sockets against acsqld: whatever one client sends, only its own
// connection ends, and the server keeps serving everybody else.
#include "TdsTestSupport.h"
#include "platform/ado/Recordset.h"
#include "platform/tds/Login.h"
#include "platform/tds/Tokens.h"
#include "platform/tds/Wire.h"
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tds;

namespace {

// Drops the spaces and parses the rest as hex, so a case can be written as spaced bytes such as
// "12 01" and become two bytes.
QByteArray hex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }

// A TCP client that speaks TDS by hand.
class RawClient {
public:
    // A failed connect only leaves connected_ false; the tests check connected() before relying on
    // the socket.
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        // Every recv on this socket gives up after 20 seconds. A server that never answers then
        // makes reply() return empty and closedByServer() return false, instead of hanging the
        // test.
        timeval tv{20, 0}; // a bound on waiting, not a measured time
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // MSG_NOSIGNAL makes a send on a socket the server has closed return an error instead of
    // raising SIGPIPE in the test process. Success means every byte was accepted in a single call.
    bool sendRaw(const QByteArray& b) { return ::send(fd_, b.constData(), b.size(), MSG_NOSIGNAL) == b.size(); }
    bool sendMessage(std::uint8_t type, const QByteArray& payload) {
        PacketHeader h;
        h.type = type;
        h.status = kStatusEndOfMessage;
        // Sends the whole payload as one packet marked end-of-message. The header length counts
        // the header itself, and the uint16 field limits the payload to 65535 bytes minus the
        // header.
        h.length = static_cast<std::uint16_t>(payload.size() + kHeaderSize);
        h.packetId = 1;
        return sendRaw(h.encode() + payload);
    }
    // The next reply's payload; empty when the server closed the connection (or said nothing in time).
    QByteArray reply() {
        QByteArray out;
        for (;;) {
            char head[kHeaderSize];
            // Reads packet by packet and appends each body until one carries the end-of-message
            // status, so a reply split over several packets comes back as one payload.
            if (!readExact(head, kHeaderSize))
                return {};
            const PacketHeader h = PacketHeader::parse(head);
            QByteArray body(h.length - kHeaderSize, '\0');
            if (!readExact(body.data(), body.size()))
                return {};
            out += body;
            if (h.status & kStatusEndOfMessage)
                return out;
        }
    }
    // True once the server has closed its side.
    bool closedByServer() {
        char c;
        for (;;) {
            const ssize_t n = ::recv(fd_, &c, 1, 0);
            if (n == 0)
                return true;
            if (n < 0)
                return errno == ECONNRESET;
        }
    }
    // Runs PRELOGIN and then LOGIN7. The login succeeds when the reply holds any byte equal to the
    // LOGINACK token; the tokens are not parsed.
    bool login(const QString& password) {
        Prelogin p;
        p.version = 0x74000004;
        if (!sendMessage(kPrelogin, p.encode()) || reply().isEmpty())
            return false;
        return sendMessage(kLogin7, login7("sa", password)) && reply().contains(char(kLoginAck));
    }

    // Builds a LOGIN7 body: the fixed part, a table of offsets and lengths, then the strings
    // themselves.
    static QByteArray login7(const QString& user, const QString& password) {
        const QByteArray strings[] = {toUcs2("host"), toUcs2(user), obfuscatePassword(password),
                                      toUcs2("raw"),  QByteArray(), QByteArray(),
                                      toUcs2("raw"),  QByteArray(), QByteArray()};
        Writer w;
        // Each string's offset starts at 94 and grows by its byte size, while its length is given
        // in UCS-2 characters. For example, "host" is 8 bytes: offset 94, length 4, next offset
        // 102. Empty entries share the running offset with length 0.
        const int fixed = 94;
        qsizetype total = fixed;
        for (const QByteArray& s : strings)
            total += s.size();
        w.u32(static_cast<std::uint32_t>(total)).u32(0x74000004).u32(4096).u32(7).u32(1).u32(0);
        w.u8(0xE0).u8(0x03).u8(0).u8(0).u32(0).u32(0x0409);
        qsizetype at = fixed;
        for (const QByteArray& s : strings) {
            w.u16(static_cast<std::uint16_t>(at)).u16(static_cast<std::uint16_t>(s.size() / 2));
            at += s.size();
        }
        // The last entries point at the end of the strings with length 0, so they name no data.
        w.bytes(QByteArray(6, '\0')).u16(static_cast<std::uint16_t>(at)).u16(0); // client id, SSPI
        w.u16(static_cast<std::uint16_t>(at)).u16(0).u16(static_cast<std::uint16_t>(at)).u16(0).u32(0);
        for (const QByteArray& s : strings)
            w.bytes(s);
        return w.take();
    }

private:
    // Loops because recv may return fewer bytes than asked for. Returns false on close, error or
    // time-out, which makes reply() return empty.
    bool readExact(char* p, qsizetype n) {
        while (n > 0) {
            const ssize_t got = ::recv(fd_, p, static_cast<size_t>(n), 0);
            if (got <= 0)
                return false;
            p += got;
            n -= got;
        }
        return true;
    }
    int fd_;
    bool connected_ = false;
};

// Total length 22 = 4 + 18; the single header is 18 = 4 + 2 + 8 + 4 bytes. SQL batches and RPCs
// here start with this prefix.
QByteArray allHeaders() {
    Writer w;
    w.u32(22).u32(18).u16(2).u64(0).u32(1);
    return w.take();
}

QByteArray batch(const QString& sql) { return allHeaders() + toUcs2(sql); }

class HostileClient : public tdstest::ServerTest {
protected:
    // The well-behaved client, through FreeTDS, still served.
    void expectOthersServed() {
        // Checks both the existing FreeTDS connection and a brand-new raw login, so a crash or a
        // stuck accept loop would fail either check.
        EXPECT_EQ(good_->Execute("Select 1 As one")->Fields("one").Value().toInt(), 1);
        RawClient fresh(server_.port());
        EXPECT_TRUE(fresh.login(server_.site().saPassword()));
    }
    void SetUp() override {
        tdstest::ServerTest::SetUp();
        good_ = open();
    }
    ado::ConnectionPtr good_;
};

} // namespace

TEST_F(HostileClient, MalformedMessagesBeforeLoginCloseOnlyThatConnection) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"not TDS at all", QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n")},
        {"packet shorter than its header", hex("12 01 00 04 00 00 01 00")},
        {"packet longer than TDS allows", hex("12 01 FF FF 00 00 01 00")},
        {"PRELOGIN option outside the message", hex("12 01 00 0E 00 00 01 00 00 00 40 00 06 FF")},
        {"LOGIN7 shorter than its fixed part", hex("10 01 00 10 00 00 01 00 08 00 00 00 04 00 00 74")},
        {"SQL batch before any login", hex("01 01 00 0C 00 00 01 00 41 00 42 00")},
        {"second PRELOGIN", hex("12 01 00 09 00 00 01 00 FF 12 01 00 09 00 00 01 00 FF")},
    };
    // Each case gets a fresh connection. The send result is not checked, because only the server
    // hanging up matters.
    for (const Case& c : cases) {
        RawClient raw(server_.port());
        ASSERT_TRUE(raw.connected()) << c.what;
        raw.sendRaw(c.bytes);
        EXPECT_TRUE(raw.closedByServer()) << c.what;
    }
    expectOthersServed();
}

TEST_F(HostileClient, RefusedRawLoginGetsError18456AndTheConnectionEnds) {
    RawClient raw(server_.port());
    Prelogin p;
    ASSERT_TRUE(raw.sendMessage(kPrelogin, p.encode()));
    // Without encryption asked for, the server is expected to answer NotSupported and continue in
    // plain text.
    const Prelogin answer = Prelogin::parse(raw.reply());
    EXPECT_EQ(answer.encryption, Encryption::NotSupported);
    ASSERT_TRUE(raw.sendMessage(kLogin7, RawClient::login7("sa", "not the password")));
    const QByteArray reply = raw.reply();
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_EQ(static_cast<std::uint8_t>(reply[0]), kError);
    // Offset 3 skips the token byte and the two bytes after it, reaching the error number.
    EXPECT_EQ(Reader(reply, 3).i32(), 18456);
    EXPECT_FALSE(reply.contains(char(kLoginAck)));
    EXPECT_TRUE(raw.closedByServer());
    expectOthersServed();
}

TEST_F(HostileClient, MalformedRequestsAfterLoginCloseOnlyThatConnection) {
    struct Case {
        const char* what;
        std::uint8_t type;
        QByteArray payload;
    };
    const std::vector<Case> cases = {
        {"batch of an odd length", kSqlBatch, allHeaders() + QByteArray("abc")},
        {"ALL_HEADERS longer than the message", kSqlBatch, hex("FF 00 00 00 12 00 00 00")},
        {"RPC cut inside a parameter", kRpc, allHeaders() + hex("FF FF 0A 00 00 00 00 00 26 04 04 01")},
        {"RPC without a procedure", kRpc, allHeaders()},
        {"second LOGIN7", kLogin7, RawClient::login7("sa", "x")},
        {"bulk load", kBulkLoad, QByteArray(16, '\0')},
    };
    // Each case logs in first, so the malformed message reaches the post-login handling.
    for (const Case& c : cases) {
        RawClient raw(server_.port());
        ASSERT_TRUE(raw.login(server_.site().saPassword())) << c.what;
        ASSERT_TRUE(raw.sendMessage(c.type, c.payload)) << c.what;
        EXPECT_TRUE(raw.closedByServer()) << c.what;
    }
    expectOthersServed();
}

TEST_F(HostileClient, AnUnknownParameterTypeIsAnErrorNotADisconnect) {
    RawClient raw(server_.port());
    ASSERT_TRUE(raw.login(server_.site().saPassword()));
    // sp_executesql with a parameter of type 0x99, which TDS does not define.
    ASSERT_TRUE(raw.sendMessage(kRpc, allHeaders() + hex("FF FF 0A 00 00 00 00 00 99 00")));
    const QByteArray error = raw.reply();
    ASSERT_FALSE(error.isEmpty());
    EXPECT_EQ(static_cast<std::uint8_t>(error[0]), kError);
    EXPECT_EQ(Reader(error, 3).i32(), 8009);
    // The connection stays usable: a plain batch still returns a result set that opens with column
    // metadata.
    ASSERT_TRUE(raw.sendMessage(kSqlBatch, batch("select 1")));
    EXPECT_TRUE(raw.reply().startsWith(char(kColMetadata)));
}

TEST(HostileClientLimits, AClientThatNeverLogsInIsDropped) {
    tdstest::OdbcSettings settings;
    // A one-second login time-out keeps this test short. The fixture is not used, so the server
    // can get its own flags.
    testsupport::SqlServerProcess server({"--login-timeout", "1"});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    RawClient silent(server.port());
    ASSERT_TRUE(silent.connected());
    RawClient halfway(server.port());
    Prelogin p;
    ASSERT_TRUE(halfway.sendMessage(kPrelogin, p.encode()));
    EXPECT_FALSE(halfway.reply().isEmpty());
    // silent sent nothing and halfway stopped after PRELOGIN; each is expected to be closed once
    // the login time-out passes, well within the 20-second receive bound.
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_TRUE(halfway.closedByServer());
    RawClient late(server.port());
    // Dropping idle clients must not stop new ones from logging in.
    EXPECT_TRUE(late.login(server.site().saPassword()));
}

TEST_F(HostileClient, ABrokenTlsHandshakeClosesOnlyThatConnection) {
    const std::vector<std::pair<const char*, std::pair<std::uint8_t, QByteArray>>> cases = {
        {"garbage instead of a ClientHello", {kPrelogin, QByteArray("not a TLS record at all")}},
        {"a plain LOGIN7 after asking for TLS", {kLogin7, RawClient::login7("sa", "x")}},
    };
    for (const auto& [what, message] : cases) {
        RawClient raw(server_.port());
        Prelogin p;
        p.encryption = Encryption::On;
        ASSERT_TRUE(raw.sendMessage(kPrelogin, p.encode())) << what;
        // The server agrees to encryption, so the next message has to be a TLS handshake, and
        // neither case is one.
        EXPECT_EQ(Prelogin::parse(raw.reply()).encryption, Encryption::On) << what;
        ASSERT_TRUE(raw.sendMessage(message.first, message.second)) << what;
        EXPECT_TRUE(raw.closedByServer()) << what;
    }
    expectOthersServed();
}

TEST(HostileClientLimits, ClientsBeyondTheLimitAreTurnedAway) {
    tdstest::OdbcSettings settings;
    testsupport::SqlServerProcess server({"--max-connections", "2"});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    auto first = std::make_unique<RawClient>(server.port());
    RawClient second(server.port());
    ASSERT_TRUE(first->login(server.site().saPassword()));
    ASSERT_TRUE(second.login(server.site().saPassword()));
    RawClient third(server.port());
    // With two clients logged in, a third connection is closed at once.
    EXPECT_TRUE(third.closedByServer());
    first.reset(); // a place comes free once its client leaves
    bool served = false;
    // Retries for up to 100 × 50 ms = 5 seconds, because the freed place appears only after the
    // server has seen first's socket close.
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        RawClient again(server.port());
        served = again.login(server.site().saPassword());
        if (!served)
            ::usleep(50000); // the server notices the departure on its own thread
    }
    EXPECT_TRUE(served);
    // The surviving client was not disturbed by the refusal or by the retries.
    ASSERT_TRUE(second.sendMessage(kSqlBatch, batch("select 1")));
    EXPECT_TRUE(second.reply().startsWith(char(kColMetadata)));
}

TEST(AcsqldProcess, DetachesWritesItsPidAndStopsCleanlyOnSigterm) {
    testsupport::TempSite site;
    QTemporaryDir dir;
    const QString pidFile = dir.filePath("acsqld.pid");
    QProcess launcher;
    // --port 0 lets the server pick a port and report it on stdout as "PORT n". The launcher exits
    // once the server has detached.
    launcher.start(testsupport::SqlServerProcess::programPath(),
                   {"--site", site.dir(), "--port", "0", "--detach", "--pid-file", pidFile});
    ASSERT_TRUE(launcher.waitForFinished(30000));
    ASSERT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(launcher.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(out.startsWith("PORT ")) << out.toStdString();
    // mid(5) skips the five characters of "PORT ".
    const int port = out.mid(5).toInt();
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t server = static_cast<pid_t>(pid.readAll().trimmed().toLongLong());
    ASSERT_GT(server, 0);
    // Should a check fail first, the detached server is still stopped.
    struct StopOnExit {
        pid_t pid;
        ~StopOnExit() {
            if (pid > 0)
                ::kill(pid, SIGTERM);
        }
    } guard{server};

    RawClient client(port);
    ASSERT_TRUE(client.login(site.saPassword()));
    ASSERT_EQ(::kill(server, SIGTERM), 0);
    // Blocks until the server hangs up, within the 20-second receive bound.
    EXPECT_TRUE(client.closedByServer()); // the server hangs up on its clients as it stops
    bool gone = false;
    // Polls up to 200 × 50 ms = 10 seconds for the server to remove its pid file as it stops.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = !QFile::exists(pidFile);
        if (!gone)
            ::usleep(50000);
    }
    EXPECT_TRUE(gone) << "the pid file outlived the server";
    // Disarms the guard once the server is known to be gone, so no signal is sent to a pid that
    // may since have been reused.
    if (gone)
        guard.pid = 0;
    RawClient late(port);
    // No one listens on the port any more, so connect fails.
    EXPECT_FALSE(late.connected());
}
