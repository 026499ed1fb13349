/*
 * Checks EDiv's text and value helpers that need no server: left padding, splitting text at a
 * delimiter, building INSERT and UPDATE statements, small conversions, waiting and the machine
 * name. Zerar and FastStripString run as parameterised suites. Each case holds the input and also
 * the values the call must write back through its reference arguments. The statement builders skip
 * index 0 of both vectors and rewrite Boolean values in place, so some tests read the vector again
 * after the call. Message boxes and the clock are replaced by recording and manual versions
 * through scoped service objects.
 */
#include "util/EDiv.h"
#include "platform/core/Variant.h"
#include "platform/ui/MessageService.h"
#include "support/ManualClock.h"
#include <gtest/gtest.h>

namespace {

// One Zerar case: the input, the count and pad passed by reference, the expected result, and the
// values the call must leave in count and pad.
struct ZerarCase {
    QString text;
    qint16 count;
    QString pad;
    QString expected;
    qint16 countAfter;
    QString padAfter;
    // Lets gtest name a failing case by its quoted text.
    friend void PrintTo(const ZerarCase& c, std::ostream* os) { *os << '"' << c.text.toStdString() << '"'; }
};

class ZerarTest : public testing::TestWithParam<ZerarCase> {};

TEST_P(ZerarTest, PadsOnTheLeftAndWritesBack) {
    const ZerarCase& c = GetParam();
    EDiv ediv;
    qint16 count = c.count;
    QString pad = c.pad;
    EXPECT_EQ(ediv.Zerar(c.text, count, pad), c.expected);
    EXPECT_EQ(count, c.countAfter);
    EXPECT_EQ(pad, c.padAfter);
}

// Spaces are trimmed, then the text is padded on the left to count with the first character of
// pad, or 0 when pad is empty. Text already longer is returned whole and count becomes its length,
// so 12345 with 3 leaves count 5. An empty pad is written back as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZerarTest,
    testing::Values(ZerarCase{"7", 3, "", "007", 3, "0"}, ZerarCase{" 12 ", 4, "x", "xx12", 4, "x"},
                    ZerarCase{"12345", 3, "", "12345", 5, "0"}, ZerarCase{"", 3, "", "000", 3, "0"},
                    ZerarCase{"abc", 2, "0", "abc", 3, "0"}, ZerarCase{"5", 3, "ab", "aa5", 3, "ab"},
                    // only spaces are blanks: a tab or a line end is part of the text
                    ZerarCase{"\t7", 3, "", "0\t7", 3, "0"}, ZerarCase{" 7\r\n ", 4, "", "07\r\n", 4, "0"}));

struct StripCase {
    QString text;
    QString delimiter;
    bool result;
    QStringList pieces;
    friend void PrintTo(const StripCase& c, std::ostream* os) {
        *os << '"' << QString(c.text).replace("\r", "\\r").replace("\n", "\\n").toStdString() << '"';
    }
};

class FastStripStringTest : public testing::TestWithParam<StripCase> {};

TEST_P(FastStripStringTest, Splits) {
    const StripCase& c = GetParam();
    EDiv ediv;
    // The vector starts with stale entries, to show the call replaces its content instead of
    // appending to it.
    std::vector<QVariant> pieces{QString("stale"), QString("old")};
    EXPECT_EQ(ediv.FastStripString(c.text, c.delimiter, pieces), c.result);
    QStringList got;
    for (const auto& p : pieces)
        got << p.toString();
    EXPECT_EQ(got, c.pieces);
}

// Empty pieces between, before or after delimiters are dropped. Text of spaces only returns false
// with a single empty piece. A multi-character delimiter splits SQL batches at their GO lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, FastStripStringTest,
    testing::Values(StripCase{"a,,b", ",", true, {"a", "b"}}, StripCase{",a", ",", true, {"a"}},
                    StripCase{"a,b,", ",", true, {"a", "b"}}, StripCase{"whole text", ",", true, {"whole text"}},
                    StripCase{"   ", ",", false, {""}},
                    StripCase{"\t", ",", true, {"\t"}}, // a tab is text, not a blank
                    StripCase{"select 1\r\nGO\r\nselect 2\r\nGO\r\n", "\r\nGO\r\n", true, {"select 1", "select 2"}},
                    // The comparison is binary: a lower-case go is not a delimiter.
                    StripCase{"a\r\ngo\r\nb", "\r\nGO\r\n", true, {"a\r\ngo\r\nb"}}));

// Index 0 of both vectors is skipped and the table name is trimmed. Strings and dates are quoted,
// numbers are written bare, and true becomes -1, which is also written back into values.
TEST(EDivBuilders, InsertSqlRendersByTypeAndReplacesBooleans) {
    EDiv ediv;
    std::vector<QString> fields{"ignored", "a", "b", "c", "d"};
    std::vector<QVariant> values{QVariant(99), QString("x"), 5, true, QDate(2026, 1, 2)};
    EXPECT_EQ(ediv.InsertSQL("  T ", fields, values), "INSERT INTO T (a,b,c,d) VALUES ('x' , 5 , -1 , '2026-01-02' )");
    EXPECT_EQ(values[3].toInt(), -1) << "the caller's Boolean is replaced";
}

TEST(EDivBuilders, InsertSqlMatchesTheDocumentedExample) {
    EDiv ediv;
    std::vector<QString> fields{"", "a", "b"};
    std::vector<QVariant> values{QVariant(), QString("x"), 5};
    EXPECT_EQ(ediv.InsertSQL("T", fields, values), "INSERT INTO T (a,b) VALUES ('x' , 5 )");
}

// Both a null value and an invalid QVariant are written as NULL by either builder.
TEST(EDivBuilders, MissingValuesAreWrittenAsNull) {
    EDiv ediv;
    std::vector<QString> fields{"", "a", "b"};
    std::vector<QVariant> values{QVariant(), var::null(), QVariant()};
    EXPECT_EQ(ediv.InsertSQL("T", fields, values), "INSERT INTO T (a,b) VALUES (NULL , NULL )");
    std::vector<QVariant> update{QVariant(), QString("x"), var::null()};
    EXPECT_EQ(ediv.UpdateSQL("T", fields, update, "WHERE k=1"), "UPDATE T SET a='x',b=NULL WHERE k=1");
}

TEST(EDivBuilders, UpdateSqlJoinsAssignments) {
    EDiv ediv;
    std::vector<QString> fields{"", "n", "flag"};
    std::vector<QVariant> values{QVariant(), 2.5, false};
    // false is written as 0, and the caller's value also becomes 0.
    EXPECT_EQ(ediv.UpdateSQL("T", fields, values, "WHERE id = 3"), "UPDATE T SET n=2.5,flag=0 WHERE id = 3");
    EXPECT_EQ(values[2].toInt(), 0);
}

TEST(EDivSmallHelpers, IsNuloAndBooleans) {
    EDiv ediv;
    EXPECT_EQ(ediv.IsNulo(var::null(), 7).toInt(), 7);
    EXPECT_EQ(ediv.IsNulo(3, 7).toInt(), 3);
    // Only Null is replaced; an invalid QVariant is Empty and passes through unchanged.
    EXPECT_TRUE(var::isEmpty(ediv.IsNulo(QVariant(), 7))) << "Empty is not Null";
    EXPECT_EQ(ediv.BoolToInt(true), 1);
    EXPECT_EQ(ediv.BoolToInt(false), 0);
    EXPECT_EQ(ediv.MonthName(3), QString::fromUtf8("Março"));
    EXPECT_EQ(ediv.MonthName(12), "Dezembro");
}

TEST(EDivSmallHelpers, IntToBoolRefusesOtherValuesWithAMessage) {
    auto recorder = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService scope(recorder);
    EDiv ediv;
    EXPECT_FALSE(ediv.IntToBool(0));
    EXPECT_TRUE(ediv.IntToBool(1));
    EXPECT_TRUE(recorder->entries().empty());
    // Any value other than 0 or 1 returns false and shows one box with style 0.
    EXPECT_FALSE(ediv.IntToBool(2));
    ASSERT_EQ(recorder->entries().size(), 1u);
    EXPECT_EQ(recorder->entries()[0].text, QString::fromUtf8("Esta Função só deve ser utilizada com valores de 1 e 0"));
    EXPECT_EQ(recorder->entries()[0].style, 0);
}

// The manual clock stands in for real time, so waits end at once and their length is read from
// elapsedMs.
TEST(EDivEspera, WaitsWholeSecondsOfTheClock) {
    auto clock = std::make_shared<testsupport::ManualClock>();
    ui::ScopedClock scopedClock(clock);
    EDiv ediv;
    ediv.Espera(0);
    ediv.Espera(-3);
    EXPECT_EQ(clock->elapsedMs(), 0) << "no wait for zero or less";
    ediv.Espera(2);
    // The start is kept to the second, so the wait lasts between one and two seconds.
    EXPECT_GT(clock->elapsedMs(), 1000);
    EXPECT_LE(clock->elapsedMs(), 2000);
}

TEST(EDivSmallHelpers, MachineNameIsFilled) {
    EDiv ediv;
    QVariant name = QString("unchanged");
    ASSERT_TRUE(ediv.GetMachineName(name));
    EXPECT_FALSE(name.toString().isEmpty());
    EXPECT_NE(name.toString(), "unchanged");
}

} // namespace
