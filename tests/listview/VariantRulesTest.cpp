// The value rules shared by the binding: equality, numbers and dates read from
// texts, and code lookups in a value list.
#include "listview/VariantRules.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <gtest/gtest.h>

namespace {

TEST(VariantRules, EqualityFollowsTheOldVariantComparison) {
    // An invalid QVariant equals an empty text, zero and another invalid value, while var::null()
    // equals nothing, not even another null.
    const struct {
        QVariant a, b;
        bool equal;
    } cases[] = {
        {"12", 12, true},         {12, "12.0", true},       {12.5, "12,5", true},
        {"12", "12.0", false},    {"abc", "ABC", false},    {QVariant(), "", true},
        {QVariant(), 0, true},    {QVariant(), "x", false}, {var::null(), var::null(), false},
        {var::null(), "", false}, {"x", 0, false},          {QVariant(), QVariant(), true},
    };
    // Every pair is checked in both orders, so a rule that holds only one way round fails the
    // second expectation.
    for (const auto& c : cases) {
        EXPECT_EQ(lv::valuesEqual(c.a, c.b), c.equal)
            << c.a.toString().toStdString() << " / " << c.b.toString().toStdString();
        EXPECT_EQ(lv::valuesEqual(c.b, c.a), c.equal) << "not symmetric";
    }
}

// Comma and point are both read as the decimal separator and blanks around a number are ignored,
// while a non-number or null gives no result. Dates are read day first or in ISO order, an
// impossible day is refused, and output is written day first with a comma decimal.
TEST(VariantRules, NumbersAndDatesAreReadFromTheirTexts) {
    EXPECT_EQ(lv::asNumber("-2,5"), -2.5);
    EXPECT_EQ(lv::asNumber(" 1.25 "), 1.25);
    EXPECT_FALSE(lv::asNumber("abc"));
    EXPECT_FALSE(lv::asNumber(var::null()));
    EXPECT_EQ(lv::asDateTime("31/12/1999"), QDateTime(QDate(1999, 12, 31), QTime(0, 0)));
    EXPECT_EQ(lv::asDateTime("2001-01-02 10:30:00"), QDateTime(QDate(2001, 1, 2), QTime(10, 30)));
    EXPECT_FALSE(lv::asDateTime("30/02/2001"));
    EXPECT_EQ(lv::valueText(QDateTime(QDate(2001, 1, 2), QTime(10, 30))), "02/01/2001 10:30:00");
    EXPECT_EQ(lv::numberText(-1234.5, 2), "-1234,50");
}

// A list is code:text pairs, each ended by a semicolon. An empty text after the colon is a found
// entry that yields an empty string, which differs from no result.
TEST(VariantRules, ValueListsAreLookedUpByCodeWithoutRegardToCase) {
    const QString list = "9:A4 210x297mm;a:Letra;B:;";
    EXPECT_EQ(lv::valueListText("9", list), "A4 210x297mm");
    EXPECT_EQ(lv::valueListText("A", list), "Letra");
    EXPECT_EQ(lv::valueListText("b", list), "");
    // A code absent from the list, or an empty list, gives no result at all.
    EXPECT_FALSE(lv::valueListText("7", list));
    EXPECT_FALSE(lv::valueListText("9", ""));
    EXPECT_FALSE(lv::valueListText("C", "A:x;C:y")); // the last entry has no semicolon
}

} // namespace
