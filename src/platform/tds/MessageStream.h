#pragma once
// Whole TDS messages over one socket: packets joined on reading (with limits
// against hostile clients) and split to the negotiated packet size on writing.
#include "Wire.h"
#include <QByteArray>
#include <functional>

namespace tds {

struct Message {
    std::uint8_t type = 0;
    std::uint8_t status = 0; // of the first packet (reset-connection flags)
    QByteArray payload;
};

// Where the bytes go: the socket itself, or a TLS layer over it.
class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    // Reads up to n bytes, waiting at most timeoutMs (-1 = no limit): >0 bytes read,
    // 0 = the peer closed or failed, -1 = timed out.
    virtual qsizetype readSome(char* p, qsizetype n, int timeoutMs) = 0;
    virtual bool writeAll(const char* p, qsizetype n) = 0;
    // True when readSome would not block (data buffered in this layer).
    virtual bool hasBuffered() const { return false; }
};

// A plain TCP socket.
class SocketChannel : public ByteChannel {
public:
    explicit SocketChannel(int fd) : fd_(fd) {}
    qsizetype readSome(char* p, qsizetype n, int timeoutMs) override;
    bool writeAll(const char* p, qsizetype n) override;

private:
    int fd_;
};

class MessageStream {
public:
    enum class Status { Ok, Closed, TimedOut, Invalid };

    explicit MessageStream(ByteChannel* channel) : channel_(channel) {}
    void setChannel(ByteChannel* channel) { channel_ = channel; }

    // Reads one message. firstByteTimeoutMs bounds the wait for it to begin (-1 =
    // none); once begun, every further read must come within stallTimeoutMs.
    Status read(Message& out, int firstByteTimeoutMs, int stallTimeoutMs, qsizetype maxMessage);
    bool write(std::uint8_t type, const QByteArray& payload);

    void setPacketSize(int size) { packetSize_ = size; }
    int packetSize() const { return packetSize_; }
    // The largest packet a client may send (TDS's maximum packet size).
    static constexpr int kMaxPacket = 32767;

private:
    Status readExact(char* p, qsizetype n, int timeoutMs);

    ByteChannel* channel_;
    int packetSize_ = 4096;
    std::uint8_t nextPacketId_ = 1;
};

} // namespace tds
