// Operations on single items and cells: reading and writing by field name,
// adding, removing, selecting, finding, counting, copying, cloning, colouring.
#include "ListViewFixture.h"
#include "platform/core/Variant.h"
#include "util/DesignBuild.h"

using lvtest::ListViewTest;

namespace {

// Rows built without SQL: threeRows appends them one at a time and writes to row 0, meaning
// whichever row is selected, which the append has just made current.
class Items : public ListViewTest {
protected:
    // Rows that do not come from SQL: three rows with IDs 11, 12, 13 in their Tag.
    void threeRows() {
        definePessoas();
        // With NumRegisto as the id field, writing that field also stores the id in the row's Tag,
        // so the rows carry 11, 12 and 13.
        lvw->setIdField("NumRegisto");
        for (int i = 1; i <= 3; ++i) {
            lvw->AddNewItem(0);
            lvw->SetColumnValue("Nome", QString("Linha %1").arg(i), 0);
            // The lower-case field name still matches NumRegisto.
            lvw->SetColumnValue("numregisto", 10 + i, 0);
        }
    }
};

TEST_F(Items, GetColumnValueOnMissingItemsFieldsAndTheId) {
    // Row 4 of three, an unknown field and an empty list all give an empty value, silently unless
    // the design-build flag is set.
    EXPECT_TRUE(var::isEmpty(lvw->GetColumnValue("Nome", 0))); // empty list
    threeRows();
    EXPECT_TRUE(var::isEmpty(lvw->GetColumnValue("Nome", 4)));
    EXPECT_EQ(lvw->GetColumnValue("NumRegisto", 2).toInt(), 12);
    // Any negative index reads the selected row, which is the last one added.
    EXPECT_EQ(lvw->GetColumnValue("Nome", -5).toString(), "Linha 3"); // negative: the selected item
    EXPECT_TRUE(var::isEmpty(lvw->GetColumnValue("Nada", 1)));
    EXPECT_TRUE(boxes->entries().empty());

    // setDesignBuild returns the previous flag so it can be restored; only while it is on do the
    // unknown field and the missing row raise boxes.
    const bool was = setDesignBuild(true);
    lvw->GetColumnValue("Nada", 1);
    lvw->GetColumnValue("Nome", 9);
    setDesignBuild(was);
    ASSERT_EQ(boxes->entries().size(), 2u);
    EXPECT_EQ(boxes->entries()[0].text, "O Campo Especificado (Nada) não foi encontrado!");
    EXPECT_EQ(boxes->entries()[0].title, "Atenção");
    EXPECT_EQ(boxes->entries()[1].text, "O Item Indicado Não Existe na Colecção!");
}

TEST_F(Items, SetColumnValueWritesEachTypeAndItsSortKey) {
    threeRows();
    // Visible cells are 0 for Nome, 1 for Valor, 2 for Nascido, 3 for Tipo and 4 for Obs. Valor,
    // Nascido and Tipo also keep a sort key in hidden cells 5, 6 and 7.
    const struct {
        const char* field;
        QVariant value;
        int cell;
        QString shown;
        int keyCell;
        QString key;
    } cases[] = {
        {"Obs", var::null(), 4, "", -1, ""},
        {"  obs ", "texto", 4, "texto", -1, ""},
        {"Valor", 7, 1, "7,00", 5,
         "0000000000000000000"
         "7"},
        {"Valor", var::null(), 1, "", 5, QString(20, '0')},
        {"Nascido", QDate(2024, 2, 29), 2, "29/02/2024", 6, "29/02/2024"},
        {"Tipo", "b", 3, "Alfa", 7, "b"},
        {"Tipo", "", 3, "", 7, ""},
    };
    for (const auto& c : cases) {
        lvw->SetColumnValue(c.field, c.value, 2);
        EXPECT_EQ(view->text(2, c.cell), c.shown) << c.field;
        if (c.keyCell >= 0) {
            EXPECT_EQ(view->text(2, c.keyCell), c.key) << c.field;
        }
    }
    // A value written as Null reads back as 0.0, and the text "-3,5" is parsed with a comma as
    // decimal separator.
    EXPECT_EQ(lvw->GetColumnValue("Valor", 2).toDouble(), 0.0);
    lvw->SetColumnValue("Valor", "-3,5", 2);
    EXPECT_EQ(lvw->GetColumnValue("Valor", 2).toDouble(), -3.5);
    lvw->SetColumnValue("Tipo", "A", 2);
    EXPECT_EQ(lvw->GetColumnValue("Tipo", 2).toString(), "A"); // a coded column reads back its code
    EXPECT_EQ(view->text(1, 0), "Linha 1");                    // other rows untouched
}

// threeRows leaves the last row selected, checked and recorded as the last clicked.
TEST_F(Items, AddNewItemAppendsOrInsertsAndIdsStayOnTheirRows) {
    threeRows();
    EXPECT_EQ(view->itemCount(), 3);
    EXPECT_EQ(view->selectedItem(), 3);
    EXPECT_TRUE(view->checked(3));
    EXPECT_EQ(lvw->LastItemClickedIndex(), 3);
    view->setChecked(2, false);

    // Inserting at 2 returns 2. The new row has Tag 0 and is checked, and the rows after it shift
    // down with their own tags and checks.
    EXPECT_EQ(lvw->AddNewItem(2), 2);
    EXPECT_EQ(column(0), (QStringList{"Linha 1", "", "Linha 2", "Linha 3"}));
    const int tags[] = {11, 0, 12, 13};
    const bool checks[] = {true, true, false, true};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(view->tag(i).toInt(), tags[i - 1]) << i;
        EXPECT_EQ(view->checked(i), checks[i - 1]) << i;
    }
    // The search starts at row 1 and finds id 12 at its new position, 3. AddNewItem(0) appends and
    // returns the new count, 5.
    EXPECT_EQ(lvw->FindItem("NumRegisto", 12, 1), 3);
    EXPECT_EQ(lvw->AddNewItem(0), 5);
}

TEST_F(Items, RemovingSelectsTheRowThatTookThePlaceOrTheLast) {
    threeRows();
    // Index 0 removes the selected row, which is the last, and selection moves to the new last
    // row.
    lvw->RemoveItemIndex(0); // the selected, last, row
    EXPECT_EQ(view->itemCount(), 2);
    EXPECT_EQ(view->selectedItem(), 2);
    EXPECT_EQ(lvw->LastItemClickedIndex(), 2);
    // Removing row 1 selects the row that moved into its place, Linha 2.
    lvw->RemoveItemIndex(1);
    EXPECT_EQ(column(0), QStringList{"Linha 2"});
    EXPECT_EQ(view->selectedItem(), 1);
    // An index past the end throws ListIndexError. With design build on it records a box instead
    // of throwing, and nothing is removed.
    EXPECT_THROW(lvw->RemoveItemIndex(5), ui::ListIndexError);
    const bool was = setDesignBuild(true);
    lvw->RemoveItemIndex(5);
    setDesignBuild(was);
    ASSERT_EQ(boxes->entries().size(), 1u);
    EXPECT_EQ(boxes->entries()[0].text, "O Ítem Seleccionado não Foi Encontrado!");
    EXPECT_EQ(view->itemCount(), 1);
}

// After the two appends, rows 4 and 5 both hold id 12 and sit next to each other. RemoveItemID
// must also catch the one that slides up after the first removal, and the text "12" counts as
// equal to the number 12.
TEST_F(Items, RemovingByMarkOrIdSkipsNoNeighbour) {
    threeRows();
    lvw->AddNewItem(0);
    lvw->SetColumnValue("NumRegisto", "12", 0); // the text "12" equals the number 12
    lvw->AddNewItem(0);
    lvw->SetColumnValue("NumRegisto", 12, 0);
    lvw->RemoveItemID(12);
    EXPECT_EQ(column(0), (QStringList{"Linha 1", "Linha 3"}));

    view->setTag(1, "*");
    view->setTag(2, "*");
    // Three rows remain: two marked "*" and this unmarked one.
    lvw->AddNewItem(0); // a row without a mark stays
    lvw->RemoveMarkedItems("*");
    EXPECT_EQ(view->itemCount(), 1);
    EXPECT_EQ(lvw->LastItemClickedIndex(), 1);
    // After removing the unmarked row the list is empty, and LastItemClicked falls back to 0.
    lvw->RemoveMarkedItems(); // an empty mark takes the rows whose Tag is empty
    EXPECT_EQ(view->itemCount(), 0);
    EXPECT_EQ(lvw->LastItemClicked(), 0u);
}

TEST_F(Items, SelectFindAndCount) {
    threeRows();
    std::vector<std::pair<ui::ItemId, ui::ItemId>> clicks;
    QObject::connect(lvw.get(), &CListViewManager::ListItemClick,
                     [&](ui::ItemId a, ui::ItemId b) { clicks.emplace_back(a, b); });
    // An index beyond the list selects the last row.
    lvw->SetSelectedItem(9);
    EXPECT_EQ(view->selectedItem(), 3);
    // Selection also moves the bold to the chosen row and emits ListItemClick. For this second
    // call the signal carries row 1's id and 0.
    lvw->SetSelectedItem(1);
    EXPECT_EQ(view->selectedItem(), 1);
    EXPECT_TRUE(view->bold(1, 0));
    EXPECT_FALSE(view->bold(3, 0));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[1], std::make_pair(view->itemId(1), ui::ItemId(0)));

    // The third argument is the first row searched, so starting at 3 misses Linha 2 and gives -1,
    // as does a missing value.
    EXPECT_EQ(lvw->FindItem("Nome", "Linha 2", 1), 2);
    EXPECT_EQ(lvw->FindItem("Nome", "Linha 2", 3), -1);
    EXPECT_EQ(lvw->FindItem("Nome", "Linha 9", 1), -1);

    // Rows are checked but GetCheckedCount gives 0 while check boxes are hidden; once they are
    // shown it counts 2 of 3.
    EXPECT_EQ(lvw->GetCheckedCount(), 0); // checked, but no check boxes shown
    view->setCheckBoxes(true);
    view->setChecked(2, false);
    EXPECT_EQ(lvw->GetCheckedCount(), 2);
    EXPECT_EQ(lvw->GetSelectedCount(), 1);
}

TEST_F(Items, CopyItemAndCloneMeCarryRowsToAnotherList) {
    threeRows();
    lvw->SetColumnValue("Valor", 5, 2);
    ui::QtListView other;
    other.addHeader("Nome", 1000, 0);
    other.addItem();
    other.setText(1, 0, "Primeira");
    // Row 2 is copied into other at position 1 with its Tag, and the existing row moves down to 2.
    // Index 0 and index 4 copy nothing.
    lvw->CopyItem(2, &other, 1);
    EXPECT_EQ(other.itemCount(), 2);
    EXPECT_EQ(other.text(1, 0), "Linha 2");
    EXPECT_EQ(other.tag(1).toInt(), 12);
    EXPECT_EQ(other.text(2, 0), "Primeira");
    lvw->CopyItem(0, &other);
    lvw->CopyItem(4, &other);
    EXPECT_EQ(other.itemCount(), 2);

    CListViewManager clone;
    lvw->SetSelectedItem(2);
    // CloneMe replaces other's single header and its rows with this list's 5 headers, column
    // table, 3 rows and selection, and binds clone to other, so clone reads values by field name.
    lvw->CloneMe(clone, &other, true);
    EXPECT_EQ(clone.ListView(), &other);
    EXPECT_EQ(other.headerCount(), 5);
    EXPECT_EQ(clone.columnTable().size(), lvw->columnTable().size());
    EXPECT_EQ(other.itemCount(), 3);
    EXPECT_EQ(clone.GetColumnValue("Valor", 2).toDouble(), 5.0);
    EXPECT_EQ(clone.GetColumnValue("NumRegisto", 3).toInt(), 13);
    EXPECT_EQ(other.selectedItem(), 2);
}

TEST_F(Items, ChangeItemColorColoursEveryCellOfOneRow) {
    threeRows();
    // Index -1 colours row 1. Index 0 and index 7, beyond the list, both colour the selected last
    // row, so 7's colour wins there. Row 2 keeps 0.
    lvw->ChangeItemColor(0x0000FF, -1);
    lvw->ChangeItemColor(0x00FF00, 0);
    lvw->ChangeItemColor(0xFF0000, 7);
    for (int c = 0; c <= 4; ++c) {
        EXPECT_EQ(view->foreColor(1, c), 0x0000FF) << c;
        EXPECT_EQ(view->foreColor(3, c), 0xFF0000) << c; // beyond the list: the selected row, last
        EXPECT_EQ(view->foreColor(2, c), 0) << c;
    }
    // 0xFF0000 reaches the underlying tree item as QColor(255, 0, 0).
    EXPECT_EQ(view->widget()->topLevelItem(0)->foreground(0).color(), QColor(255, 0, 0));
}

} // namespace
