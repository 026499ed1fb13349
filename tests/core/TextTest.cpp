/*
 * Checks textutil::trimBlanks and isBlank, which treat only the space character as a blank.
 */
#include "platform/core/Text.h"
#include <gtest/gtest.h>

namespace {

// Blanks are spaces: tabs, line ends and other white space are text.
TEST(TrimBlanks, RemovesOnlySpacesAtBothEnds) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"", ""}, {"   ", ""}, {" a b ", "a b"}, {"\t7", "\t7"}, {" \t7\r\n ", "\t7\r\n"}, {"\n", "\n"}, {"x  ", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textutil::trimBlanks(QString::fromLatin1(c.text)), QString::fromLatin1(c.trimmed)) << c.text;
        // isBlank must agree with trimming: a text is blank exactly when trimming leaves nothing.
        EXPECT_EQ(textutil::isBlank(QString::fromLatin1(c.text)), QString::fromLatin1(c.trimmed).isEmpty()) << c.text;
    }
}

TEST(TrimBlanks, NoBreakSpaceIsNotABlank) {
    // The no-break space stays at the front while the trailing space goes.
    EXPECT_EQ(textutil::trimBlanks(QStringLiteral("\u00A0x ")), QStringLiteral("\u00A0x"));
    EXPECT_FALSE(textutil::isBlank(QStringLiteral("\u00A0")));
}

} // namespace
