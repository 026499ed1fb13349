#include "platform/core/Codepage.h"
#include <gtest/gtest.h>

namespace {

struct Mapping {
    char16_t character;
    unsigned char byte;
};

class CodepageMapping : public testing::TestWithParam<Mapping> {};

TEST_P(CodepageMapping, CharacterAndByteMapBothWays) {
    const Mapping m = GetParam();
    const QString text(QChar(m.character));
    EXPECT_EQ(codepage::toWindows1252(text), QByteArray(1, static_cast<char>(m.byte)));
    EXPECT_EQ(codepage::fromWindows1252(QByteArray(1, static_cast<char>(m.byte))), text);
}

// Windows-1252 bytes of accented Portuguese letters, the euro sign and the other
// characters of 0x80 to 0x9F that differ from Latin-1.
INSTANTIATE_TEST_SUITE_P(Windows1252, CodepageMapping,
                         testing::Values(Mapping{u'A', 0x41}, Mapping{u'é', 0xE9}, Mapping{u'ç', 0xE7},
                                         Mapping{u'ã', 0xE3}, Mapping{u'Ô', 0xD4}, Mapping{u'€', 0x80},
                                         Mapping{u'‚', 0x82}, Mapping{u'Š', 0x8A}, Mapping{u'™', 0x99},
                                         Mapping{u'Ÿ', 0x9F}, Mapping{0x00A0, 0xA0}, Mapping{u'ÿ', 0xFF},
                                         Mapping{0x0081, 0x81}, Mapping{0x009D, 0x9D}));

TEST(Codepage, EveryByteSurvivesTextAndBack) {
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    const QString text = codepage::fromWindows1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(codepage::firstUnmappable(text), -1);
    EXPECT_EQ(codepage::toWindows1252(text), all);
}

TEST(Codepage, AccentedTextMapsToItsBytes) {
    EXPECT_EQ(codepage::toWindows1252(QStringLiteral("Ação é €5")), QByteArray("A\xE7\xE3o \xE9 \x80"
                                                                               "5"));
}

TEST(Codepage, CharacterWithoutByteIsFoundAndReplaced) {
    // U+0080 is a C1 control with no byte (0x80 is the euro sign); U+0101 and the arrow
    // are outside the code page; the emoji is two UTF-16 units.
    const QString text = QStringLiteral("ab\u0101c\u2192") + QChar(0x0080) + QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(codepage::firstUnmappable(text), 2);
    EXPECT_EQ(codepage::toWindows1252(text), QByteArray("ab?c????"));
    EXPECT_FALSE(codepage::toWindows1252Strict(text).has_value());
    EXPECT_EQ(codepage::toWindows1252Strict(QStringLiteral("são")), QByteArray("s\xE3o"));
}

} // namespace
