/*
 * Joins TDS packets into whole messages and splits messages back into packets over a ByteChannel.
 * MessageStream::read gets its bytes through readExact, which loops on the channel's readSome and
 * turns its -1 and 0 results into TimedOut and Closed. It validates each packet header before
 * allocating room for the body. MessageStream::write numbers packets from nextPacketId_, which
 * carries over from one message to the next, and hands them to the channel in large batches.
 * SocketChannel is the plain-socket channel: poll, recv and send, with EINTR retried.
 */
#include "MessageStream.h"
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tds {

namespace {

// Only these packet types may start or continue a message; any other type makes read report
// Invalid.
bool knownType(std::uint8_t t) {
    switch (t) {
    case kSqlBatch:
    case kRpc:
    case kAttention:
    case kBulkLoad:
    case kTransactionManager:
    case kLogin7:
    case kSspi:
    case kPrelogin: return true;
    default: return false;
    }
}

constexpr std::uint8_t kStatusIgnore = 0x02;

} // namespace

qsizetype SocketChannel::readSome(char* p, qsizetype n, int timeoutMs) {
    pollfd pfd{fd_, POLLIN, 0};
    for (;;) {
        const int rc = ::poll(&pfd, 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        // A poll timeout maps to -1 and a poll failure to 0, matching the ByteChannel contract.
        if (rc == 0)
            return -1;
        if (rc < 0)
            return 0;
        break;
    }
    for (;;) {
        const ssize_t got = ::recv(fd_, p, static_cast<size_t>(n), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // recv returning 0 for an orderly close and recv failing both yield 0.
        return got > 0 ? got : 0;
    }
}

bool SocketChannel::writeAll(const char* p, qsizetype n) {
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE; a partial send advances p and loops.
        const ssize_t put = ::send(fd_, p, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= put;
    }
    return true;
}

MessageStream::Status MessageStream::readExact(char* p, qsizetype n, int timeoutMs) {
    while (n > 0) {
        const qsizetype got = channel_->readSome(p, n, timeoutMs);
        if (got < 0)
            return Status::TimedOut;
        if (got == 0)
            return Status::Closed;
        p += got;
        n -= got;
    }
    return Status::Ok;
}

MessageStream::Status MessageStream::read(Message& out, int firstByteTimeoutMs, int stallTimeoutMs,
                                          qsizetype maxMessage) {
    out = Message{};
    bool first = true;
    for (;;) {
        char head[kHeaderSize];
        // Only the first byte of the first packet may wait firstByteTimeoutMs. Every later read,
        // including the first byte of a continuation packet, uses stallTimeoutMs.
        Status s = readExact(head, 1, first ? firstByteTimeoutMs : stallTimeoutMs);
        if (s != Status::Ok)
            return s;
        s = readExact(head + 1, kHeaderSize - 1, stallTimeoutMs);
        if (s != Status::Ok)
            return s == Status::TimedOut ? Status::TimedOut : Status::Closed;
        const PacketHeader h = PacketHeader::parse(head);
        if (h.length < kHeaderSize || h.length > kMaxPacket || !knownType(h.type))
            return Status::Invalid;
        if (!first && h.type != out.type)
            return Status::Invalid;
        const qsizetype body = h.length - kHeaderSize;
        // This check comes before the resize, so a header alone cannot make the buffer grow past
        // maxMessage.
        if (out.payload.size() + body > maxMessage)
            return Status::Invalid;
        if (first) {
            out.type = h.type;
            out.status = h.status;
        }
        const qsizetype at = out.payload.size();
        out.payload.resize(at + body);
        s = readExact(out.payload.data() + at, body, stallTimeoutMs);
        if (s != Status::Ok)
            return s == Status::TimedOut ? Status::TimedOut : Status::Closed;
        first = false;
        if (h.status & kStatusEndOfMessage) {
            // A message flagged to be ignored is discarded whole, and the wait for the next
            // message uses firstByteTimeoutMs again.
            if (h.status & kStatusIgnore) {
                // The client gave up on this message: read the next one.
                out = Message{};
                first = true;
                continue;
            }
            return Status::Ok;
        }
    }
}

bool MessageStream::write(std::uint8_t type, const QByteArray& payload) {
    const qsizetype step = packetSize_ - kHeaderSize;
    qsizetype at = 0;
    QByteArray out;
    // A do-while, so an empty payload still goes out as one header-only packet marked end of
    // message.
    do {
        const qsizetype n = std::min(step, payload.size() - at);
        PacketHeader h;
        h.type = type;
        h.status = at + n >= payload.size() ? kStatusEndOfMessage : 0;
        h.length = static_cast<std::uint16_t>(n + kHeaderSize);
        h.packetId = nextPacketId_++;
        out += h.encode();
        out.append(payload.constData() + at, n);
        at += n;
        // Packets accumulate and are flushed every 256 KiB, which bounds both the number of system
        // calls and the buffer size.
        if (out.size() >= 256 * 1024) {
            if (!channel_->writeAll(out.constData(), out.size()))
                return false;
            out.clear();
        }
    } while (at < payload.size());
    return out.isEmpty() || channel_->writeAll(out.constData(), out.size());
}

} // namespace tds
