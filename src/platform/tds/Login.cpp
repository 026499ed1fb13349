#include "Login.h"
#include <QtEndian>
#include <vector>

namespace tds {

namespace {

enum PreloginOption : std::uint8_t {
    kVersion = 0x00,
    kEncryption = 0x01,
    kInstance = 0x02,
    kThreadId = 0x03,
    kMars = 0x04,
    kTerminator = 0xFF,
};

// Size of LOGIN7's fixed part; a shorter payload is rejected before any field is read.
constexpr qsizetype kLogin7FixedSize = 94;

} // namespace

Prelogin Prelogin::parse(const QByteArray& payload) {
    Prelogin p;
    Reader r(payload);
    // The guard caps the table at 64 entries, so a table that never reaches the terminator stops
    // there and raises the error below.
    for (int guard = 0; guard < 64; ++guard) {
        const std::uint8_t token = r.u8();
        if (token == kTerminator)
            return p;
        const std::uint16_t offset = r.u16be();
        const std::uint16_t length = r.u16be();
        // Offsets count from the start of the payload, not from the table Reader, so each value is
        // read through its own Reader or pointer.
        if (offset + length > payload.size())
            throw ProtocolError("PRELOGIN option outside the message");
        Reader v(payload, offset);
        switch (token) {
        case kVersion:
            // Four version bytes are read big-endian, then a two-byte sub-build little-endian; a
            // shorter value leaves both at zero.
            if (length >= 6) {
                p.version = qFromBigEndian<std::uint32_t>(payload.constData() + offset);
                p.subBuild = qFromLittleEndian<std::uint16_t>(payload.constData() + offset + 4);
            }
            break;
        case kEncryption:
            if (length >= 1) {
                const std::uint8_t e = v.u8();
                if (e > 3)
                    throw ProtocolError("unknown PRELOGIN encryption value");
                p.encryption = static_cast<Encryption>(e);
                p.hasEncryption = true;
            }
            break;
        case kMars:
            if (length >= 1)
                p.mars = v.u8() != 0;
            break;
        default: break;
        }
    }
    throw ProtocolError("PRELOGIN without a terminator");
}

QByteArray Prelogin::encode() const {
    std::vector<std::pair<std::uint8_t, QByteArray>> options;
    Writer version;
    version.u8(static_cast<std::uint8_t>(this->version >> 24))
        .u8(static_cast<std::uint8_t>(this->version >> 16))
        .u8(static_cast<std::uint8_t>(this->version >> 8))
        .u8(static_cast<std::uint8_t>(this->version))
        .u16(subBuild);
    options.emplace_back(kVersion, version.take());
    options.emplace_back(kEncryption, QByteArray(1, static_cast<char>(encryption)));
    options.emplace_back(kInstance, QByteArray(1, '\0'));
    options.emplace_back(kThreadId, QByteArray());
    options.emplace_back(kMars, QByteArray(1, mars ? '\1' : '\0'));
    Writer head;
    QByteArray data;
    // Option values follow the table of 5-byte entries and its terminator byte. With five options
    // they start at 26: version at 26 (6 bytes), encryption at 32, instance at 33, and the empty
    // thread id and MARS both at 34.
    const auto start = static_cast<std::uint16_t>(options.size() * 5 + 1);
    for (const auto& [token, blob] : options) {
        head.u8(token)
            .u16be(static_cast<std::uint16_t>(start + data.size()))
            .u16be(static_cast<std::uint16_t>(blob.size()));
        data += blob;
    }
    head.u8(kTerminator);
    return head.take() + data;
}

Login7 Login7::parse(const QByteArray& payload) {
    if (payload.size() < kLogin7FixedSize)
        throw ProtocolError("LOGIN7 shorter than its fixed part");
    Reader r(payload);
    // The declared total must fit in what arrived, and the field bounds below are checked against
    // it rather than against the payload size.
    const std::uint32_t length = r.u32();
    if (length > static_cast<std::uint32_t>(payload.size()))
        throw ProtocolError("LOGIN7 length beyond the message");
    Login7 l;
    l.tdsVersion = r.u32();
    l.packetSize = r.u32();
    r.skip(4 + 4 + 4); // client program version, process id, connection id
    r.u8();            // option flags 1
    const std::uint8_t flags2 = r.u8();
    const std::uint8_t typeFlags = r.u8();
    r.u8();    // option flags 3
    r.skip(8); // time zone, LCID
    l.integratedSecurity = flags2 & 0x80;
    l.readOnlyIntent = typeFlags & 0x20;
    // Each variable field is an offset and a count of UCS-2 characters stored at position at. An
    // offset of 94 with 5 characters covers bytes 94 to 103, so length must be at least 104.
    auto field = [&](qsizetype at) {
        Reader f(payload, at);
        const std::uint16_t offset = f.u16();
        const std::uint16_t chars = f.u16();
        if (chars == 0)
            return QByteArray();
        if (offset < kLogin7FixedSize - 4 || offset + qsizetype(chars) * 2 > qsizetype(length))
            throw ProtocolError("LOGIN7 field outside the message");
        return payload.mid(offset, chars * 2);
    };
    auto text = [&](qsizetype at) {
        const QByteArray b = field(at);
        return fromUcs2(b.constData(), b.size());
    };
    l.hostName = text(36);
    l.userName = text(40);
    l.password = deobfuscatePassword(field(44));
    l.appName = text(48);
    l.serverName = text(52);
    l.library = text(60);
    l.language = text(64);
    l.database = text(68);
    return l;
}

QByteArray obfuscatePassword(const QString& password) {
    QByteArray b = toUcs2(password);
    for (char& c : b) {
        const auto u = static_cast<std::uint8_t>(c);
        c = static_cast<char>((((u << 4) & 0xF0) | (u >> 4)) ^ 0xA5);
    }
    return b;
}

QString deobfuscatePassword(const QByteArray& bytes) {
    QByteArray b = bytes;
    for (char& c : b) {
        const auto u = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ 0xA5);
        c = static_cast<char>(((u << 4) & 0xF0) | (u >> 4));
    }
    return fromUcs2(b.constData(), b.size());
}

} // namespace tds
