/*
 * Plugs BlowfishCipher into MessageCipher: the key bytes and each run of chained blocks pass
 * straight through to it, with "Blowfish" as the name in error texts.
 */
#include "clsCrypBlowfish.h"

namespace crypto {

clsCrypBlowfish::clsCrypBlowfish() : MessageCipher(QStringLiteral("Blowfish")) {}

void clsCrypBlowfish::applyKey(const QByteArray& keyBytes) { blowfish_.setKey(keyBytes); }

void clsCrypBlowfish::encryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) {
    blowfish_.encryptChain(data, blocks, chain);
}

void clsCrypBlowfish::decryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) {
    blowfish_.decryptChain(data, blocks, chain);
}

} // namespace crypto
