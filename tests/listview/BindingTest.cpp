// The binding core: defining columns in one go, loading rows from an embedded
// site, the current row, and the list view's events turned into the manager's.
#include "ListViewFixture.h"
#include <QSignalSpy>
#include <QTest>

using lvtest::ListViewTest;

namespace {

// Ordered by NumRegisto so that view row i holds record i, with view rows counted from 1.
const QString kAll = "select NumRegisto, Nome, Valor, Nascido, Tipo, Obs from Pessoas order by NumRegisto";

class Binding : public ListViewTest {
protected:
    // AssignColumns takes caption, width and alignment triples. AssignFormats takes one triple per
    // column: a format kind, a number used by that kind (two decimals for Valor, as the loaded
    // text shows) and a code:text list that turns Tipo's A, B and C into display names.
    void assignPessoas() {
        lvw->AssignColumns({"Nome", 1500, 0, "Valor", 900, 1, "Nascido", 1200, 0, "Tipo", 1200, 0, "Obs", 900, 0});
        lvw->AssignFormats({0, 0, "", 1, 2, "", 3, 0, "", 4, 0, "A:Zulu;B:Alfa;C:Mike;", 2, 0, ""});
        lvw->AssignFields({"Nome", "Valor", "Nascido", "Tipo", "Obs"});
    }
};

TEST_F(Binding, AssignColumnsRefusesABadDefinitionAndKeepsTheColumns) {
    // One valid column is set first, so each bad definition can be shown to leave it in place.
    lvw->AssignColumns({"A", 100, 0});
    struct Case {
        QVariantList columns;
        QString text;
        int style;
        QString title;
    } cases[] = {
        {{"A", 100, 0, "B", 100, 0, "C"}, "Erro Na Definição das Colunas", ui::vbOKOnly, ""},
        {{"A", 100, 1, "B", 100, 0},
         "A Primeira Coluna do ListView Tem Que Ser Alinhada à Esquerda!",
         ui::vbExclamation,
         "Atenção:"},
    };
    // Each case must raise exactly one message box with the expected text and style; an empty
    // expected title stands for the program title.
    for (const Case& c : cases) {
        boxes->clear();
        lvw->AssignColumns(c.columns);
        ASSERT_EQ(boxes->entries().size(), 1u);
        EXPECT_EQ(boxes->entries()[0].text, c.text);
        EXPECT_EQ(boxes->entries()[0].style, c.style);
        EXPECT_EQ(boxes->entries()[0].title, c.title.isEmpty() ? ui::programTitle() : c.title);
        EXPECT_EQ(view->headerCount(), 1);
        EXPECT_EQ(view->headerText(1), "A");
    }
    boxes->clear();
    // Two format triples for a single defined column is a count mismatch, reported with a critical
    // box.
    lvw->AssignFormats({0, 0, "", 1, 0, ""}); // two triples for one column
    ASSERT_EQ(boxes->entries().size(), 1u);
    EXPECT_EQ(boxes->entries()[0].text, "Erro Na Definição das Formatações!");
    EXPECT_EQ(boxes->entries()[0].style, ui::vbCritical);
}

TEST_F(Binding, AssignFormatsGivesEachSortableColumnAHiddenSortColumn) {
    assignPessoas();
    const auto& t = lvw->columnTable();
    // Sort columns are appended after the visible ones in column order, and each points back to
    // its visible column through sourceIndex.
    ASSERT_EQ(t.size(), 8u); // five visible, then Valor, Nascido and Tipo's sort columns
    EXPECT_EQ(t[5].caption, "Ardun_ORD_2_Valor");
    EXPECT_EQ(t[6].caption, "Ardun_ORD_3_Nascido");
    EXPECT_EQ(t[7].caption, "Ardun_ORD_4_Tipo");
    EXPECT_EQ(t[7].sourceIndex, 3);
    EXPECT_TRUE(t[7].sortColumn);
    // Each header's tag is the index of the column it sorts by: its own column for Nome and Obs,
    // and its hidden sort column for the other three.
    const int tags[] = {0, 5, 6, 7, 4};
    for (int h = 1; h <= 5; ++h)
        EXPECT_EQ(view->headerTag(h).toInt(), tags[h - 1]) << h;
}

TEST_F(Binding, LoadFillsEveryKindOfCellCountsOnceAndChecksEachRow) {
    assignPessoas();
    std::vector<qint32> counts, rows;
    // RecordCount must fire once with the total, and ActualRecord once per row as that row is
    // loaded.
    QObject::connect(lvw.get(), &CListViewManager::RecordCount, [&](qint32& n) { counts.push_back(n); });
    QObject::connect(lvw.get(), &CListViewManager::ActualRecord, [&](qint32& n) { rows.push_back(n); });
    lvw->Load(conn(), kAll);

    EXPECT_EQ(counts, std::vector<qint32>{5});
    EXPECT_EQ(rows, (std::vector<qint32>{1, 2, 3, 4, 5}));
    ASSERT_EQ(view->itemCount(), 5);
    EXPECT_EQ(column(0), (QStringList{"Beatriz", "ana", "Carlos", "Duarte", "Eva"}));
    // Numbers use a comma and two decimals, and dates are day/month/year; the last record's nulls
    // show as empty text.
    EXPECT_EQ(column(1), (QStringList{"10,00", "-2,50", "2,00", "100,00", ""}));
    EXPECT_EQ(column(2), (QStringList{"15/03/2001", "31/12/1999", "02/01/2001", "09/07/1980", ""}));
    EXPECT_EQ(column(3), (QStringList{"Alfa", "Zulu", "Mike", "Zulu", ""}));
    EXPECT_EQ(column(4), (QStringList{"x", "", "z", "y", ""}));
    EXPECT_EQ(column(5).last(), QString(20, '0')); // a Null number sorts as zero
    // Sort text is 20 characters and zero-padded, so text order follows number order; the first
    // record's 10,00 becomes ...0010.
    EXPECT_EQ(column(5).first(), "00000000000000000010");
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(view->checked(i));
        EXPECT_EQ(view->tag(i).toInt(), i); // IdField defaults to NumRegisto
    }
    EXPECT_EQ(lvw->IdField(), "NumRegisto");
    // Load leaves the first row current, which is marked by a bold first cell.
    EXPECT_EQ(lvw->LastItemClickedIndex(), 1);
    EXPECT_TRUE(view->bold(1, 0));
    EXPECT_FALSE(view->bold(1, 1));
}

TEST_F(Binding, LoadKeepsTheFirstStatementAndRepeatsTheLastOne) {
    assignPessoas();
    // Surrounding spaces are trimmed before the statement is stored.
    lvw->Load(conn(), "  select * from Pessoas where NumRegisto <= 2  ");
    EXPECT_EQ(lvw->FirstSQL(), "select * from Pessoas where NumRegisto <= 2");
    EXPECT_EQ(lvw->LastSQL(), lvw->FirstSQL());
    lvw->Load(conn(), "select * from Pessoas where NumRegisto <= 3");
    EXPECT_EQ(lvw->FirstSQL(), "select * from Pessoas where NumRegisto <= 2");
    EXPECT_EQ(lvw->LastSQL(), "select * from Pessoas where NumRegisto <= 3");
    view->clearItems();
    // Load without a statement reruns LastSQL, here the three-row query.
    lvw->Load(conn());
    EXPECT_EQ(view->itemCount(), 3);
}

TEST_F(Binding, LoadWithKeepPositionSelectsTheSameRowOrTheLast) {
    assignPessoas();
    lvw->Load(conn(), kAll);
    view->setSelectedItem(5);
    // Keeping position asks for row 5, which no longer exists, so the last row, 3, is selected and
    // made current.
    lvw->Load(conn(), "select * from Pessoas where NumRegisto <= 3 order by NumRegisto", true);
    EXPECT_EQ(view->selectedItem(), 3);
    EXPECT_EQ(lvw->LastItemClickedIndex(), 3);
    EXPECT_TRUE(view->bold(3, 0));
}

TEST_F(Binding, LoadOfNoRowsCountsZeroAndLeavesNoCurrentItem) {
    assignPessoas();
    lvw->Load(conn(), kAll);
    std::vector<qint32> counts;
    QObject::connect(lvw.get(), &CListViewManager::RecordCount, [&](qint32& n) { counts.push_back(n); });
    // An empty result still raises RecordCount, with 0.
    lvw->Load(conn(), "select * from Pessoas where 1 = 0");
    EXPECT_EQ(counts, std::vector<qint32>{0});
    EXPECT_EQ(view->itemCount(), 0);
    EXPECT_EQ(lvw->LastItemClicked(), 0u);
}

TEST_F(Binding, CancelStopsExactlyWhereTheHandlerSetItAndIsClearedAfter) {
    assignPessoas();
    // Setting Cancel while row 2 is reported stops loading after that row; Load clears the flag
    // again before returning.
    QObject::connect(lvw.get(), &CListViewManager::ActualRecord, [&](qint32& n) {
        if (n == 2)
            lvw->setCancel(true);
    });
    lvw->Load(conn(), kAll);
    EXPECT_EQ(view->itemCount(), 2);
    EXPECT_FALSE(lvw->Cancel());
}

TEST_F(Binding, AFailingStatementShowsItsNumberAndText) {
    assignPessoas();
    // The failing Load shows one critical box whose text starts with the error number followed by
    // " - ", and leaves Cancel false.
    lvw->Load(conn(), "select * from NoSuchTable");
    ASSERT_EQ(boxes->entries().size(), 1u);
    EXPECT_TRUE(boxes->entries()[0].text.startsWith("208 - ")) << boxes->entries()[0].text.toStdString();
    EXPECT_EQ(boxes->entries()[0].style, ui::vbCritical);
    EXPECT_FALSE(lvw->Cancel());
}

TEST_F(Binding, AddItemAppendsACheckedCurrentRowAndUpdateRefillsTheSelectedOne) {
    assignPessoas();
    lvw->Load(conn(), "select * from Pessoas where NumRegisto <= 2 order by NumRegisto");
    std::vector<std::pair<ui::ItemId, ui::ItemId>> clicks;
    QObject::connect(lvw.get(), &CListViewManager::ListItemClick,
                     [&](ui::ItemId a, ui::ItemId b) { clicks.emplace_back(a, b); });
    // AddItem appends the row and checks it. It moves the selection and the bold mark to the new
    // row and raises ListItemClick once, with the new item as both arguments.
    lvw->AddItem(conn(), "select * from Pessoas where NumRegisto = 4");
    ASSERT_EQ(view->itemCount(), 3);
    EXPECT_EQ(view->text(3, 0), "Duarte");
    EXPECT_TRUE(view->checked(3));
    EXPECT_EQ(view->selectedItem(), 3);
    EXPECT_FALSE(view->bold(1, 0));
    EXPECT_TRUE(view->bold(3, 0));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].first, view->itemId(3));
    EXPECT_EQ(clicks[0].second, view->itemId(3));

    // Rewrites the cells of the selected row, now row 3, from a different record without adding a
    // row.
    lvw->UpdateSelectedItem(conn(), "select * from Pessoas where NumRegisto = 3");
    EXPECT_EQ(view->text(3, 0), "Carlos");
    EXPECT_EQ(view->text(3, 3), "Mike");
    EXPECT_EQ(view->itemCount(), 3);
    // Unlike Load, AddItem lets the database exception propagate instead of showing a box.
    EXPECT_THROW(lvw->AddItem(conn(), "select * from NoSuchTable"), ado::Exception);
}

TEST_F(Binding, ClicksAndChecksMoveTheCurrentRowAndSayWhereFrom) {
    assignPessoas();
    lvw->Load(conn(), kAll);
    // The widget must be shown and exposed before visualItemRect gives a rectangle that can be
    // clicked.
    view->widget()->resize(600, 300);
    view->widget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->widget()));
    std::vector<std::pair<ui::ItemId, ui::ItemId>> clicks;
    QObject::connect(lvw.get(), &CListViewManager::ListItemClick,
                     [&](ui::ItemId a, ui::ItemId b) { clicks.emplace_back(a, b); });
    QTreeWidget* tree = view->widget();
    const QRect r = tree->visualItemRect(tree->topLevelItem(2));
    // Top-level item 2 is view row 3, because view rows count from 1.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(clicks.size(), 1u);
    // ListItemClick carries the newly current item first and the previously current item second.
    EXPECT_EQ(clicks[0], std::make_pair(view->itemId(3), view->itemId(1)));
    EXPECT_EQ(lvw->LastItemClickedIndex(), 3);
    EXPECT_TRUE(view->bold(3, 0));
    EXPECT_FALSE(view->bold(1, 0));

    // The user's check of row 4 makes it current and deselects row 3.
    view->setCheckBoxes(true);
    // Row 4 was checked by Load; the user's change of its check state, here unchecking it, is what
    // makes the row current.
    tree->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1], std::make_pair(view->itemId(4), view->itemId(3)));
    EXPECT_FALSE(view->selected(3));
    EXPECT_EQ(view->selectedItem(), 4);
}

TEST_F(Binding, TheManagersOwnWritesRaiseNoClickOrCheck) {
    assignPessoas();
    view->setCheckBoxes(true);
    QSignalSpy checks(view.get(), &ui::ListViewControl::itemChecked);
    QSignalSpy itemClicks(view.get(), &ui::ListViewControl::itemClicked);
    int managerClicks = 0;
    QObject::connect(lvw.get(), &CListViewManager::ListItemClick, [&] { ++managerClicks; });
    lvw->Load(conn(), kAll);
    // None of these writes, whether through the manager or through view->setChecked, may raise
    // itemChecked, itemClicked or ListItemClick.
    lvw->AddNewItem(0);
    lvw->ChangeItemColor(0x0000FF, 2);
    view->setChecked(2, false);
    lvw->SetColumnValue("Nome", "Zé", 2);
    lvw->SetColumnOrder("Valor", 1);
    EXPECT_EQ(checks.count(), 0);
    EXPECT_EQ(itemClicks.count(), 0);
    EXPECT_EQ(managerClicks, 0);
}

TEST_F(Binding, DeleteRaisesKeyDeleteAndCtrlTSelectsAllOnlyWithMultipleSelection) {
    assignPessoas();
    lvw->Load(conn(), kAll);
    QTreeWidget* tree = view->widget();
    int deletes = 0;
    QObject::connect(lvw.get(), &CListViewManager::KeyDelete, [&] { ++deletes; });
    // The Delete key raises KeyDelete once.
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(deletes, 1);

    lvw->setMultiSelect(false);
    // Ctrl+T selects every row only in multi-select mode; otherwise the single selection stays as
    // it is.
    QTest::keyClick(tree, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(lvw->GetSelectedCount(), 1);
    lvw->setMultiSelect(true);
    QTest::keyClick(tree, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(lvw->GetSelectedCount(), 5);
}

TEST_F(Binding, ASecondManagerTakesTheListViewOver) {
    assignPessoas();
    lvw->Load(conn(), kAll);
    CListViewManager second;
    // Attaching the view to a second manager detaches it from the first, which also drops the
    // first manager's current item. After that, only the second manager receives the view's
    // events.
    second.setListView(view.get());
    EXPECT_EQ(lvw->ListView(), nullptr);
    EXPECT_EQ(lvw->LastItemClicked(), 0u);
    int firstDeletes = 0, secondDeletes = 0;
    QObject::connect(lvw.get(), &CListViewManager::KeyDelete, [&] { ++firstDeletes; });
    QObject::connect(&second, &CListViewManager::KeyDelete, [&] { ++secondDeletes; });
    QTest::keyClick(view->widget(), Qt::Key_Delete);
    EXPECT_EQ(firstDeletes, 0);
    EXPECT_EQ(secondDeletes, 1);
}

TEST_F(Binding, ClearingTheListLeavesNoCurrentItem) {
    assignPessoas();
    lvw->Load(conn(), kAll);
    ASSERT_NE(lvw->LastItemClicked(), 0u);
    // Clearing the view through the control alone must reset the manager's current item and index
    // to 0.
    view->clearItems();
    EXPECT_EQ(lvw->LastItemClicked(), 0u);
    EXPECT_EQ(lvw->LastItemClickedIndex(), 0);
    lvw->SetSelectedItem(1); // nothing to select, nothing to crash on
    EXPECT_EQ(lvw->LastItemClicked(), 0u);
}

} // namespace
