#pragma once
// The 64-bit block cipher of clsCrypGost: a GOST 28147-89 style cipher with the class's
// own S-box rows and with the round's byte split done by truncating division, both part
// of the stored format.
#include "MessageCipher.h"
#include <array>

namespace crypto {

class GostCipher {
public:
    GostCipher(); // all-zero key words

    // Key bytes repeated to 32 and read as eight little-endian words; empty bytes give
    // the all-zero key words again.
    void setKey(const QByteArray& keyBytes);

    // The round function F(x, k).
    quint32 round(quint32 x, quint32 k) const;

    void encryptBlock(quint32& n1, quint32& n2) const;
    void decryptBlock(quint32& n1, quint32& n2) const;

    // Chained blocks of big-endian words, in place.
    void encryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const;
    void decryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const;

private:
    // The byte substitution tables T_A (for the most significant byte) to T_D, each
    // placed in its output byte and rotated by 11, indexed by the bytes of the split.
    std::array<std::array<quint32, 256>, 4> placed_{};
    // The same, indexed by the bytes of the sum itself. For a negative sum whose low byte
    // is not zero, truncating division yields every higher byte plus one (mod 256): the
    // tables of the two middle bytes have a 257th entry and are entered one further on,
    // and the top byte's table, where the sign is visible, has that step built in.
    // Sums with a zero low byte take the exact path.
    std::array<quint32, 256 + 257 + 257 + 256> fast_{};
    std::array<quint32, 8> k_{};
};

} // namespace crypto
