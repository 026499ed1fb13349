#pragma once
// The byte level of TDS: packet headers, little-endian integers and the
// length-prefixed strings every message is built from.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace tds {

// Packet types (the first byte of every packet header).
enum PacketType : std::uint8_t {
    kSqlBatch = 0x01,
    kRpc = 0x03,
    kReply = 0x04,
    kAttention = 0x06,
    kBulkLoad = 0x07,
    kTransactionManager = 0x0E,
    kLogin7 = 0x10,
    kSspi = 0x11,
    kPrelogin = 0x12,
};

constexpr std::uint8_t kStatusEndOfMessage = 0x01;
constexpr std::uint8_t kStatusResetConnection = 0x08;
constexpr int kHeaderSize = 8;

struct PacketHeader {
    std::uint8_t type = 0;
    std::uint8_t status = 0;
    std::uint16_t length = 0; // header included, big-endian on the wire
    std::uint16_t spid = 0;
    std::uint8_t packetId = 0;

    static PacketHeader parse(const char* eightBytes);
    QByteArray encode() const;
};

// A message that does not parse: the connection that sent it is closed.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends little-endian values and TDS strings to a buffer.
class Writer {
public:
    Writer& u8(std::uint8_t v);
    Writer& u16(std::uint16_t v);
    Writer& u16be(std::uint16_t v);
    Writer& u32(std::uint32_t v);
    Writer& u64(std::uint64_t v);
    Writer& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Writer& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
    Writer& bytes(const QByteArray& b);
    Writer& ucs2(const QString& s);        // UTF-16LE, no length
    Writer& bVarchar(const QString& s);    // 1-byte length in characters
    Writer& usVarchar(const QString& s);   // 2-byte length in characters
    Writer& bVarbyte(const QByteArray& b); // 1-byte length in bytes

    // Writes the 2-byte length of everything appended after it, when the guard ends.
    class Length16 {
    public:
        explicit Length16(Writer& w);
        ~Length16();
        Length16(const Length16&) = delete;
        Length16& operator=(const Length16&) = delete;

    private:
        Writer& w_;
        qsizetype at_;
    };

    const QByteArray& data() const { return buf_; }
    QByteArray take() { return std::move(buf_); }
    qsizetype size() const { return buf_.size(); }

private:
    QByteArray buf_;
};

// Reads little-endian values and TDS strings; any read past the end raises ProtocolError.
class Reader {
public:
    explicit Reader(const QByteArray& data, qsizetype from = 0) : d_(data), pos_(from) {}

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint16_t u16be();
    std::uint32_t u32();
    std::uint64_t u64();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    QByteArray bytes(qsizetype n);
    QString ucs2(qsizetype chars);
    QString bVarchar() { return ucs2(u8()); }
    QString usVarchar() { return ucs2(u16()); }
    void skip(qsizetype n) { bytes(n); }

    qsizetype position() const { return pos_; }
    void seek(qsizetype p);
    qsizetype remaining() const { return d_.size() - pos_; }
    bool atEnd() const { return pos_ >= d_.size(); }

private:
    void need(qsizetype n) const;
    const QByteArray& d_;
    qsizetype pos_;
};

QString fromUcs2(const char* p, qsizetype bytes);
QByteArray toUcs2(const QString& s);

} // namespace tds
