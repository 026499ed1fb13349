#include "GostCipher.h"
#include "CbcChain.h"
#include <QtEndian>
#include <bit>

namespace crypto {

namespace {

// Entry for input nibble 0 to 15 of rows R0 to R7.
constexpr quint8 kRows[8][16] = {
    {6, 5, 1, 7, 14, 0, 4, 10, 11, 9, 3, 13, 8, 12, 2, 15}, {14, 13, 9, 0, 8, 10, 12, 4, 7, 15, 6, 11, 3, 1, 5, 2},
    {6, 5, 1, 7, 2, 4, 10, 0, 11, 13, 14, 3, 8, 12, 15, 9}, {8, 7, 3, 9, 6, 4, 14, 5, 2, 13, 0, 12, 1, 11, 10, 15},
    {10, 9, 6, 11, 5, 1, 8, 4, 0, 13, 7, 2, 14, 3, 15, 12}, {5, 3, 0, 6, 11, 13, 4, 14, 10, 7, 1, 12, 2, 8, 15, 9},
    {2, 1, 12, 3, 11, 13, 15, 7, 10, 6, 9, 14, 0, 8, 4, 5}, {6, 5, 1, 7, 8, 9, 4, 2, 15, 3, 13, 12, 10, 14, 11, 0},
};

// Layout of the fast tables: the low byte's, the two middle ones, the top byte's.
constexpr std::size_t kLow = 0;
constexpr std::size_t kSecond = 256;
constexpr std::size_t kThird = 256 + 257;
constexpr std::size_t kTop = 256 + 257 + 257;

} // namespace

GostCipher::GostCipher() {
    // T_A[i] = R1[hi] * 16 + R0[lo], T_B from R3 and R2, T_C from R5 and R4, T_D from R7
    // and R6; the substitute of the most significant byte lands lowest.
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 256; ++i) {
            const quint32 substitute = kRows[2 * t + 1][i >> 4] * 16u + kRows[2 * t][i & 15];
            placed_[t][i] = std::rotl(substitute << (8 * t), 11);
        }
    }
    quint32* low = fast_.data() + kLow;
    quint32* second = fast_.data() + kSecond;
    quint32* third = fast_.data() + kThird;
    quint32* top = fast_.data() + kTop;
    for (int i = 0; i < 256; ++i) {
        top[i] = placed_[0][i < 128 ? i : (i + 1) & 255];
        second[i] = placed_[1][i];
        third[i] = placed_[2][i];
        low[i] = placed_[3][i];
    }
    second[256] = placed_[1][0];
    third[256] = placed_[2][0];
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

namespace {

// A sum split by truncating division, exactly: for a negative sum s each byte is the
// negation (mod 256) of the same byte of -s.
quint32 splitByDivision(quint32 sum) {
    if (static_cast<qint32>(sum) >= 0)
        return sum;
    const quint32 magnitude = 0u - sum;
    quint32 split = 0;
    for (int shift = 0; shift < 32; shift += 8)
        split |= ((0u - (magnitude >> shift)) & 255u) << shift;
    return split;
}

[[gnu::noinline]] quint32 exactRound(const std::array<std::array<quint32, 256>, 4>& placed, quint32 sum) {
    const quint32 w = splitByDivision(sum);
    return placed[0][w >> 24] ^ placed[1][(w >> 16) & 255] ^ placed[2][(w >> 8) & 255] ^ placed[3][w & 255];
}

// Key words copied to locals so that they can stay in registers across the rounds; the
// fast tables are reached from one base address.
struct Schedule {
    const std::array<std::array<quint32, 256>, 4>& placed;
    const quint32* fast;
    quint32 k0, k1, k2, k3, k4, k5, k6, k7;

    Schedule(const std::array<std::array<quint32, 256>, 4>& p, const quint32* f, const std::array<quint32, 8>& k)
        : placed(p), fast(f), k0(k[0]), k1(k[1]), k2(k[2]), k3(k[3]), k4(k[4]), k5(k[5]), k6(k[6]), k7(k[7]) {}

    quint32 f(quint32 x, quint32 k) const {
        quint32 target = 0;
        step(target, x, k);
        return target;
    }

    // target ^= F(source, k), ordered for latency: the outer bytes' look-ups are ready
    // first and meet target while the middle bytes' indexes are still being formed.
    void step(quint32& target, quint32 source, quint32 k) const {
        const quint32 s = source + k;
        // A zero low byte (one sum in 256) goes the exact way; only negative sums need it,
        // but the narrower test is cheaper than the exact one.
        if ((s & 255u) == 0) [[unlikely]] {
            target ^= exactRound(placed, s);
            return;
        }
        // A negative sum enters the middle tables one entry further on.
        const quint32* middle = fast + (s >> 31);
#if defined(__GNUC__)
        // Keep the sign in the table address, off the index path.
        asm("" : "+r"(middle));
#endif
        // Indexes in address width, so that the table offsets fold into the addressing.
        const std::size_t b0 = s >> 24;
        const std::size_t b1 = (s >> 16) & 255;
        const std::size_t b2 = (s >> 8) & 255;
        const std::size_t b3 = s & 255;
        target = ((target ^ fast[kTop + b0]) ^ fast[kLow + b3]) ^ middle[kSecond + b1] ^ middle[kThird + b2];
    }

    void encipher(quint32& n1, quint32& n2) const {
        quint32 a = n1;
        quint32 b = n2;
        for (int pass = 0; pass < 3; ++pass) {
            step(b, a, k0);
            step(a, b, k1);
            step(b, a, k2);
            step(a, b, k3);
            step(b, a, k4);
            step(a, b, k5);
            step(b, a, k6);
            step(a, b, k7);
        }
        step(b, a, k7);
        step(a, b, k6);
        step(b, a, k5);
        step(a, b, k4);
        step(b, a, k3);
        step(a, b, k2);
        step(b, a, k1);
        step(a, b, k0);
        n1 = a;
        n2 = b;
    }

    void decipher(quint32& n1, quint32& n2) const {
        quint32 a = n1;
        quint32 b = n2;
        step(a, b, k0);
        step(b, a, k1);
        step(a, b, k2);
        step(b, a, k3);
        step(a, b, k4);
        step(b, a, k5);
        step(a, b, k6);
        step(b, a, k7);
        for (int pass = 0; pass < 3; ++pass) {
            step(a, b, k7);
            step(b, a, k6);
            step(a, b, k5);
            step(b, a, k4);
            step(a, b, k3);
            step(b, a, k2);
            step(a, b, k1);
            step(b, a, k0);
        }
        n1 = a;
        n2 = b;
    }

    // Two independent blocks, round by round, so that their look-ups overlap.
    void decipherPair(quint32& n1, quint32& n2, quint32& m1, quint32& m2) const {
        quint32 a = n1, b = n2, c = m1, d = m2;
        const auto both = [&](bool toFirst, quint32 k) {
            if (toFirst) {
                step(a, b, k);
                step(c, d, k);
            } else {
                step(b, a, k);
                step(d, c, k);
            }
        };
        both(true, k0);
        both(false, k1);
        both(true, k2);
        both(false, k3);
        both(true, k4);
        both(false, k5);
        both(true, k6);
        both(false, k7);
        for (int pass = 0; pass < 3; ++pass) {
            both(true, k7);
            both(false, k6);
            both(true, k5);
            both(false, k4);
            both(true, k3);
            both(false, k2);
            both(true, k1);
            both(false, k0);
        }
        n1 = a;
        n2 = b;
        m1 = c;
        m2 = d;
    }
};

} // namespace

quint32 GostCipher::round(quint32 x, quint32 k) const { return Schedule(placed_, fast_.data(), k_).f(x, k); }

void GostCipher::encryptBlock(quint32& n1, quint32& n2) const { Schedule(placed_, fast_.data(), k_).encipher(n1, n2); }

void GostCipher::decryptBlock(quint32& n1, quint32& n2) const { Schedule(placed_, fast_.data(), k_).decipher(n1, n2); }

void GostCipher::encryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const {
    const Schedule schedule(placed_, fast_.data(), k_);
    chainEncrypt(data, blocks, chain, [&schedule](quint32& l, quint32& r) { schedule.encipher(l, r); });
}

void GostCipher::decryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const {
    const Schedule schedule(placed_, fast_.data(), k_);
    chainDecrypt(
        data, blocks, chain, [&schedule](quint32& l, quint32& r) { schedule.decipher(l, r); },
        [&schedule](quint32& l1, quint32& r1, quint32& l2, quint32& r2) { schedule.decipherPair(l1, r1, l2, r2); });
}

} // namespace crypto
