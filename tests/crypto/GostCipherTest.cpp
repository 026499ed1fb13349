#include "crypto/GostCipher.h"
#include <gtest/gtest.h>

namespace {

using crypto::GostCipher;

struct RoundCase {
    quint32 x;
    quint32 k;
    quint32 expected;  // split by truncating division
    quint32 ifShifted; // what an arithmetic-shift split would give
};

// Computed with tests/crypto/reference_cipher.py (gost-round); the first checked by hand:
// all bytes 0 give T_A[0] = 0xE6, T_B[0] = 0x86, T_C[0] = 0x5A, T_D[0] = 0x62, so
// w = 0x625A86E6 and F = w rotated left by 11 = 0xD4373312.
const RoundCase kRounds[] = {
    {0x00000000, 0x00000000, 0xD4373312, 0xD4373312},
    {0x12345678, 0x00000000, 0xC4968956, 0xC4968956},
    {0x7FFFFFFF, 0x00000001, 0xD433B312, 0xD433B312}, // sum is -2^31: no remainder anywhere
    {0xFFFFFF00, 0x00000000, 0xE4373314, 0xE7C97B14}, // -256: low byte 0, quotient -1 truncates to 0
    {0xFFFFFFFF, 0x00000000, 0xD437302A, 0xE7C9782C}, // -1
    {0x80000001, 0x00000000, 0xCC2BAB0A, 0xD433B30A},
    {0x9ABCDEF0, 0x01020304, 0xB64FC05F, 0xCE7FE85F},
    {0xFEDCBA98, 0x00000001, 0x15E179B6, 0x3DC111B6},
    {0x00000001, 0xFFFFFF00, 0xD437330A, 0xE7C97B0C}, // the sum wraps to -255
};

class GostRound : public testing::TestWithParam<RoundCase> {};

TEST_P(GostRound, SplitsTheSumByTruncatingDivision) {
    const RoundCase c = GetParam();
    const GostCipher gost;
    EXPECT_EQ(gost.round(c.x, c.k), c.expected);
    if (c.expected != c.ifShifted) {
        EXPECT_NE(gost.round(c.x, c.k), c.ifShifted);
    }
}

INSTANTIATE_TEST_SUITE_P(KnownAnswers, GostRound, testing::ValuesIn(kRounds));

struct BlockCase {
    const char* key;
    quint32 n1, n2;
    quint32 c1, c2;
};

// Computed with tests/crypto/reference_cipher.py (gost-block).
const BlockCase kBlocks[] = {
    {"", 0x00000000, 0x00000000, 0x6945C8C5, 0xBB8D0AD1},
    {"", 0x01234567, 0x89ABCDEF, 0x119A2CF8, 0x651666BB},
    {"7", 0x00000000, 0x00000000, 0xCAB97A29, 0xF9F7C908},
    {"7", 0x01234567, 0x89ABCDEF, 0xB48831B7, 0xDCF91CE1},
    {"abc", 0x00000000, 0x00000000, 0x2B67CD99, 0x5D4FEE20},
    {"abc", 0x01234567, 0x89ABCDEF, 0x5B12A253, 0x0925159B},
    {"0123456789abcdefghijklmnopqrstuv", 0x00000000, 0x00000000, 0x7C515B1D, 0x3EF8C060},
    {"0123456789abcdefghijklmnopqrstuv", 0x01234567, 0x89ABCDEF, 0x3F2DE69E, 0x50E687E0},
};

class GostBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(GostBlock, EnciphersToTheKnownAnswerAndBack) {
    const BlockCase c = GetParam();
    GostCipher gost;
    gost.setKey(QByteArray(c.key));
    quint32 n1 = c.n1, n2 = c.n2;
    gost.encryptBlock(n1, n2);
    EXPECT_EQ(n1, c.c1);
    EXPECT_EQ(n2, c.c2);
    gost.decryptBlock(n1, n2);
    EXPECT_EQ(n1, c.n1);
    EXPECT_EQ(n2, c.n2);
}

INSTANTIATE_TEST_SUITE_P(KnownAnswers, GostBlock, testing::ValuesIn(kBlocks));

TEST(GostCipher, EmptyKeyReturnsToTheZeroKeyWords) {
    GostCipher gost;
    gost.setKey("abc");
    gost.setKey({});
    quint32 n1 = 0, n2 = 0;
    gost.encryptBlock(n1, n2);
    EXPECT_EQ(n1, 0x6945C8C5u);
    EXPECT_EQ(n2, 0xBB8D0AD1u);
}

TEST(GostCipher, ChainsBigEndianWords) {
    // Two blocks of zeros under the zero key: the first is E(0, 0); the second is
    // E(first), since the chaining word is xored in before the block is enciphered.
    GostCipher gost;
    uchar data[16] = {};
    crypto::ChainWords chain;
    gost.encryptChain(data, 2, chain);
    const uchar first[8] = {0x69, 0x45, 0xC8, 0xC5, 0xBB, 0x8D, 0x0A, 0xD1};
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(data), 8), QByteArray(reinterpret_cast<const char*>(first), 8));
    quint32 n1 = 0x6945C8C5, n2 = 0xBB8D0AD1;
    gost.encryptBlock(n1, n2);
    EXPECT_EQ(chain.c1, n1);
    EXPECT_EQ(chain.c2, n2);
    crypto::ChainWords back;
    gost.decryptChain(data, 2, back);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(data), 16), QByteArray(16, '\0'));
}

} // namespace
