/*
 * Implements the byte level of TDS. PacketHeader converts the 8-byte header, whose multi-byte
 * fields are big-endian. Writer appends little-endian values and length-prefixed UTF-16LE strings
 * to one growing QByteArray. Reader walks a QByteArray that it only references, so that array must
 * outlive the Reader; every read calls need first, which throws ProtocolError instead of reading
 * past the end.
 */
#include "Wire.h"
#include <QtEndian>

namespace tds {

// The caller must supply at least 8 bytes. Byte 7 is not read.
PacketHeader PacketHeader::parse(const char* p) {
    PacketHeader h;
    h.type = static_cast<std::uint8_t>(p[0]);
    h.status = static_cast<std::uint8_t>(p[1]);
    h.length = qFromBigEndian<std::uint16_t>(p + 2);
    h.spid = qFromBigEndian<std::uint16_t>(p + 4);
    h.packetId = static_cast<std::uint8_t>(p[6]);
    return h;
}

QByteArray PacketHeader::encode() const {
    Writer w;
    // length is not computed here; the caller sets it to the full packet size, header included.
    // The last byte is written as zero.
    w.u8(type).u8(status).u16be(length).u16be(spid).u8(packetId).u8(0);
    return w.take();
}

Writer& Writer::u8(std::uint8_t v) {
    buf_.append(static_cast<char>(v));
    return *this;
}

Writer& Writer::u16(std::uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    buf_.append(b, 2);
    return *this;
}

Writer& Writer::u16be(std::uint16_t v) {
    char b[2];
    qToBigEndian(v, b);
    buf_.append(b, 2);
    return *this;
}

Writer& Writer::u32(std::uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    buf_.append(b, 4);
    return *this;
}

Writer& Writer::u64(std::uint64_t v) {
    char b[8];
    qToLittleEndian(v, b);
    buf_.append(b, 8);
    return *this;
}

Writer& Writer::bytes(const QByteArray& b) {
    buf_.append(b);
    return *this;
}

Writer& Writer::ucs2(const QString& s) { return bytes(toUcs2(s)); }

Writer& Writer::bVarchar(const QString& s) {
    // The length byte counts UTF-16 units, so a 300-character string is sent as its first 255.
    const QString t = s.left(255);
    return u8(static_cast<std::uint8_t>(t.size())).ucs2(t);
}

Writer& Writer::usVarchar(const QString& s) {
    const QString t = s.left(65535);
    return u16(static_cast<std::uint16_t>(t.size())).ucs2(t);
}

Writer& Writer::bVarbyte(const QByteArray& b) { return u8(static_cast<std::uint8_t>(b.size())).bytes(b.left(255)); }

// Reserves two zero bytes and remembers their offset. If at_ is 10 and the buffer has grown to 30
// bytes when the guard ends, the destructor writes 30 - 10 - 2 = 18.
Writer::Length16::Length16(Writer& w) : w_(w), at_(w.size()) { w_.u16(0); }

Writer::Length16::~Length16() {
    const auto n = static_cast<std::uint16_t>(w_.buf_.size() - at_ - 2);
    qToLittleEndian(n, w_.buf_.data() + at_);
}

void Reader::need(qsizetype n) const {
    // A negative n is rejected as well as too few bytes. The throw happens before pos_ moves, so a
    // failed read leaves the position where it was.
    if (n < 0 || pos_ + n > d_.size())
        throw ProtocolError("message ends too early");
}

void Reader::seek(qsizetype p) {
    // Seeking to exactly the size is allowed and leaves atEnd() true.
    if (p < 0 || p > d_.size())
        throw ProtocolError("offset outside the message");
    pos_ = p;
}

std::uint8_t Reader::u8() {
    need(1);
    return static_cast<std::uint8_t>(d_[pos_++]);
}

std::uint16_t Reader::u16() {
    need(2);
    const auto v = qFromLittleEndian<std::uint16_t>(d_.constData() + pos_);
    pos_ += 2;
    return v;
}

std::uint16_t Reader::u16be() {
    need(2);
    const auto v = qFromBigEndian<std::uint16_t>(d_.constData() + pos_);
    pos_ += 2;
    return v;
}

std::uint32_t Reader::u32() {
    need(4);
    const auto v = qFromLittleEndian<std::uint32_t>(d_.constData() + pos_);
    pos_ += 4;
    return v;
}

std::uint64_t Reader::u64() {
    need(8);
    const auto v = qFromLittleEndian<std::uint64_t>(d_.constData() + pos_);
    pos_ += 8;
    return v;
}

QByteArray Reader::bytes(qsizetype n) {
    need(n);
    QByteArray b = d_.mid(pos_, n);
    pos_ += n;
    return b;
}

QString Reader::ucs2(qsizetype chars) {
    // chars counts UTF-16 units, so twice as many bytes are checked and consumed.
    need(chars * 2);
    QString s = fromUcs2(d_.constData() + pos_, chars * 2);
    pos_ += chars * 2;
    return s;
}

QString fromUcs2(const char* p, qsizetype bytes) {
    // An odd trailing byte is dropped, because only bytes / 2 units are read.
    QString s(bytes / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = QChar(qFromLittleEndian<char16_t>(p + 2 * i));
    return s;
}

QByteArray toUcs2(const QString& s) {
    QByteArray b(s.size() * 2, Qt::Uninitialized);
    // Units are copied as they are, so a surrogate pair goes out as two units.
    for (qsizetype i = 0; i < s.size(); ++i)
        qToLittleEndian<char16_t>(s[i].unicode(), b.data() + 2 * i);
    return b;
}

} // namespace tds
