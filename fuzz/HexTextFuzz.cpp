// Hexadecimal text: reading never fails or overruns, reads one byte per pair,
// and reading back what was written gives the bytes again.
#include "FuzzText.h"
#include "crypto/HexText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::textOf(data, size);
    const QByteArray read = crypto::fromHexText(text);
    fuzz::require(read.size() == (text.size() + 1) / 2, "one byte per pair of characters");

    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString written = crypto::toHexText(bytes);
    fuzz::require(written.size() == bytes.size() * 2, "two digits per byte");
    fuzz::require(crypto::fromHexText(written) == bytes, "written text reads back");
    fuzz::require(crypto::fromHexText(written.toLower()) == bytes, "either case reads back");
    return 0;
}
