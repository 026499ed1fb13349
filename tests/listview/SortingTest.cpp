// Columns appended one at a time, sorting by header clicks and by field name,
// and moving and hiding columns by field name.
#include "ListViewFixture.h"
#include "util/DesignBuild.h"
#include <QHeaderView>
#include <QTest>

using lvtest::ListViewTest;

namespace {

// Ordering by the identity column gives the insertion order: Beatriz, ana, Carlos, Duarte, Eva.
const QString kAll = "select * from Pessoas order by NumRegisto";

class Sorting : public ListViewTest {
protected:
    void loadPessoas() {
        definePessoas();
        lvw->Load(conn(), kAll);
    }
    QStringList headerCaptions() const {
        QStringList out;
        for (int h = 1; h <= view->headerCount(); ++h)
            out << view->headerText(h);
        return out;
    }
};

// The arguments are caption, width, alignment, kind, decimals, value list and field. Kinds 1 and 4
// get a hidden sort column named Ardun_ORD_<visible index>_<caption>, appended after every visible
// column. A header's Tag holds the index of the column it sorts by, its own index when it has none
// (0 and 3 here). fieldList lists only the visible fields.
TEST_F(Sorting, AppendColumnsKeepsSortColumnsAfterTheVisibleOnes) {
    lvw->AppendColumns("Texto", 1000, 0, 0, 0, {}, "A");
    lvw->AppendColumns("Numero", 1000, 1, 1, 2, {}, "B");
    lvw->AppendColumns("Codigo", 1000, 0, 4, 0, "1:Um;", "C");
    lvw->AppendColumns("Outro", 1000, 0, 2, 0, {}, "D");
    const auto& t = lvw->columnTable();
    ASSERT_EQ(t.size(), 6u);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(t[i].sortColumn) << i;
    EXPECT_EQ(t[4].caption, "Ardun_ORD_2_Numero");
    EXPECT_EQ(t[5].caption, "Ardun_ORD_3_Codigo");
    EXPECT_EQ(t[4].sourceIndex, 1);
    EXPECT_EQ(t[5].sourceIndex, 2);
    const int tags[] = {0, 4, 5, 3};
    for (int h = 1; h <= 4; ++h)
        EXPECT_EQ(view->headerTag(h).toInt(), tags[h - 1]) << h;
    EXPECT_EQ(lvw->fieldList(), (std::vector<QString>{"A", "B", "C", "D"}));
    EXPECT_EQ(view->headerAlign(2), ui::lvwColumnRight);
}

// Each kind of column sorts by its value: numbers with decimals and negatives as
// numbers, dates as dates, codes by the text shown, texts without regard to case.
TEST_F(Sorting, EachKindOfColumnSortsAscendingByItsValue) {
    const struct {
        int header;
        QStringList names;
    } cases[] = {
        {1, {"ana", "Beatriz", "Carlos", "Duarte", "Eva"}}, {2, {"ana", "Eva", "Carlos", "Beatriz", "Duarte"}},
        {3, {"Eva", "Duarte", "ana", "Carlos", "Beatriz"}}, {4, {"Eva", "Beatriz", "Carlos", "ana", "Duarte"}},
        {5, {"ana", "Eva", "Beatriz", "Duarte", "Carlos"}},
    };
    // Load with no statement runs the last one again, so each case starts from the identity order.
    // The third argument 0 gives an ascending sort.
    loadPessoas();
    for (const auto& c : cases) {
        lvw->Load(conn()); // the statement's order again
        lvw->lvwColumnClick(c.header, false, 0);
        EXPECT_EQ(column(0), c.names) << "header " << c.header;
        // Headers must number 5 again after the sort.
        EXPECT_EQ(view->headerCount(), 5) << "a temporary header was left";
        EXPECT_TRUE(view->headerText(c.header).endsWith(" (Asc.)"));
    }
}

TEST_F(Sorting, HeaderClicksFlipOneDirectionSharedByAllColumns) {
    loadPessoas();
    QTreeWidget* tree = view->widget();
    tree->resize(800, 300);
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree));
    // Real clicks on the shown header. sectionViewportPosition is 0-based while headers count from
    // 1, and the 5-pixel offset lands inside the section.
    auto clickHeader = [&](int header) {
        QHeaderView* h = tree->header();
        const QPoint at(h->sectionViewportPosition(header - 1) + 5, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    };
    // The first click sorts descending. Only the sorted header gets a suffix, and the previous one
    // loses it.
    clickHeader(2);
    EXPECT_EQ(column(0), (QStringList{"Duarte", "Beatriz", "Carlos", "Eva", "ana"}));
    EXPECT_EQ(headerCaptions(), (QStringList{"Nome", "Valor (Des.)", "Nascido", "Tipo", "Obs"}));
    clickHeader(2);
    EXPECT_EQ(column(0), (QStringList{"ana", "Eva", "Carlos", "Beatriz", "Duarte"}));
    EXPECT_EQ(view->headerText(2), "Valor (Asc.)");
    // Direction is one flag toggled by every click, so after Valor ascending a first click on Nome
    // sorts descending.
    clickHeader(1); // the other column goes the other way
    EXPECT_EQ(column(0), (QStringList{"Eva", "Duarte", "Carlos", "Beatriz", "ana"}));
    EXPECT_EQ(headerCaptions(), (QStringList{"Nome (Des.)", "Valor", "Nascido", "Tipo", "Obs"}));

    // With sorting off a click changes nothing, not even the caption, until
    // SetColumnHeaderCaptions restores the plain captions.
    lvw->setAllowSorting(false);
    clickHeader(2);
    EXPECT_EQ(view->headerText(1), "Nome (Des.)");
    lvw->SetColumnHeaderCaptions();
    EXPECT_EQ(view->headerText(1), "Nome");
}

TEST_F(Sorting, SortingKeepsEachRowWhole) {
    loadPessoas();
    // Sorting by Nascido reorders whole rows: Carlos keeps his value, code text and Tag wherever
    // he lands.
    lvw->lvwColumnClick(3, false, 1);
    for (int i = 1; i <= view->itemCount(); ++i)
        if (view->text(i, 0) == "Carlos") {
            EXPECT_EQ(view->text(i, 1), "2,00");
            EXPECT_EQ(view->text(i, 3), "Mike");
            EXPECT_EQ(view->tag(i).toInt(), 3);
        }
}

TEST_F(Sorting, OrderByFieldFindsTheFieldWithoutRegardToCaseOrBlanks) {
    loadPessoas();
    // The field name is trimmed and compared without regard to case; 1 sorts descending, so
    // Duarte's 100 comes first.
    lvw->OrderByField("  VALOR ", 1);
    EXPECT_EQ(column(0).first(), "Duarte");
    EXPECT_EQ(view->headerText(2), "Valor (Des.)");

    // An unknown field is ignored silently; only with design build on is a box recorded.
    lvw->OrderByField("Nada", 0);
    EXPECT_TRUE(boxes->entries().empty());
    const bool was = setDesignBuild(true);
    lvw->OrderByField("Nada", 0);
    setDesignBuild(was);
    ASSERT_EQ(boxes->entries().size(), 1u);
    EXPECT_EQ(boxes->entries()[0].text, "O Campo Indicado Não Existe Na Colecção");
}

TEST_F(Sorting, AHiddenColumnComesBackWithTheWidthItWasDefinedWith) {
    loadPessoas();
    // Hiding sets the width to 0. Showing again restores the 900 given to AppendColumns, not the
    // 3000 set afterwards.
    view->setHeaderWidth(2, 3000); // as if the user dragged it
    lvw->SetColumnVisible("Valor", false);
    EXPECT_EQ(view->headerWidth(2), 0);
    EXPECT_EQ(view->text(1, 1), "10,00"); // hidden, still readable
    lvw->SetColumnVisible("Valor", true);
    EXPECT_EQ(view->headerWidth(2), 900);
    // SetColumnVisible does not trim, so " Valor" matches no field and the width stays 900.
    lvw->SetColumnVisible(" Valor", false); // not trimmed here: no such field
    EXPECT_EQ(view->headerWidth(2), 900);
}

TEST_F(Sorting, AMovedColumnGoesBackToItsPlaceAndTheBoldCellFollows) {
    loadPessoas();
    // SetColumnOrder does trim, and 1 moves Valor to the first visual position. The bold cell of
    // the current row follows it to cell 1.
    lvw->SetColumnOrder(" valor ", 1);
    EXPECT_EQ(view->headerPosition(2), 1);
    EXPECT_EQ(view->headerPosition(1), 2);
    const int current = lvw->LastItemClickedIndex();
    EXPECT_TRUE(view->bold(current, 1)); // the cell shown first
    EXPECT_FALSE(view->bold(current, 0));
    // -1 puts Valor back in its place and the bold back on cell 0; 0 leaves the order as it is.
    lvw->SetColumnOrder("Valor", -1);
    EXPECT_EQ(view->headerPosition(2), 2);
    EXPECT_TRUE(view->bold(current, 0));
    lvw->SetColumnOrder("Valor", 0); // any other value changes nothing
    EXPECT_EQ(view->headerPosition(2), 2);
}

} // namespace
