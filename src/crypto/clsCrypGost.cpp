/*
 * Plugs GostCipher into MessageCipher, forwarding the key bytes and each run of chained blocks to
 * it, with "Gost" as the name in error texts.
 */
#include "clsCrypGost.h"

namespace crypto {

clsCrypGost::clsCrypGost() : MessageCipher(QStringLiteral("Gost")) {}

void clsCrypGost::applyKey(const QByteArray& keyBytes) { gost_.setKey(keyBytes); }

void clsCrypGost::encryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) {
    gost_.encryptChain(data, blocks, chain);
}

void clsCrypGost::decryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) {
    gost_.decryptChain(data, blocks, chain);
}

} // namespace crypto
