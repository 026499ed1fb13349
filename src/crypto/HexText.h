#pragma once
// The hexadecimal form of enciphered messages.
#include <QByteArray>
#include <QString>

namespace crypto {

// Every byte as two upper-case digits, most significant first, no separators.
QString toHexText(const QByteArray& bytes);

// Two characters at a time from the first, each pair read as a hexadecimal number in
// either case; the reading of a pair stops at its first non-digit (so a pair that starts
// with one gives 0) and a final odd character is read alone. Never fails.
QByteArray fromHexText(const QString& text);

} // namespace crypto
