/*
 * Implements the block cipher over one set of P and S tables. setKey mixes a key into whatever
 * tables t_ holds now, and every block and chain call uses the current t_. Because setKey starts
 * from t_ rather than initial_, two keys in a row give different tables than the second key alone.
 * An empty key restores initial_.
 */
#include "BlowfishCipher.h"
#include "BlowfishConstants.h"
#include "CbcChain.h"
#include <QtEndian>

namespace crypto {

namespace {

using Tables = BlowfishCipher::Tables;

// The round function adds boxes 0 and 1 (indexed by the top two bytes), XORs box 2, then adds box
// 3, all modulo 2^32.
inline quint32 f(const Tables& t, quint32 x) {
    return ((t.s[0][x >> 24] + t.s[1][(x >> 16) & 255]) ^ t.s[2][(x >> 8) & 255]) + t.s[3][x & 255];
}

[[gnu::always_inline]] inline void encipher(const Tables& t, quint32& l, quint32& r) {
    quint32 a = l;
    quint32 b = r;
    for (int i = 0; i < 16; i += 2) {
        a ^= t.p[i];
        b ^= f(t, a) ^ t.p[i + 1];
        a ^= f(t, b);
    }
    l = b ^ t.p[17];
    r = a ^ t.p[16];
}

[[gnu::always_inline]] inline void decipher(const Tables& t, quint32& l, quint32& r) {
    // Runs encipher backwards: P17 and P16 are undone first, then the rounds from P15 down to P0.
    quint32 a = r ^ t.p[16];
    quint32 b = l ^ t.p[17];
    for (int k = 14; k >= 0; k -= 2) {
        a ^= f(t, b);
        b ^= t.p[k + 1] ^ f(t, a);
        a ^= t.p[k];
    }
    l = a;
    r = b;
}

// Two independent blocks, round by round, so that their look-ups overlap.
[[gnu::always_inline]] inline void decipherPair(const Tables& t, quint32& l1, quint32& r1, quint32& l2, quint32& r2) {
    quint32 a = r1 ^ t.p[16];
    quint32 b = l1 ^ t.p[17];
    quint32 c = r2 ^ t.p[16];
    quint32 d = l2 ^ t.p[17];
    for (int k = 14; k >= 0; k -= 2) {
        a ^= f(t, b);
        c ^= f(t, d);
        b ^= t.p[k + 1] ^ f(t, a);
        d ^= t.p[k + 1] ^ f(t, c);
        a ^= t.p[k];
        c ^= t.p[k];
    }
    l1 = a;
    r1 = b;
    l2 = c;
    r2 = d;
}

} // namespace

BlowfishCipher::Tables BlowfishCipher::dealtTables() {
    Tables t;
    for (int i = 0; i < 18; ++i)
        t.p[i] = kBlowfishPiWords[i];
    for (int k = 0; k < 1024; ++k)
        t.s[k % 4][k / 4] = kBlowfishPiWords[18 + k];
    return t;
}

BlowfishCipher::BlowfishCipher(const Tables& initial) : initial_(initial), t_(initial) {}

void BlowfishCipher::setKey(const QByteArray& keyBytes) {
    if (keyBytes.isEmpty()) {
        t_ = initial_;
        return;
    }
    qsizetype next = 0;
    for (quint32& p : t_.p) {
        quint32 word = 0;
        for (int b = 0; b < 4; ++b) {
            // Key bytes wrap around. With a 3-byte key, P0 takes bytes 0, 1, 2, 0 and P1 takes
            // bytes 1, 2, 0, 1.
            word = (word << 8) | static_cast<uchar>(keyBytes[next]);
            next = (next + 1) % keyBytes.size();
        }
        p ^= word;
    }
    quint32 l = 0;
    quint32 r = 0;
    // Each encryption uses the tables as updated so far, with l and r carried from one call to the
    // next. The order is therefore fixed: 9 pairs for P, then 128 pairs for each box.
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

void BlowfishCipher::encryptBlock(quint32& l, quint32& r) const { encipher(t_, l, r); }

void BlowfishCipher::decryptBlock(quint32& l, quint32& r) const { decipher(t_, l, r); }

void BlowfishCipher::encryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const {
    chainEncrypt(data, blocks, chain, [this](quint32& l, quint32& r) { encipher(t_, l, r); });
}

void BlowfishCipher::decryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const {
    chainDecrypt(
        data, blocks, chain, [this](quint32& l, quint32& r) { decipher(t_, l, r); },
        [this](quint32& l1, quint32& r1, quint32& l2, quint32& r2) { decipherPair(t_, l1, r1, l2, r2); });
}

} // namespace crypto
