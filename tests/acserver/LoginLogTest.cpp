// The authentication records, their sort and the relay of terminal sync status.
#include "acserver/cAcServer.h"
#include "acserver/cAcServerLoginLog.h"
#include <gtest/gtest.h>

using namespace acserver;

namespace {

// Collects the LogIndex of each record in the collection's current order.
std::vector<qint32> indexes(const cAcServerLoginLogCOL& c) {
    std::vector<qint32> out;
    for (const auto& r : c)
        out.push_back(r->LogIndex);
    return out;
}

// Gives 08:00 plus the given second on that day of December 2026.
QDateTime at(int day, int second) { return QDateTime(QDate(2026, 12, day), QTime(8, 0, second)); }

} // namespace

// SortKey is the time as "yyyy-MM-dd hh:mm:ss" followed by the index, so index 12 at 08:00:05
// gives "2026-12-01 08:00:0512". A second add under "k12" matches "K12" regardless of case: the
// first record stays and the count remains 1, yet the new record is returned. An add without a key
// still counts, and Item(3) past the end gives nullptr.
TEST(cAcServerLoginLogCOL, AddBuildsTheSortKeyAndKeepsTheFirstUnderAKey) {
    cAcServerLoginLogCOL c;
    const auto r = c.add(12, 3, "Entrada", 0, 1, -1, 2, "0000100001", at(1, 5), loginLogKey(12));
    EXPECT_EQ(r->SortKey, "2026-12-01 08:00:0512");
    EXPECT_EQ(r->Processado, 0);
    const auto again = c.add(12, 4, "Outro", 0, 1, -1, 2, "0000100009", at(2, 0), "k12");
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Item("K12")->TerminalID, 3);
    EXPECT_EQ(again->TerminalID, 4); // handed back all the same
    c.add(13, 3, "", 0, 1, -1, 0, "x", at(1, 6));
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Item(3), nullptr);
}

// Sort compares SortKeys as text, so records in the same second order by index as text: index 10
// comes before 9. In the last case, seconds 0, 0, 1, 1, 2, 3, 3, 9 give 2, 6, 1, 5, 8, 3, 4, 7.
TEST(cAcServerLoginLogCOL, SortOrdersByTimeThenIndexAsText) {
    struct Case {
        std::vector<std::pair<int, int>> added; // (index, second) of the same day, in order of adding
        std::vector<qint32> sorted;
    };
    const Case cases[] = {
        {{}, {}},
        {{{1, 0}}, {1}},
        {{{2, 1}, {1, 0}}, {1, 2}},
        {{{9, 0}, {10, 0}}, {10, 9}}, // same second: "...10" < "...9"
        {{{3, 2}, {1, 9}, {2, 0}}, {2, 3, 1}},
        {{{7, 7}, {6, 6}, {5, 5}, {4, 4}, {3, 3}, {2, 2}, {1, 1}}, {1, 2, 3, 4, 5, 6, 7}},
        {{{5, 1}, {1, 1}, {4, 3}, {2, 0}, {3, 3}, {8, 2}, {6, 0}, {7, 9}}, {2, 6, 1, 5, 8, 3, 4, 7}},
    };
    for (const Case& k : cases) {
        cAcServerLoginLogCOL c;
        for (auto [index, second] : k.added)
            c.add(index, 1, "", 0, 1, -1, 0, "u", at(1, second), loginLogKey(index));
        c.Sort();
        EXPECT_EQ(indexes(c), k.sorted);
        // Each key must still find its own record after the sort.
        for (auto [index, second] : k.added) // keys move with their records
            EXPECT_EQ(c.Item(loginLogKey(index))->LogIndex, index);
    }
}

// An exact half goes to the even neighbour, so 0.5 gives 0 and 2.5 gives 2; other values round to
// the nearest.
TEST(roundHalfEven, HalvesGoToTheEvenNeighbour) {
    EXPECT_EQ(roundHalfEven(0.5), 0);
    EXPECT_EQ(roundHalfEven(1.5), 2);
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(3.5), 4);
    EXPECT_EQ(roundHalfEven(2.4), 2);
}

// Only entries that parse as whole integers are kept: "x" and "1.5" are dropped, and an empty list
// gives none.
TEST(terminalIdsOfList, WholeIdsOnly) {
    EXPECT_EQ(terminalIdsOfList("1;11;"), (std::vector<qint32>{1, 11}));
    EXPECT_EQ(terminalIdsOfList("x;7;1.5;"), (std::vector<qint32>{7}));
    EXPECT_TRUE(terminalIdsOfList("").empty());
}

// Before StartRealTimeEvent no status is relayed. While capturing, status 1 with 0 done raises
// progress 100 and complete, even when total is 4. With 2 of 4 done it raises nothing. Status 2
// with 5 of 5 done raises only progress 1.
TEST(cAcServer, SyncStatusIsRelayedOnlyWhileCapturing) {
    struct Case {
        qint32 status, done, total;
        std::vector<QString> raised;
    };
    const Case cases[] = {
        {1, 0, 0, {"progress 7 100", "complete 7"}},
        {0x264, 0, 0, {"progress 7 100", "complete 7", "complete 7"}},
        {0x264, 5, 5, {"complete 7"}},
        {2, 5, 5, {"progress 7 1"}},
        {1, 0, 4, {"progress 7 100", "complete 7"}},
        {1, 2, 4, {}},
    };
    for (const Case& k : cases) {
        cAcServer s;
        std::vector<QString> raised;
        QObject::connect(&s, &cAcServer::TerminalSyncProgress,
                         [&](qint32 t, qint32 p) { raised.push_back(QString("progress %1 %2").arg(t).arg(p)); });
        QObject::connect(&s, &cAcServer::TerminalSyncComplete,
                         [&](qint32 t) { raised.push_back(QString("complete %1").arg(t)); });
        s.objTerminalEvent_OnTerminalSyncStatus(7, k.status, k.done, k.total, 0);
        EXPECT_TRUE(raised.empty()) << "not capturing";
        s.StartRealTimeEvent();
        s.objTerminalEvent_OnTerminalSyncStatus(7, k.status, k.done, k.total, 0);
        s.StopRealTimeEvent();
        EXPECT_EQ(raised, k.raised) << k.status << " " << k.done << "/" << k.total;
    }
}
