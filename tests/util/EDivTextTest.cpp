// EDiv's text and number helpers.
#include "platform/core/Codepage.h"
#include "platform/ui/MessageService.h"
#include "util/EDiv.h"
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Built once for the whole file; the tests below read its codes in the order "9", "40", "1", "3",
// "11", "256" and its texts from "A4 210x297mm" to "Definido".
const QString kPaperList = EDiv().FillListaPrinterPaperSize();

// Turns each value into its string form, so a vector result can be compared with a QStringList in
// one EXPECT_EQ and both sides are printed on failure.
QStringList texts(const std::vector<QVariant>& values) {
    QStringList out;
    for (const QVariant& v : values)
        out << v.toString();
    return out;
}

} // namespace

TEST(EDivValueList, EselChaveFindsTheCodeWithoutCaseAndRaisesForAMissingOne) {
    EDiv e;
    EXPECT_EQ(e.eselChave("9", kPaperList), "A4 210x297mm");
    EXPECT_EQ(e.eselChave("256", kPaperList), "Definido");
    // The code matches "B" regardless of case, and everything after the first colon is the text,
    // so later colons are kept.
    EXPECT_EQ(e.eselChave("b", "A:first;B:second:with colon;"), "second:with colon");
    // An empty list gives an empty text rather than raising, unlike the missing code checked
    // below.
    EXPECT_EQ(e.eselChave("x", ""), "");
    // a list without its final ";" loses its last entry
    EXPECT_EQ(e.eselChave("A", "A:1;B:2"), "1");
    // A try block instead of EXPECT_THROW, so the error's number can be checked as OutOfRange.
    try {
        e.eselChave("B", "A:1;B:2");
        FAIL() << "no error for a code that is not an entry";
    } catch (const EDivError& error) {
        EXPECT_EQ(error.number(), EDivError::OutOfRange);
    }
    // "7" is not one of the list's codes, so the lookup raises.
    EXPECT_THROW(e.eselChave("7", kPaperList), EDivError);
}

TEST(EDivValueList, EselToArrayGivesCodesAndTexts) {
    EDiv e;
    // The stale row shows that eselToArray replaces the vector's contents with exactly two rows:
    // codes, then texts.
    std::vector<QStringList> a{{"stale"}};
    e.eselToArray(kPaperList, a);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0], (QStringList{"9", "40", "1", "3", "11", "256"}));
    EXPECT_EQ(a[1].first(), "A4 210x297mm");
    EXPECT_EQ(a[1].last(), "Definido");
    // With an empty list, row 0 ends empty, and the codes from the previous call are gone.
    e.eselToArray("", a);
    EXPECT_TRUE(a[0].isEmpty());
}

TEST(EDivText, StripStringKeepsEmptyPiecesAndTrims) {
    struct Case {
        QString text, delimiter;
        QStringList pieces;
    };
    // Adjacent and trailing delimiters give empty pieces, each piece is trimmed, a two-character
    // delimiter is matched whole, and an empty text still gives one empty piece.
    const Case cases[] = {
        {"a;;b", ";", {"a", "", "b"}},
        {" a ; b ", ";", {"a", "b"}},
        {"  whole  ", ";", {"whole"}},
        {"a<>b<>", "<>", {"a", "b", ""}},
        {"a;b", "", {"a;b"}}, // an empty delimiter is never found
        {"", ";", {""}},
    };
    EDiv e;
    for (const Case& c : cases) {
        // Seeded with "old" to show that StripString clears its output before filling it.
        std::vector<QVariant> pieces{QString("old")};
        EXPECT_TRUE(e.StripString(c.text, c.delimiter, pieces));
        EXPECT_EQ(texts(pieces), c.pieces) << c.text.toStdString();
    }
    // FastStripString drops the empty piece StripString keeps
    std::vector<QVariant> fast;
    e.FastStripString("a;;b", ";", fast);
    EXPECT_EQ(texts(fast), (QStringList{"a", "b"}));
}

TEST(EDivText, LineBreaksCharactersAndWords) {
    EDiv e;
    // Each "\r" and each "\n" becomes one "|" and the outer spaces go, giving "a||b|"; with an
    // empty replacement the breaks stay and only the spaces are trimmed.
    EXPECT_EQ(e.StripVBCRLFString(" a\r\nb\n ", "|-"), "a||b|");
    EXPECT_EQ(e.StripVBCRLFString(" a\r\nb ", ""), "a\r\nb");
    // The count is case-sensitive, so "A" is not counted; a two-character search gives 0 even
    // though "ab" occurs once.
    EXPECT_EQ(e.ContaCHR("Abcab", "a"), 2);
    EXPECT_EQ(e.ContaCHR("Abcab", "ab"), 0);
    EXPECT_EQ(e.ContaCHR("", "a"), 0);

    std::vector<QString> words{"stale"};
    // Both outputs start with stale values to show that GetArg overwrites them.
    qint32 count = -1;
    // Slot 0 stays empty and the words start at slot 1; the double space yields an empty word that
    // counts, so "run  fast x" gives 4.
    e.GetArg("run  fast x", words, count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(words, (std::vector<QString>{"", "run", "", "fast", "x"}));
    e.GetArg("alone", words, count); // one word is word 1
    EXPECT_EQ(count, 1);
    EXPECT_EQ(words, (std::vector<QString>{"", "alone"}));
}

TEST(EDivText, SortArrayBothWaysNumbersByValue) {
    EDiv e;
    std::vector<QVariant> v{3, 1, 2};
    // A second argument of 1 sorts ascending and 0 sorts descending.
    e.SortArray(v, 1);
    EXPECT_EQ(v, (std::vector<QVariant>{1, 2, 3}));
    e.SortArray(v, 0);
    EXPECT_EQ(v, (std::vector<QVariant>{3, 2, 1}));
    // Numbers are compared by value, so 9.5 < 10 < 100, unlike text order, where "100" would come
    // before "9.5".
    std::vector<QVariant> mixed{10, 9.5, 100};
    e.SortArray(mixed, 1);
    EXPECT_EQ(mixed, (std::vector<QVariant>{9.5, 10, 100}));
    std::vector<QVariant> words{QString("b"), QString("B"), QString("a")};
    e.SortArray(words, 1);
    EXPECT_EQ(texts(words), (QStringList{"B", "a", "b"})); // character codes
}

TEST(EDivBits, BinaryTextsAndTheScrambler) {
    EDiv e;
    // At least eight digits (5 gives "00000101") and more when needed (300 gives nine); n is taken
    // by reference.
    qint16 n = 5;
    EXPECT_EQ(e.DecToBin(n), "00000101");
    EXPECT_EQ(n, 0) << "the argument is consumed";
    n = 300;
    EXPECT_EQ(e.DecToBin(n), "100101100");
    EXPECT_EQ(e.BinToDec("00000101"), 5);
    EXPECT_EQ(e.BinToDec("100101100"), 300);
    EXPECT_EQ(e.BinToDec(""), 0);
    EXPECT_EQ(e.InverteBin("10111110"), "00010100"); // 190 flipped is 01000001, halves swapped

    // A one-character text comes back as one character; an empty one comes back empty.
    EXPECT_EQ(e.Encrypt("A"), QString(QChar(235)));
    EXPECT_EQ(e.Encrypt(""), "");
    // All 256 byte values go through Windows-1252, so the round trip is checked for every
    // character of that code page.
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    const QString every = codepage::fromWindows1252(all);
    const QString scrambled = e.Encrypt(every);
    EXPECT_NE(scrambled, every);
    EXPECT_EQ(e.Decrypt(scrambled), every);
}

TEST(EDivNumbers, ArredondaRoundsInDecimalWhateverTheSeparator) {
    struct Case {
        double num;
        qint16 decimals;
        double expected;
    };
    // Halves round away from zero (2.345 to 2.35, -2.5 to -3), and 0.0001 at three places gives 0.
    const Case cases[] = {
        {2.345, 2, 2.35},     {2.344, 2, 2.34}, {-2.345, 2, -2.35},          {2.5, 0, 3},    {-2.5, 0, -3},
        {1.23456, 4, 1.2346}, {0.05, 1, 0.1},   {1234567.891, 1, 1234567.9}, {0.0001, 3, 0},
    };
    // Boxes raised while guard lives are recorded instead of shown, so the test can count them.
    auto boxes = std::make_shared<ui::RecordingMessageService>();
    ui::ScopedMessageService guard(boxes);
    EDiv e;
    // pt_PT writes decimals with a comma, so a result that passed through locale-formatted text
    // would differ between the two runs.
    for (const char* locale : {"C", "pt_PT"}) {
        QLocale::setDefault(QLocale(locale));
        for (const Case& c : cases)
            EXPECT_DOUBLE_EQ(e.Arredonda(c.num, c.decimals), c.expected) << locale << " " << c.num;
    }
    // The default locale is restored for the tests that follow.
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(boxes->entries().empty());

    // Both out-of-range calls return 0 and raise one box each; only the first box's text and style
    // are checked.
    EXPECT_EQ(e.Arredonda(2.5, 5), 0);
    EXPECT_EQ(e.Arredonda(2.5, -1, 3), 0);
    const auto shown = boxes->entries();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "O Número de casas Decimais tem que ser  entre (0 e 4)");
    EXPECT_EQ(shown[0].style, ui::vbOKOnly);
}
