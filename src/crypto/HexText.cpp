/*
 * Converts bytes to upper-case hexadecimal text and reads such text back, turning bad characters
 * and odd lengths into byte values instead of failing.
 */
#include "HexText.h"

namespace crypto {

namespace {

int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString toHexText(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

QByteArray fromHexText(const QString& text) {
    QByteArray bytes;
    bytes.reserve((text.size() + 1) / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (qsizetype j = i; j < i + 2 && j < text.size(); ++j) {
            const int d = digitValue(text[j]);
            if (d < 0)
                break;
            value = value * 16 + d;
        }
        // Each pass appends one byte even when its pair is invalid: "1G" gives 1, "G1" gives 0,
        // and a lone final "F" gives 15.
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

} // namespace crypto
