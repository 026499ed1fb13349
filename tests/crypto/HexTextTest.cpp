/*
 * Checks the hex text codec: toHexText writes two upper-case digits per byte, and fromHexText
 * reads pairs leniently. The parameterized readings spell out how non-digits and an odd final
 * character are read, and a full 0–255 round trip checks both cases of digit.
 */
#include "crypto/HexText.h"
#include <gtest/gtest.h>

namespace {

using crypto::fromHexText;
using crypto::toHexText;

TEST(HexText, WritesTwoUpperCaseDigitsPerByte) {
    EXPECT_EQ(toHexText(QByteArray("\x00\x0A\xAB\xFF", 4)), QStringLiteral("000AABFF"));
    EXPECT_EQ(toHexText({}), QString());
}

struct Reading {
    const char* text;
    QByteArray bytes;
};

class HexReading : public testing::TestWithParam<Reading> {};

TEST_P(HexReading, ReadsPairsByTheFormatRules) {
    EXPECT_EQ(fromHexText(QString::fromUtf8(GetParam().text)).toHex(), GetParam().bytes.toHex());
}

// Worked cases: "ABC" reads AB, then C alone as 0x0C; "AZ" stops at Z and gives 0x0A; "1 2x" gives
// 0x01 and 0x02.
INSTANTIATE_TEST_SUITE_P(Rules, HexReading,
                         testing::Values(Reading{"", {}}, Reading{"00FFab", QByteArray("\x00\xFF\xAB", 3)},
                                         Reading{"aBcD", QByteArray("\xAB\xCD")},
                                         // A pair stops at its first non-digit; one starting with it gives 0.
                                         Reading{"3G", QByteArray("\x03")}, Reading{"G3", QByteArray(1, '\0')},
                                         Reading{"1 2x", QByteArray("\x01\x02")}, Reading{"é1", QByteArray(1, '\0')},
                                         // A final odd character is read alone.
                                         Reading{"ABC", QByteArray("\xAB\x0C")}, Reading{"7", QByteArray("\x07")},
                                         Reading{"AZ", QByteArray("\x0A")}));

TEST(HexText, ReadsBackWhatItWrites) {
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    EXPECT_EQ(fromHexText(toHexText(all)), all);
    EXPECT_EQ(fromHexText(toHexText(all).toLower()), all);
}

} // namespace
