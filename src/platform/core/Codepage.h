#pragma once
// Windows-1252, the single-byte code page in which the ciphers and other byte/text
// conversions see text. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stand for the C1 characters of the same value, as on the original
// platform, so every byte has exactly one character and bytes -> text -> bytes is lossless.
#include <QByteArray>
#include <QString>
#include <optional>

namespace codepage {

// One character per byte.
QString fromWindows1252(const QByteArray& bytes);

// One byte per UTF-16 unit; a unit with no Windows-1252 byte becomes '?', the way the
// system conversion replaces it.
QByteArray toWindows1252(const QString& text);

// As toWindows1252, but refuses text that would not survive: nullopt when any unit has
// no Windows-1252 byte.
std::optional<QByteArray> toWindows1252Strict(const QString& text);

// Index of the first UTF-16 unit that has no Windows-1252 byte, or -1.
qsizetype firstUnmappable(const QString& text);

} // namespace codepage
