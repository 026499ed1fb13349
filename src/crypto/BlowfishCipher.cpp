#include "BlowfishCipher.h"
#include "BlowfishConstants.h"
#include <QtEndian>

namespace crypto {

BlowfishCipher::Tables BlowfishCipher::dealtTables() {
    Tables t;
    for (int i = 0; i < 18; ++i)
        t.p[i] = kBlowfishPiWords[i];
    for (int k = 0; k < 1024; ++k)
        t.s[k % 4][k / 4] = kBlowfishPiWords[18 + k];
    return t;
}

BlowfishCipher::BlowfishCipher(const Tables& initial) : initial_(initial), t_(initial) {}

inline quint32 BlowfishCipher::f(quint32 x) const {
    return ((t_.s[0][x >> 24] + t_.s[1][(x >> 16) & 255]) ^ t_.s[2][(x >> 8) & 255]) + t_.s[3][x & 255];
}

void BlowfishCipher::setKey(const QByteArray& keyBytes) {
    if (keyBytes.isEmpty()) {
        t_ = initial_;
        return;
    }
    qsizetype next = 0;
    for (quint32& p : t_.p) {
        quint32 word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | static_cast<uchar>(keyBytes[next]);
            next = (next + 1) % keyBytes.size();
        }
        p ^= word;
    }
    quint32 l = 0;
    quint32 r = 0;
    for (int i = 0; i < 18; i += 2) {
        encryptBlock(l, r);
        t_.p[i] = l;
        t_.p[i + 1] = r;
    }
    for (auto& box : t_.s) {
        for (int e = 0; e < 256; e += 2) {
            encryptBlock(l, r);
            box[e] = l;
            box[e + 1] = r;
        }
    }
}

void BlowfishCipher::encryptBlock(quint32& l, quint32& r) const {
    quint32 a = l;
    quint32 b = r;
    for (int i = 0; i < 16; i += 2) {
        a ^= t_.p[i];
        b ^= f(a) ^ t_.p[i + 1];
        a ^= f(b);
    }
    l = b ^ t_.p[17];
    r = a ^ t_.p[16];
}

void BlowfishCipher::decryptBlock(quint32& l, quint32& r) const {
    quint32 a = r ^ t_.p[16];
    quint32 b = l ^ t_.p[17];
    for (int k = 14; k >= 0; k -= 2) {
        a ^= f(b);
        b ^= t_.p[k + 1] ^ f(a);
        a ^= t_.p[k];
    }
    l = a;
    r = b;
}

void BlowfishCipher::encryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const {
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

void BlowfishCipher::decryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const {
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
