/*
 * Exercises three keyed collections: CCTotalizador's code search, column totals and key handling;
 * cAcServerTermCOL, which answers missing entries with nullptr; and cUserCOL, which throws on
 * them. Each test builds its own collection, so no state is shared between tests.
 */
#include "acserver/CTotalizador.h"
#include "acserver/cAcServerTerm.h"
#include "acserver/cUser.h"
#include <gtest/gtest.h>

using namespace acserver;

// Find gives the 1-based position of the first entry whose code, with spaces trimmed, equals the
// argument exactly, or -1. "  A1 " at 1 wins over "A1" at 3. Tabs and newlines are kept, so only
// "\tC3\n" finds entry 4.
TEST(CCTotalizador, FindTrimsTheStoredCodeButNotTheArgument) {
    CCTotalizador c;
    EXPECT_EQ(c.Find("A"), -1);
    c.add("  A1 ", "first", "");
    c.add("B2", "second", "");
    c.add("A1", "third", "");
    EXPECT_EQ(c.Find("A1"), 1);
    EXPECT_EQ(c.Find("B2"), 2);
    EXPECT_EQ(c.Find(" B2"), -1);
    EXPECT_EQ(c.Find("b2"), -1); // exact comparison
    c.add("\tC3\n", "fourth", "");
    EXPECT_EQ(c.Find("C3"), -1) << "only spaces are trimmed";
    EXPECT_EQ(c.Find("\tC3\n"), 4);
}

// Columns 1 to 6 are summed over all entries; any other column gives a zero Currency. Column 2,
// 0.0001 + 0.0002, has units() 3, so one unit is a ten-thousandth. Column 6 gives -2 + 7 = 5.
TEST(CCTotalizador, TotalVerticalSumsOneColumnAndGivesZeroOutsideThem) {
    CCTotalizador c;
    using T = CCTotalizador::Totals;
    c.add("1", "", "",
          T{Currency::fromDouble(1.5), Currency::fromDouble(0.0001), {}, {}, {}, Currency::fromDouble(-2)});
    c.add("2", "", "",
          T{Currency::fromDouble(2.25), Currency::fromDouble(0.0002), {}, {}, {}, Currency::fromDouble(7)});
    EXPECT_EQ(c.TotalVertical(1), Currency::fromDouble(3.75));
    EXPECT_EQ(c.TotalVertical(2).units(), 3);
    EXPECT_EQ(c.TotalVertical(6), Currency::fromDouble(5));
    EXPECT_EQ(c.TotalVertical(3), Currency());
    EXPECT_EQ(c.TotalVertical(0), Currency());
    EXPECT_EQ(c.TotalVertical(7), Currency());
}

// Missing positions and keys, and a second add under an existing key, throw CollectionError.
// Removing "K1" shifts "2" to position 1.
TEST(CCTotalizador, KeysPositionsAndMissingEntries) {
    CCTotalizador c;
    c.add("1", "a", "x", {}, "K1");
    c.add("2", "b", "y"); // no key
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Item("k1")->Descricao, "a"); // keys compare without case
    EXPECT_EQ(c.Item(2)->Afecta, "y");
    EXPECT_THROW(c.Item(3), CollectionError);
    EXPECT_THROW(c.Item("K2"), CollectionError);
    EXPECT_THROW(c.add("3", "", "", {}, "K1"), CollectionError);
    c.Remove("K1");
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Item(1)->Codigo, "2");
}

// Unlike CCTotalizador, missing entries give nullptr. A second add under K7 still returns a
// record, but the collection keeps the first, named Porta, and a count of 1.
TEST(cAcServerTermCOL, MissingRecordsGiveNothingAndARepeatedKeyIsLeftOut) {
    cAcServerTermCOL c;
    auto t = c.add(7, "Porta", " ", 0, "10.0.0.7", "001A2B3C4D5E", 77, "2", "5", terminalKey(7));
    EXPECT_EQ(terminalKey(7), "K7");
    EXPECT_EQ(c.Item("K7"), t);
    EXPECT_EQ(c.Item(1)->HardwareID, 77);
    EXPECT_EQ(c.Item(2), nullptr);
    EXPECT_EQ(c.Item("K8"), nullptr);
    auto again = c.add(7, "Outra", " ", 0, "", "", 0, "", "", terminalKey(7));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Item("K7")->TermName, "Porta");
}

// Users are keyed by "K" plus the ID. A repeated ID and a missing position throw CollectionError.
// The loop sums one user's UserAuthenticationType, which is the last add argument, 3.
TEST(cUserCOL, KeyedByIDWithDuplicatesRefused) {
    cUserCOL users;
    auto u = users.add("0000100001", "Ana", 1, "pw", "", "1", "5", 2, 3);
    EXPECT_EQ(u->TerminalList, "");
    EXPECT_EQ(users.FindUser("0000100001"), u);
    EXPECT_EQ(users.FindUser("0000100002"), nullptr);
    EXPECT_EQ(users.Item("K0000100001")->UserRf2, "5");
    EXPECT_THROW(users.add("0000100001", "Ana again", 1, "", "", "", "", 0, 0), CollectionError);
    EXPECT_THROW(users.Item(2), CollectionError);
    int n = 0;
    for (const auto& each : users)
        n += each->UserAuthenticationType;
    EXPECT_EQ(n, 3);
}
