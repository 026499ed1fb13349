#include "GostCipher.h"
#include <QtEndian>
#include <bit>

namespace crypto {

namespace {

// Entry for input nibble 0 to 15 of rows R0 to R7.
constexpr quint8 kRows[8][16] = {
    {6, 5, 1, 7, 14, 0, 4, 10, 11, 9, 3, 13, 8, 12, 2, 15},
    {14, 13, 9, 0, 8, 10, 12, 4, 7, 15, 6, 11, 3, 1, 5, 2},
    {6, 5, 1, 7, 2, 4, 10, 0, 11, 13, 14, 3, 8, 12, 15, 9},
    {8, 7, 3, 9, 6, 4, 14, 5, 2, 13, 0, 12, 1, 11, 10, 15},
    {10, 9, 6, 11, 5, 1, 8, 4, 0, 13, 7, 2, 14, 3, 15, 12},
    {5, 3, 0, 6, 11, 13, 4, 14, 10, 7, 1, 12, 2, 8, 15, 9},
    {2, 1, 12, 3, 11, 13, 15, 7, 10, 6, 9, 14, 0, 8, 4, 5},
    {6, 5, 1, 7, 8, 9, 4, 2, 15, 3, 13, 12, 10, 14, 11, 0},
};

} // namespace

GostCipher::GostCipher() {
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 256; ++i)
            substitution_[t][i] = static_cast<quint8>(kRows[2 * t + 1][i >> 4] * 16 + kRows[2 * t][i & 15]);
    }
    // The split of a negative sum s by truncating division gives, byte for byte, the
    // negation (mod 256) of the bytes of -s; so a negative sum is looked up by the bytes
    // of its magnitude in tables whose index is negated.
    for (int sign = 0; sign < 2; ++sign) {
        for (int t = 0; t < 4; ++t) {
            for (int i = 0; i < 256; ++i) {
                const int byte = sign ? (256 - i) & 255 : i;
                // The substitute of the most significant byte lands lowest.
                const quint32 placed = quint32(substitution_[t][byte]) << (8 * t);
                roundTable_[sign * 1024 + t * 256 + i] = std::rotl(placed, 11);
            }
        }
    }
}

void GostCipher::setKey(const QByteArray& keyBytes) {
    if (keyBytes.isEmpty()) {
        k_.fill(0);
        return;
    }
    uchar block[32];
    for (int j = 0; j < 32; ++j)
        block[j] = static_cast<uchar>(keyBytes[j % keyBytes.size()]);
    for (int i = 0; i < 8; ++i)
        k_[i] = qFromLittleEndian<quint32>(block + 4 * i);
}

inline quint32 GostCipher::substitute(quint32 sum) const {
    const quint32 negative = sum >> 31;
    const quint32 magnitude = negative ? 0u - sum : sum;
    const quint32* table = roundTable_.data() + negative * 1024;
    return table[magnitude >> 24] ^ table[256 + ((magnitude >> 16) & 255)] ^
           table[512 + ((magnitude >> 8) & 255)] ^ table[768 + (magnitude & 255)];
}

quint32 GostCipher::round(quint32 x, quint32 k) const {
    return substitute(x + k);
}

void GostCipher::encryptBlock(quint32& n1, quint32& n2) const {
    quint32 a = n1;
    quint32 b = n2;
    for (int pass = 0; pass < 3; ++pass) {
        b ^= substitute(a + k_[0]);
        a ^= substitute(b + k_[1]);
        b ^= substitute(a + k_[2]);
        a ^= substitute(b + k_[3]);
        b ^= substitute(a + k_[4]);
        a ^= substitute(b + k_[5]);
        b ^= substitute(a + k_[6]);
        a ^= substitute(b + k_[7]);
    }
    b ^= substitute(a + k_[7]);
    a ^= substitute(b + k_[6]);
    b ^= substitute(a + k_[5]);
    a ^= substitute(b + k_[4]);
    b ^= substitute(a + k_[3]);
    a ^= substitute(b + k_[2]);
    b ^= substitute(a + k_[1]);
    a ^= substitute(b + k_[0]);
    n1 = a;
    n2 = b;
}

void GostCipher::decryptBlock(quint32& n1, quint32& n2) const {
    quint32 a = n1;
    quint32 b = n2;
    a ^= substitute(b + k_[0]);
    b ^= substitute(a + k_[1]);
    a ^= substitute(b + k_[2]);
    b ^= substitute(a + k_[3]);
    a ^= substitute(b + k_[4]);
    b ^= substitute(a + k_[5]);
    a ^= substitute(b + k_[6]);
    b ^= substitute(a + k_[7]);
    for (int pass = 0; pass < 3; ++pass) {
        a ^= substitute(b + k_[7]);
        b ^= substitute(a + k_[6]);
        a ^= substitute(b + k_[5]);
        b ^= substitute(a + k_[4]);
        a ^= substitute(b + k_[3]);
        b ^= substitute(a + k_[2]);
        a ^= substitute(b + k_[1]);
        b ^= substitute(a + k_[0]);
    }
    n1 = a;
    n2 = b;
}

void GostCipher::encryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const {
    quint32 c1 = chain.c1;
    quint32 c2 = chain.c2;
    for (qsizetype i = 0; i < blocks; ++i, data += 8) {
        c1 ^= qFromBigEndian<quint32>(data);
        c2 ^= qFromBigEndian<quint32>(data + 4);
        encryptBlock(c1, c2);
        qToBigEndian(c1, data);
        qToBigEndian(c2, data + 4);
    }
    chain = {c1, c2};
}

void GostCipher::decryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const {
    quint32 c1 = chain.c1;
    quint32 c2 = chain.c2;
    for (qsizetype i = 0; i < blocks; ++i, data += 8) {
        const quint32 x1 = qFromBigEndian<quint32>(data);
        const quint32 x2 = qFromBigEndian<quint32>(data + 4);
        quint32 n1 = x1;
        quint32 n2 = x2;
        decryptBlock(n1, n2);
        qToBigEndian(n1 ^ c1, data);
        qToBigEndian(n2 ^ c2, data + 4);
        c1 = x1;
        c2 = x2;
    }
    chain = {c1, c2};
}

} // namespace crypto
