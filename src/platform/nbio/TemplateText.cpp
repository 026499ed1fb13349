/*
 * Converts templates between three forms: the Template structure, the binary form from encodeFir,
 * and the stored text "FPT:version:length:data:crc", where data is the binary form in unpadded
 * base64url, length its byte count and crc its CRC-32 in eight upper-case hex digits. Decoding
 * refuses at the first problem with an error code and text, checking the text's fields before
 * decoding the base64, then the length and checksum, and only then the binary structure in
 * decodeFir.
 */
#include "TemplateText.h"
#include "Errors.h"
#include <QStringList>

namespace nbio {

namespace {

constexpr QLatin1StringView kPrefix("FPT");

// A refusal carries an empty template alongside the code.
DecodedTemplate refused(int code, const QString& text) {
    DecodedTemplate d;
    d.error = code;
    d.errorText = text;
    return d;
}

// At most nine digits, so the later toInt and toLongLong cannot overflow; signs and blanks are
// refused.
bool allDigits(const QString& s) {
    if (s.isEmpty() || s.size() > 9)
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

bool isBase64UrlChar(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

} // namespace

quint32 crc32(const QByteArray& data) {
    // Built once, on first call; a function-local static makes that initialisation thread-safe.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // A reflected table CRC with an all-ones start and a final inversion; the CRC of empty data is
    // 0.
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data)
        crc = table[(crc ^ static_cast<quint8>(ch)) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray encodeFir(const Template& t) {
    QByteArray out;
    // Layout: one count byte, then per finger an ID byte and, per sample, a two-byte little-endian
    // length followed by that many bytes.
    out.append(static_cast<char>(t.fingers.size() & 0xFF));
    for (const FingerTemplate& f : t.fingers) {
        out.append(static_cast<char>(f.fingerId & 0xFF));
        for (const QByteArray& s : f.samples) {
            const auto n = static_cast<quint16>(s.size());
            out.append(static_cast<char>(n & 0xFF));
            out.append(static_cast<char>(n >> 8));
            // left(n) keeps the bytes written equal to the length written, so each header matches
            // its data.
            out.append(s.left(n));
        }
    }
    return out;
}

DecodedTemplate decodeFir(const QByteArray& fir) {
    const auto* p = reinterpret_cast<const quint8*>(fir.constData());
    const qsizetype size = fir.size();
    if (size == 0)
        return refused(err::Truncated, "The template data is empty.");
    // Reading p[0] is in bounds because size 0 was refused above.
    const int count = p[0];
    if (count == 0)
        return refused(err::InvalidFormat, "The template holds no fingers.");
    if (count > kMaxFingers)
        return refused(err::TooManyFingers,
                       QString("The template holds %1 fingers; at most %2 are allowed.").arg(count).arg(kMaxFingers));

    DecodedTemplate d;
    qsizetype pos = 1;
    for (int i = 0; i < count; ++i) {
        // Every read is checked against size before it happens, so pos never passes size.
        if (pos >= size)
            return refused(err::Truncated, "The template data ends before its last finger.");
        FingerTemplate f;
        f.fingerId = p[pos++];
        if (f.fingerId < 1 || f.fingerId > kMaxFingers)
            return refused(err::InvalidFormat, QString("Finger ID %1 is out of range (1 to 10).").arg(f.fingerId));
        // Duplicate finger IDs are refused, so FPData's lookups by ID find a single finger.
        for (const FingerTemplate& seen : d.value.fingers)
            if (seen.fingerId == f.fingerId)
                return refused(err::InvalidFormat, QString("Finger ID %1 appears twice.").arg(f.fingerId));
        for (int s = 0; s < kSamplesPerFinger; ++s) {
            if (pos + 2 > size)
                return refused(err::Truncated, "The template data ends inside a sample header.");
            // Little-endian: bytes 0x2C 0x01 give 44 + 256 = 300.
            const int length = p[pos] | (p[pos + 1] << 8);
            pos += 2;
            if (length == 0)
                return refused(err::InvalidFormat,
                               QString("Sample %1 of finger %2 is empty.").arg(s + 1).arg(f.fingerId));
            if (length > kMaxSampleSize)
                return refused(err::SampleTooLarge, QString("Sample %1 of finger %2 has %3 bytes; at most %4 are "
                                                            "allowed.")
                                                        .arg(s + 1)
                                                        .arg(f.fingerId)
                                                        .arg(length)
                                                        .arg(kMaxSampleSize));
            if (pos + length > size)
                return refused(err::Truncated, "The template data ends inside a sample.");
            f.samples[static_cast<std::size_t>(s)] = fir.mid(pos, length);
            pos += length;
        }
        d.value.fingers.push_back(std::move(f));
    }
    // Trailing bytes are refused, so each accepted template has exactly one binary form.
    if (pos != size)
        return refused(err::InvalidFormat, "The template data goes on after its last finger.");
    return d;
}

QString encodeTemplateText(const Template& t, int version) {
    const QByteArray fir = encodeFir(t);
    const QString data =
        QString::fromLatin1(fir.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // For example, a CRC of 0x1A2B becomes "00001A2B".
    const QString crc = QString("%1").arg(crc32(fir), 8, 16, QChar(u'0')).toUpper();
    return QString("%1:%2:%3:%4:%5").arg(kPrefix).arg(version).arg(fir.size()).arg(data, crc);
}

DecodedTemplate decodeTemplateText(const QString& text) {
    // Surrounding white space, including line ends, is ignored.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return refused(err::EmptyTemplate, "The template text is empty.");
    const QStringList parts = trimmed.split(u':');
    // split always yields at least one part, so parts[0] exists; "FPT" alone or "FPT:" is reported
    // as truncated below.
    if (parts[0] != kPrefix)
        return refused(err::InvalidFormat, "The text is not a fingerprint template.");
    if (parts.size() < 2 || (parts.size() == 2 && parts[1].isEmpty()))
        return refused(err::Truncated, "The template text is truncated.");
    if (!allDigits(parts[1]))
        return refused(err::InvalidFormat, "The template version is not a number.");
    // The version is checked before the part count, so a text of another version is reported as
    // unsupported whatever its shape.
    if (parts[1].toInt() != kTemplateVersion)
        return refused(err::UnsupportedVersion, QString("Template version %1 is not supported.").arg(parts[1]));
    if (parts.size() < 5)
        return refused(err::Truncated, "The template text is truncated.");
    if (parts.size() > 5)
        return refused(err::InvalidFormat, "The template text has more parts than its version allows.");
    if (!allDigits(parts[2]))
        return refused(err::InvalidFormat, "The template length is not a number.");
    for (QChar c : parts[3])
        if (!isBase64UrlChar(c))
            return refused(err::InvalidFormat, "The template data holds a character outside its alphabet.");
    // 4n+1 characters: the last one carries less than a byte, and a decoder would drop it unseen
    if (parts[3].size() % 4 == 1)
        return refused(err::InvalidFormat, "The template data has a length that no base64 text can have.");
    const QString& crcText = parts[4];
    for (QChar c : crcText)
        if (!isHexDigit(c))
            return refused(err::InvalidFormat, "The template checksum is not hexadecimal.");
    // Hex characters are checked before the length, and either case is accepted; "1a2b3c4d" and
    // "1A2B3C4D" give the same checksum.
    if (crcText.size() < 8)
        return refused(err::Truncated, "The template text is truncated.");
    if (crcText.size() > 8)
        return refused(err::InvalidFormat, "The template checksum is too long.");

    // AbortOnBase64DecodingErrors makes undecodable input fail the result instead of being
    // skipped.
    const auto decoded = QByteArray::fromBase64Encoding(parts[3].toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refused(err::InvalidFormat, "The template data is not valid base64.");
    const QByteArray& fir = decoded.decoded;
    // The declared length is a decimal count of decoded bytes; "12" with 13 decoded bytes is
    // refused as too long.
    const qsizetype declared = parts[2].toLongLong();
    if (fir.size() < declared)
        return refused(err::Truncated, "The template data is shorter than its declared length.");
    if (fir.size() > declared)
        return refused(err::InvalidFormat, "The template data is longer than its declared length.");
    // The checksum covers the decoded bytes, not the base64 text.
    if (crc32(fir) != crcText.toUInt(nullptr, 16))
        return refused(err::ChecksumMismatch, "The template checksum does not match its data.");
    return decodeFir(fir);
}

} // namespace nbio
