/*
 * Converts between Windows-1252 bytes and UTF-16 text, one byte for each UTF-16 unit in both
 * directions, so both outputs keep the input length. Bytes 0x80 to 0x9F go through kHighControls,
 * and every other byte equals its code point. Encoding searches the same table and writes '?' for
 * a unit with no byte, while firstUnmappable and the strict variant report such a unit instead.
 */
#include "Codepage.h"
#include <array>

namespace codepage {

namespace {

// Characters of bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte of a UTF-16 unit, or nullopt.
std::optional<char> byteOf(char16_t unit) {
    // Outside 0x80 to 0x9F a unit is its own byte, as U+0041 gives 0x41 and U+00E9 gives 0xE9;
    // other units need the table's linear search.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

} // namespace

QString fromWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHighControls[b - 0x80]) : QChar(b);
    }
    return text;
}

QByteArray toWindows1252(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = byteOf(text[i].unicode()).value_or('?');
    return bytes;
}

std::optional<QByteArray> toWindows1252Strict(const QString& text) {
    // The text is scanned twice, once to reject it and once to encode it, so a text that is
    // accepted never holds a '?' replacement.
    if (firstUnmappable(text) >= 0)
        return std::nullopt;
    return toWindows1252(text);
}

qsizetype firstUnmappable(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!byteOf(text[i].unicode()))
            return i;
    }
    return -1;
}

} // namespace codepage
