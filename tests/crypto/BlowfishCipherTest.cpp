/*
 * Checks the Blowfish block cipher against published known answers and pins down how the class
 * lays out its initial words. publishedTables builds the conventional layout from the shared word
 * list. encipherOne keys a cipher and enciphers one big-endian block to upper-case hex. Each
 * vector must be reproduced under the conventional layout and must not be reproduced under the
 * class's default layout. The default layout must still decipher what it enciphers.
 */
#include "crypto/BlowfishCipher.h"
#include "crypto/BlowfishConstants.h"
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

using crypto::BlowfishCipher;

// The published dealing (word k is entry k mod 256 of box k div 256), for the test only.
BlowfishCipher::Tables publishedTables() {
    // The first 18 words go to p, and words 18 to 1041 fill the boxes in order: k = 300 puts word
    // 318 at s[1][44].
    BlowfishCipher::Tables t;
    for (int i = 0; i < 18; ++i)
        t.p[i] = crypto::kBlowfishPiWords[i];
    for (int k = 0; k < 1024; ++k)
        t.s[k / 256][k % 256] = crypto::kBlowfishPiWords[18 + k];
    return t;
}

struct Vector {
    const char* key;
    const char* clear;
    const char* cipher;
};

// Eric Young's Blowfish test vectors, as published with the algorithm (vectors.txt on
// Bruce Schneier's Blowfish page), ECB with 8-byte keys.
const Vector kPublished[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
};

// The 8 clear bytes split big-endian, so "0123456789ABCDEF" gives l = 0x01234567 and r =
// 0x89ABCDEF, and the result is rebuilt the same way for comparison.
QByteArray encipherOne(BlowfishCipher& bf, const Vector& v) {
    bf.setKey(QByteArray::fromHex(v.key));
    const QByteArray clear = QByteArray::fromHex(v.clear);
    quint32 l = qFromBigEndian<quint32>(clear.constData());
    quint32 r = qFromBigEndian<quint32>(clear.constData() + 4);
    bf.encryptBlock(l, r);
    QByteArray out(8, '\0');
    qToBigEndian(l, out.data());
    qToBigEndian(r, out.data() + 4);
    return out.toHex().toUpper();
}

class BlowfishPublished : public testing::TestWithParam<Vector> {};

TEST_P(BlowfishPublished, PublishedDealingReproducesTheVector) {
    BlowfishCipher bf(publishedTables());
    EXPECT_EQ(encipherOne(bf, GetParam()), QByteArray(GetParam().cipher));
}

// Every vector is expected to fail here, which shows that the default tables are not the published
// layout.
TEST_P(BlowfishPublished, TheClassDealingDoesNot) {
    BlowfishCipher bf;
    EXPECT_NE(encipherOne(bf, GetParam()), QByteArray(GetParam().cipher));
}

TEST_P(BlowfishPublished, DeciphersWhatItEnciphers) {
    BlowfishCipher bf;
    bf.setKey(QByteArray::fromHex(GetParam().key));
    quint32 l = 0x01234567, r = 0x89ABCDEF;
    bf.encryptBlock(l, r);
    bf.decryptBlock(l, r);
    EXPECT_EQ(l, 0x01234567u);
    EXPECT_EQ(r, 0x89ABCDEFu);
}

INSTANTIATE_TEST_SUITE_P(EricYoung, BlowfishPublished, testing::ValuesIn(kPublished));

// Checks entry 0 of all four boxes, entry 1 of two boxes and the last entry of the last box, so
// any change in how words spread across the boxes shows up.
TEST(BlowfishCipher, DealsTheWordsAcrossTheBoxes) {
    const BlowfishCipher bf;
    const auto& t = bf.tables();
    EXPECT_EQ(t.p[0], 0x243F6A88u);
    EXPECT_EQ(t.p[1], 0x85A308D3u);
    EXPECT_EQ(t.p[17], 0x8979FB1Bu);
    EXPECT_EQ(t.s[0][0], 0xD1310BA6u);
    EXPECT_EQ(t.s[1][0], 0x98DFB5ACu);
    EXPECT_EQ(t.s[2][0], 0x2FFD72DBu);
    EXPECT_EQ(t.s[3][0], 0xD01ADFB7u);
    EXPECT_EQ(t.s[0][1], 0xB8E1AFEDu);
    EXPECT_EQ(t.s[1][1], 0x6A267E96u);
    EXPECT_EQ(t.s[3][255], 0x3AC372E6u);
}

bool sameTables(const BlowfishCipher::Tables& a, const BlowfishCipher::Tables& b) { return a.p == b.p && a.s == b.s; }

// setKey starts from the tables already in force, not from the initial ones.
TEST(BlowfishCipher, SecondKeyIsMixedIntoTheFirstKeysTables) {
    BlowfishCipher ab;
    ab.setKey("first");
    ab.setKey("second");
    BlowfishCipher b;
    b.setKey("second");
    EXPECT_FALSE(sameTables(ab.tables(), b.tables()));
}

// Bytes past 72 change nothing, but byte 72 itself does: dropping it to leave 71 bytes gives
// different tables.
TEST(BlowfishCipher, OnlyTheFirst72KeyBytesCount) {
    QByteArray key72;
    for (int i = 0; i < 72; ++i)
        key72.append(static_cast<char>('!' + i));
    BlowfishCipher a;
    a.setKey(key72);
    BlowfishCipher b;
    b.setKey(key72 + "more bytes");
    EXPECT_TRUE(sameTables(a.tables(), b.tables()));
    BlowfishCipher c;
    c.setKey(key72.left(71));
    EXPECT_FALSE(sameTables(a.tables(), c.tables()));
}

// An empty key discards the "abc" mixing entirely instead of mixing in nothing.
TEST(BlowfishCipher, EmptyKeyReturnsToTheInitialTables) {
    BlowfishCipher bf;
    bf.setKey("abc");
    bf.setKey({});
    EXPECT_TRUE(sameTables(bf.tables(), BlowfishCipher::dealtTables()));
}

} // namespace
