#pragma once
// Strings, byte arrays and files enciphered with a 64-bit Blowfish-family cipher
// (16 rounds) in block chaining mode; MessageCipher holds the members and the layout.
#include "BlowfishCipher.h"
#include "MessageCipher.h"

namespace crypto {

class clsCrypBlowfish final : public MessageCipher {
public:
    clsCrypBlowfish();

private:
    void applyKey(const QByteArray& keyBytes) override;
    void encryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) override;
    void decryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) override;

    BlowfishCipher blowfish_;
};

} // namespace crypto

using crypto::clsCrypBlowfish;
