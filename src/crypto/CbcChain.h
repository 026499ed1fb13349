#pragma once
// Block chaining over big-endian words, shared by both ciphers. Templates, so
// that each cipher's block function is inlined into its own loop.
#include "MessageCipher.h"
#include <QtEndian>

namespace crypto {

// encipher(l, r) enciphers one block in place.
template <typename Encipher> void chainEncrypt(uchar* data, qsizetype blocks, ChainWords& chain, Encipher encipher) {
    quint32 c1 = chain.c1;
    quint32 c2 = chain.c2;
    for (qsizetype i = 0; i < blocks; ++i, data += 8) {
        c1 ^= qFromBigEndian<quint32>(data);
        c2 ^= qFromBigEndian<quint32>(data + 4);
        encipher(c1, c2);
        qToBigEndian(c1, data);
        qToBigEndian(c2, data + 4);
    }
    chain = {c1, c2};
}

// decipher(l, r) deciphers one block; decipherPair(l1, r1, l2, r2) two independent ones.
template <typename Decipher, typename DecipherPair>
void chainDecrypt(uchar* data, qsizetype blocks, ChainWords& chain, Decipher decipher, DecipherPair decipherPair) {
    quint32 c1 = chain.c1;
    quint32 c2 = chain.c2;
    qsizetype i = 0;
    // Deciphering does not wait on the previous block, so blocks go two at a time.
    for (; i + 2 <= blocks; i += 2, data += 16) {
        const quint32 x1 = qFromBigEndian<quint32>(data);
        const quint32 x2 = qFromBigEndian<quint32>(data + 4);
        const quint32 y1 = qFromBigEndian<quint32>(data + 8);
        const quint32 y2 = qFromBigEndian<quint32>(data + 12);
        quint32 n1 = x1, n2 = x2, m1 = y1, m2 = y2;
        decipherPair(n1, n2, m1, m2);
        qToBigEndian(n1 ^ c1, data);
        qToBigEndian(n2 ^ c2, data + 4);
        qToBigEndian(m1 ^ x1, data + 8);
        qToBigEndian(m2 ^ x2, data + 12);
        c1 = y1;
        c2 = y2;
    }
    if (i < blocks) {
        const quint32 x1 = qFromBigEndian<quint32>(data);
        const quint32 x2 = qFromBigEndian<quint32>(data + 4);
        quint32 n1 = x1, n2 = x2;
        decipher(n1, n2);
        qToBigEndian(n1 ^ c1, data);
        qToBigEndian(n2 ^ c2, data + 4);
        c1 = x1;
        c2 = x2;
    }
    chain = {c1, c2};
}

} // namespace crypto
