#pragma once
// Strings, byte arrays and files enciphered with a 64-bit GOST-family cipher (32 rounds,
// rotation by 11) in block chaining mode; MessageCipher holds the members and the layout.
#include "GostCipher.h"
#include "MessageCipher.h"

namespace crypto {

class clsCrypGost final : public MessageCipher {
public:
    clsCrypGost();

private:
    void applyKey(const QByteArray& keyBytes) override;
    void encryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) override;
    void decryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) override;

    GostCipher gost_;
};

} // namespace crypto

using crypto::clsCrypGost;
