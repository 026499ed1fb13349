// The base64 data of a template text, reached past the outer checks: the input
// is the data field, with the declared length and checksum made to fit what a
// lenient decoder reads from it, so only the data itself can be refused.
#include "FuzzText.h"
#include "platform/nbio/TemplateText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray field = fuzz::bytesOf(data, size);
    const QByteArray lenient = QByteArray::fromBase64(field, QByteArray::Base64UrlEncoding);
    const QString text = QStringLiteral("FPT:1:%1:%2:%3")
                             .arg(lenient.size())
                             .arg(QString::fromLatin1(field))
                             .arg(nbio::crc32(lenient), 8, 16, QChar(u'0'));
    const nbio::DecodedTemplate d = nbio::decodeTemplateText(text);
    if (d.error != 0)
        return 0;
    // Accepted data is canonical up to its last character's unused bits: re-encoding
    // the same bytes must give a text of the same length.
    const QByteArray canonical = lenient.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    fuzz::require(canonical.size() == field.size(), "accepted data has no characters beyond its bytes");
    return 0;
}
