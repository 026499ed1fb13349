#pragma once
// The 64-bit block cipher of clsCrypBlowfish: Blowfish with 16 rounds, whose initial
// S-boxes hold the published words dealt across the four boxes one word at a time, and
// whose key schedule mixes each new key into the tables as they stand.
#include "MessageCipher.h"
#include <array>

namespace crypto {

class BlowfishCipher {
public:
    struct Tables {
        std::array<quint32, 18> p{};
        std::array<std::array<quint32, 256>, 4> s{};
    };

    // The class's initial tables: P from the published P-array, S-box word k of the
    // published sequence in entry k / 4 of box k % 4.
    static Tables dealtTables();

    explicit BlowfishCipher(const Tables& initial = dealtTables());

    // Mixes keyBytes (taken cyclically) into the current tables; empty bytes return to
    // the initial tables.
    void setKey(const QByteArray& keyBytes);

    const Tables& tables() const { return t_; }

    void encryptBlock(quint32& l, quint32& r) const;
    void decryptBlock(quint32& l, quint32& r) const;

    // Chained blocks of big-endian words, in place.
    void encryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const;
    void decryptChain(uchar* data, qsizetype blocks, ChainWords& chain) const;

private:
    Tables initial_;
    Tables t_;
};

} // namespace crypto
