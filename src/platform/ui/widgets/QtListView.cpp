/*
 * Adapts a QTreeWidget to the ListViewControl interface, with 1-based item and header numbers.
 * Rows from addItem wait in pending_ and reach the tree in one addTopLevelItems call from flush.
 * flush runs from a zero-delay timer, before any call that needs the tree's rows (selection,
 * removal, scrolling, sorting) and on show, paint and focus events. item() therefore maps numbers
 * past the tree's rows onto pending_. Cell texts and sort keys live in Item's own vectors and are
 * served to the view through data(); header widths are kept in twips beside the pixel widths, and
 * sorting is done by hand in sortNow.
 */
#include "QtListView.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <map>

namespace ui {

namespace {

// Role under which each header section keeps its tag.
constexpr int kTagRole = Qt::UserRole;
// Keeps the colour value exactly as given, so foreColor returns it unchanged while the foreground
// brush holds the converted QColor.
constexpr int kColorRole = Qt::UserRole + 2;
constexpr int kTwipsPerInch = 1440;

// Qt's keys under the key codes the list's owners test (Delete is 46).
const std::map<int, int>& keyCodes() {
    // A function-local static, built once on first use and shared by every call.
    static const std::map<int, int> codes{
        {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},   {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},  {Qt::Key_Shift, 16},
        {Qt::Key_Control, 17},  {Qt::Key_Alt, 18},  {Qt::Key_Escape, 27}, {Qt::Key_Space, 32},  {Qt::Key_PageUp, 33},
        {Qt::Key_PageDown, 34}, {Qt::Key_End, 35},  {Qt::Key_Home, 36},   {Qt::Key_Left, 37},   {Qt::Key_Up, 38},
        {Qt::Key_Right, 39},    {Qt::Key_Down, 40}, {Qt::Key_Insert, 45}, {Qt::Key_Delete, 46},
    };
    return codes;
}

// Letters and digits return Qt's key value. F keys count up from 112, so F1 gives 112 and F5 gives
// 116. Other keys go through the table, and any key not in it gives 0.
int keyCode(const QKeyEvent& e) {
    const int key = e.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key; // letters and digits are their upper-case character codes
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    const auto it = keyCodes().find(key);
    return it == keyCodes().end() ? 0 : it->second;
}

// The character a key press types: Ctrl with a letter is its control character (Ctrl+T is 20).
int keyAscii(const QKeyEvent& e) {
    // The Ctrl test comes first, so Ctrl+T gives 20 whatever text() holds. Return, Escape and
    // Backspace are mapped directly; anything else is the first UTF-16 unit of the typed text, or
    // 0 when nothing is typed (a lone Shift, for example).
    const int key = e.key();
    if ((e.modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return 13;
    if (key == Qt::Key_Escape)
        return 27;
    if (key == Qt::Key_Backspace)
        return 8;
    const QString t = e.text();
    return t.isEmpty() ? 0 : t.at(0).unicode();
}

int shiftState(Qt::KeyboardModifiers m) {
    // Shift is bit 1, Ctrl bit 2 and Alt bit 4, so Ctrl+Shift gives 3.
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// The lowest byte is red, the next green and the third blue: 0x0000FF is pure red and 0xFF0000
// pure blue.
QColor fromBgr(qint32 c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

Qt::Alignment alignment(int align) {
    // Any value other than right or center, unknown ones included, gives left alignment.
    switch (align) {
    case lvwColumnRight: return Qt::AlignRight | Qt::AlignVCenter;
    case lvwColumnCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Cells without a typed key come first, ordered by their text without regard to
// case; cells with one follow, ordered by it (a number, a date).
bool keyLess(const QVariant& a, const QString& ta, const QVariant& b, const QString& tb) {
    // When only one side has a typed key, the side without one sorts first.
    if (a.isValid() != b.isValid())
        return !a.isValid();
    if (a.isValid()) {
        // A typed comparison decides only when the result is Less or Greater. Equal keys, or keys
        // that cannot be ordered against each other, fall through to the text. Keys 2 and 10 give
        // Less even though the text "10" sorts before "2".
        const auto order = QVariant::compare(a, b);
        if (order == QPartialOrdering::Less || order == QPartialOrdering::Greater)
            return order == QPartialOrdering::Less;
    }
    // The final tie-break ignores case, so "apple" sorts before "Banana".
    return QString::compare(ta, tb, Qt::CaseInsensitive) < 0;
}

} // namespace

// Cell texts and sort keys live in plain vectors: a load writes tens of thousands
// of cells, and QTreeWidgetItem's own store costs several allocations for each.
class QtListView::Item : public QTreeWidgetItem {
public:
    // id comes from the list's nextId_ and never changes for the item's lifetime, so indexOf can
    // find the item again after sorting or other removals have shifted its number.
    explicit Item(ItemId id) : id(id) {}
    ItemId id;
    QVariant tag;
    bool checked = false;
    std::vector<QString> cells;
    std::vector<QVariant> keys;

    int cellCount() const { return static_cast<int>(cells.size()); }
    // A column never written reads as an empty string instead of throwing.
    QString cell(int column) const { return column >= 0 && column < cellCount() ? cells[column] : QString(); }
    // A negative column is ignored. Growing the vector fills skipped columns with empty strings.
    void setCell(int column, const QString& text) {
        if (column < 0)
            return;
        if (column >= cellCount())
            grow(cells, column + 1);
        cells[column] = text;
        // Only an item already in the tree has a model to notify; an item still pending needs no
        // signal.
        if (treeWidget())
            emitDataChanged();
    }
    QVariant key(int column) const {
        // Out of range gives an invalid QVariant, which keyLess sorts ahead of typed keys.
        return column >= 0 && column < static_cast<int>(keys.size()) ? keys[column] : QVariant();
    }
    void setKey(int column, const QVariant& value) {
        if (column < 0)
            return;
        if (column >= static_cast<int>(keys.size()))
            grow(keys, column + 1);
        keys[column] = value;
    }

    // Cells are written left to right: room for a whole row at the first growth.
    template <class V> static void grow(V& v, std::size_t size) {
        // Reserves the largest of the needed size, twice the current capacity and 16. The first
        // write to column 2 of an empty row reserves 16, so the rest of that row's columns do not
        // reallocate.
        if (v.capacity() < size)
            v.reserve(std::max<std::size_t>({size, 2 * v.capacity(), 16}));
        v.resize(size);
    }

    // Display and edit text come from cells. Every other role (font, foreground, check state,
    // colour) is kept in QTreeWidgetItem's own store.
    QVariant data(int column, int role) const override {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return column < cellCount() ? QVariant(cells[column]) : QVariant();
        return QTreeWidgetItem::data(column, role);
    }
    // Text written through the Qt API is routed into cells, so the base store never holds a second
    // copy.
    void setData(int column, int role, const QVariant& value) override {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            setCell(column, value.toString());
        else
            QTreeWidgetItem::setData(column, role, value);
    }
};

// With no tree, the adapter creates an unparented one and owns it. With a given tree, the adapter
// becomes the tree's child, so Qt deletes the adapter together with the tree.
QtListView::QtListView(QTreeWidget* tree) : tree_(tree) {
    if (!tree_) {
        tree_ = new QTreeWidget;
        ownsTree_ = true;
    } else {
        setParent(tree_);
    }
    // Columns exist only through addHeader.
    tree_->setColumnCount(0);
    // The tree is set up as a flat list. Uniform row heights let the view skip measuring each row,
    // which matters after loading many rows.
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing is off and stays off; setLabelEditManual sets the same value again.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionsClickable(true);
    // Recorded once here, because the filter must still recognise the tree after tree_ can no
    // longer be used as a QTreeWidget.
    treeObject_ = tree_.data();
    // Through this filter, eventFilter sees the tree's key, focus, show and paint events.
    tree_->installEventFilter(this);
    // Qt numbers sections from 0, and the signal numbers them from 1.
    connect(tree_->header(), &QHeaderView::sectionClicked, this,
            [this](int logical) { emit columnClicked(logical + 1); });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it, int) {
        // Clicks on an item that is not a top-level row give -1 and are not reported.
        if (const int i = tree_->indexOfTopLevelItem(it); i >= 0)
            emit itemClicked(i + 1);
    });
    connect(tree_, &QTreeWidget::itemChanged, this, &QtListView::onItemChanged);
}

QtListView::~QtListView() {
    // Pending items are not yet in the tree, so nothing else frees them. Rows already in the tree
    // are freed by the tree.
    for (Item* it : pending_)
        delete it;
    // A tree of our own is alive here; one we are a child of is being destroyed and is no longer
    // a QTreeWidget, so it is not touched.
    if (ownsTree_) {
        // The filter and connections are dropped before the delete, so events and signals raised
        // while the tree is destroyed do not reach this half-destroyed adapter.
        tree_->removeEventFilter(this);
        tree_->disconnect(this);
        delete tree_.data();
    }
}

// ---- headers

int QtListView::headerCount() const { return tree_->columnCount(); }

int QtListView::addHeader(const QString& text, int widthTwips, int align) {
    // Adds one column and sizes the side vectors to match, then returns the 1-based number. With 2
    // headers, the new one is column 2 and the call returns 3.
    const int column = tree_->columnCount();
    tree_->setColumnCount(column + 1);
    widthsTwips_.resize(column + 1);
    aligns_.resize(column + 1);
    QTreeWidgetItem* h = tree_->headerItem();
    h->setText(column, text);
    h->setTextAlignment(column, alignment(align));
    aligns_[column] = align;
    // Must follow the resizes, because setHeaderWidth checks columnCount and writes widthsTwips_
    // by index.
    setHeaderWidth(column + 1, widthTwips);
    return column + 1;
}

// Each later column's text, tag, alignment and widths move one place left, then the last column is
// dropped; only header data moves. With 4 headers, removing 2 copies columns 2 and 3 into 1 and 2
// and leaves 3 headers.
void QtListView::removeHeader(int header) {
    const int n = tree_->columnCount();
    if (header < 1 || header > n)
        throw ListIndexError();
    QTreeWidgetItem* h = tree_->headerItem();
    for (int c = header - 1; c + 1 < n; ++c) {
        h->setText(c, h->text(c + 1));
        h->setData(c, kTagRole, h->data(c + 1, kTagRole));
        h->setTextAlignment(c, alignment(aligns_[c + 1]));
        widthsTwips_[c] = widthsTwips_[c + 1];
        aligns_[c] = aligns_[c + 1];
        tree_->setColumnWidth(c, tree_->columnWidth(c + 1));
    }
    tree_->setColumnCount(n - 1);
    widthsTwips_.resize(n - 1);
    aligns_.resize(n - 1);
}

void QtListView::clearHeaders() {
    // A fresh header item discards every text, tag and alignment; the tree takes ownership of the
    // new item.
    tree_->setHeaderItem(new QTreeWidgetItem);
    tree_->setColumnCount(0);
    widthsTwips_.clear();
    aligns_.clear();
}

namespace {
void requireHeader(const QTreeWidget& tree, int header) {
    // Header numbers are 1-based, so 0 or anything past the column count throws ListIndexError.
    if (header < 1 || header > tree.columnCount())
        throw ListIndexError();
}
} // namespace

QString QtListView::headerText(int header) const {
    requireHeader(*tree_, header);
    return tree_->headerItem()->text(header - 1);
}

void QtListView::setHeaderText(int header, const QString& text) {
    requireHeader(*tree_, header);
    tree_->headerItem()->setText(header - 1, text);
}

QVariant QtListView::headerTag(int header) const {
    requireHeader(*tree_, header);
    return tree_->headerItem()->data(header - 1, kTagRole);
}

void QtListView::setHeaderTag(int header, const QVariant& tag) {
    requireHeader(*tree_, header);
    tree_->headerItem()->setData(header - 1, kTagRole, tag);
}

int QtListView::headerWidth(int header) const {
    requireHeader(*tree_, header);
    // The width as set, unless the user dragged the header since.
    const int pixels = tree_->columnWidth(header - 1);
    const int set = widthsTwips_[header - 1];
    // Returning the stored twips avoids rounding drift. At 96 dpi, 1000 twips becomes 67 px, and
    // 67 px converted back would be 1005 twips. After the user drags the column to 120 px, the
    // call returns 1800.
    return pixels == twipsToPixels(set) ? set : pixelsToTwips(pixels);
}

void QtListView::setHeaderWidth(int header, int widthTwips) {
    requireHeader(*tree_, header);
    widthsTwips_[header - 1] = widthTwips;
    tree_->setColumnWidth(header - 1, twipsToPixels(widthTwips));
}

int QtListView::headerAlign(int header) const {
    requireHeader(*tree_, header);
    return aligns_[header - 1];
}

int QtListView::headerPosition(int header) const {
    requireHeader(*tree_, header);
    // The visual index differs from the logical one once columns have been reordered.
    return tree_->header()->visualIndex(header - 1) + 1;
}

void QtListView::setHeaderPosition(int header, int position) {
    requireHeader(*tree_, header);
    if (position < 1 || position > tree_->columnCount())
        throw ListIndexError();
    // moveSection works on visual indices, so the header's current visual place is looked up
    // first.
    tree_->header()->moveSection(tree_->header()->visualIndex(header - 1), position - 1);
}

int QtListView::twipsToPixels(int twips) const {
    // Uses the tree's logical horizontal DPI: at 96 dpi, 1440 twips is 96 px.
    return static_cast<int>(qRound(double(twips) * tree_->logicalDpiX() / kTwipsPerInch));
}

int QtListView::pixelsToTwips(int pixels) const {
    return static_cast<int>(qRound(double(pixels) * kTwipsPerInch / tree_->logicalDpiX()));
}

// ---- items

void QtListView::flush() const {
    // Paint events call this constantly, so the empty case must cost nothing.
    if (pending_.empty())
        return;
    QList<QTreeWidgetItem*> items(pending_.begin(), pending_.end());
    // Cleared before insertion, so a flush re-entered while the rows are added finds nothing left
    // to add twice.
    pending_.clear();
    tree_->addTopLevelItems(items);
    // Keeps a sorted list ordered after new rows arrive. The const_cast is needed because flush is
    // const. sortNow's own flush returns at once, since pending_ is already empty.
    if (sorted_)
        const_cast<QtListView*>(this)->sortNow();
}

QtListView::Item* QtListView::item(int index) const {
    // Numbers 1 to inTree are tree rows, and later numbers index pending_ in append order. With 3
    // rows in the tree and 2 pending, number 5 is pending_[1]; anything else gives nullptr.
    const int inTree = tree_->topLevelItemCount();
    if (index >= 1 && index <= inTree)
        return static_cast<Item*>(tree_->topLevelItem(index - 1));
    const int aside = index - inTree - 1;
    if (aside >= 0 && aside < static_cast<int>(pending_.size()))
        return pending_[aside];
    return nullptr;
}

QtListView::Item* QtListView::itemOrThrow(int index) const {
    Item* it = item(index);
    if (!it)
        throw ListIndexError();
    return it;
}

int QtListView::itemCount() const { return tree_->topLevelItemCount() + static_cast<int>(pending_.size()); }

int QtListView::addItem() {
    // Ids start at 1, so 0 is never a real id.
    auto* it = new Item(nextId_++);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren);
    if (checkBoxes_)
        applyCheckBox(it);
    // The timer is scheduled only for the first pending item, so a whole batch costs one flush.
    // The returned number is the new last position; a sorted flush can move the item.
    if (pending_.empty())
        QTimer::singleShot(0, this, [this] { flush(); });
    pending_.push_back(it);
    return itemCount();
}

void QtListView::removeItem(int index) {
    // Flushing first makes the number refer to the tree row the caller sees. Deleting a
    // QTreeWidgetItem also removes it from its tree.
    flush();
    delete itemOrThrow(index);
}

void QtListView::clearItems() {
    for (Item* it : pending_)
        delete it;
    pending_.clear();
    tree_->clear();
}

ItemId QtListView::itemId(int index) const { return itemOrThrow(index)->id; }

int QtListView::indexOf(ItemId id) const {
    // An id of 0 means none. Otherwise the search is linear over tree rows, then pending items,
    // and gives 0 when nothing matches.
    if (id == 0)
        return 0;
    for (int i = 1, n = itemCount(); i <= n; ++i)
        if (item(i)->id == id)
            return i;
    return 0;
}

QString QtListView::text(int index, int column) const { return itemOrThrow(index)->cell(column); }

void QtListView::setText(int index, int column, const QString& text) {
    Item* it = itemOrThrow(index);
    it->setCell(column, text);
    // Only non-left columns store an alignment; left is the view's default, so most cells carry no
    // extra role data.
    if (column < static_cast<int>(aligns_.size()) && aligns_[column] != lvwColumnLeft)
        it->setTextAlignment(column, alignment(aligns_[column]));
}

// Counts the cells after the first; an item with no cells gives 0.
int QtListView::subItemCount(int index) const { return std::max(0, itemOrThrow(index)->cellCount() - 1); }

void QtListView::clearSubItems(int index) {
    Item* it = itemOrThrow(index);
    // Column 0 and the vector length are kept. All sort keys are dropped, column 0's included.
    for (int c = 1; c < it->cellCount(); ++c)
        it->setCell(c, QString());
    it->keys.clear();
}

QVariant QtListView::sortValue(int index, int column) const { return itemOrThrow(index)->key(column); }

void QtListView::setSortValue(int index, int column, const QVariant& value) {
    itemOrThrow(index)->setKey(column, value);
}

QVariant QtListView::tag(int index) const { return itemOrThrow(index)->tag; }

void QtListView::setTag(int index, const QVariant& tag) { itemOrThrow(index)->tag = tag; }

bool QtListView::checked(int index) const { return itemOrThrow(index)->checked; }

void QtListView::setChecked(int index, bool on) {
    Item* it = itemOrThrow(index);
    it->checked = on; // first, so that the change is not taken for the user's
    applyCheckBox(it);
}

void QtListView::applyCheckBox(Item* it) const {
    // Setting the flags reports a change before the state is written: not the user's.
    const QScopedValueRollback<bool> own(writingChecks_, true);
    // With check boxes off, removing the check-state data is what hides the box.
    if (checkBoxes_) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(0, it->checked ? Qt::Checked : Qt::Unchecked);
    } else {
        it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
        it->setData(0, Qt::CheckStateRole, QVariant());
    }
}

void QtListView::onItemChanged(QTreeWidgetItem* changed, int column) {
    auto* it = static_cast<Item*>(changed);
    // Reacts only to column 0, while check boxes are on and this code is not writing them itself.
    if (column != 0 || !checkBoxes_ || writingChecks_)
        return;
    const bool now = it->checkState(0) == Qt::Checked;
    if (now == it->checked)
        return; // the program's own write, or a change that is not the check box
    it->checked = now;
    // Pending items are not in the tree, so they report no check change.
    if (const int i = tree_->indexOfTopLevelItem(it); i >= 0)
        emit itemChecked(i + 1);
}

bool QtListView::selected(int index) const {
    // Selection exists only for rows in the tree, so pending rows are handed over first.
    flush();
    return itemOrThrow(index)->isSelected();
}

void QtListView::setSelected(int index, bool on) {
    flush();
    itemOrThrow(index)->setSelected(on);
}

bool QtListView::bold(int index, int column) const { return itemOrThrow(index)->font(column).bold(); }

void QtListView::setBold(int index, int column, bool on) {
    Item* it = itemOrThrow(index);
    QFont f = it->font(column);
    // Nothing changes when the cell is already bold with a stored font, or already plain with none
    // stored, so plain cells never gain a font role.
    if (f.bold() == on && it->data(column, Qt::FontRole).isValid() == on)
        return;
    f.setBold(on);
    it->setFont(column, f);
}

qint32 QtListView::foreColor(int index, int column) const {
    // A colour that was never set reads as 0.
    return itemOrThrow(index)->data(column, kColorRole).toInt();
}

void QtListView::setForeColor(int index, int column, qint32 color) {
    Item* it = itemOrThrow(index);
    it->setData(column, kColorRole, color);
    it->setForeground(column, fromBgr(color));
}

int QtListView::selectedItem() const {
    flush();
    // Reports the focused (current) row, not the whole selection, or 0 when there is none.
    QTreeWidgetItem* current = tree_->currentItem();
    return current ? tree_->indexOfTopLevelItem(current) + 1 : 0;
}

void QtListView::setSelectedItem(int index) {
    flush();
    Item* it = itemOrThrow(index);
    // In multi-select the row is added to the selection; otherwise every other row is deselected.
    const auto how = multiSelect() ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect;
    tree_->setCurrentItem(it, 0, how | QItemSelectionModel::Rows);
}

void QtListView::ensureVisible(int index) {
    flush();
    tree_->scrollToItem(itemOrThrow(index));
}

// ---- the control

bool QtListView::multiSelect() const { return tree_->selectionMode() == QAbstractItemView::ExtendedSelection; }

void QtListView::setMultiSelect(bool on) {
    // multiSelect reads true only for ExtendedSelection, which this call sets.
    tree_->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void QtListView::setCheckBoxes(bool on) {
    checkBoxes_ = on;
    // Goes through item(), so pending items get or lose their boxes too.
    for (int i = 1, n = itemCount(); i <= n; ++i)
        applyCheckBox(item(i));
}

void QtListView::setGridLines(bool) {} // a tree draws no grid lines
void QtListView::setFullRowSelect(bool on) { tree_->setAllColumnsShowFocus(on); }
void QtListView::setAllowColumnReorder(bool on) { tree_->header()->setSectionsMovable(on); }
// Whatever the argument, editing stays off.
void QtListView::setLabelEditManual(bool) { tree_->setEditTriggers(QAbstractItemView::NoEditTriggers); }
void QtListView::setHideSelection(bool) {} // the selection always shows

void QtListView::setSorted(bool on) {
    // Turning sorting off keeps the current row order.
    sorted_ = on;
    if (on)
        sortNow();
}

void QtListView::setSortKey(int column) {
    // The new key takes effect at once only while sorting is on.
    sortKey_ = column;
    if (sorted_)
        sortNow();
}

void QtListView::setSortOrder(int order) {
    sortOrder_ = order;
    if (sorted_)
        sortNow();
}

// Sorts on SortKey's cell, stable, keeping the selection and the focused item.
void QtListView::sortNow() {
    // Flushing here makes pending rows take part in the sort.
    flush();
    // Read before takeChildren, because removing the rows also clears the current item and the
    // selection.
    QTreeWidgetItem* current = tree_->currentItem();
    const QList<QTreeWidgetItem*> chosen = tree_->selectedItems();
    // Removes every row from the tree without deleting any of them.
    QList<QTreeWidgetItem*> items = tree_->invisibleRootItem()->takeChildren();
    struct Keyed {
        QVariant value;
        QString text;
        QTreeWidgetItem* item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (QTreeWidgetItem* it : items)
        keyed.push_back({static_cast<Item*>(it)->key(sortKey_), static_cast<Item*>(it)->cell(sortKey_), it});
    const bool descending = sortOrder_ == lvwDescending;
    // Descending swaps the arguments instead of negating the result, so equal rows keep their
    // earlier order in both directions.
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const Keyed& a, const Keyed& b) {
        return descending ? keyLess(b.value, b.text, a.value, a.text) : keyLess(a.value, a.text, b.value, b.text);
    });
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i] = keyed[i].item;
    tree_->addTopLevelItems(items);
    if (current)
        tree_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem* it : chosen)
        it->setSelected(true);
}

void QtListView::refresh() {
    flush();
    // Flushes pending rows, then schedules a repaint of the viewport.
    tree_->viewport()->update();
}

bool QtListView::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address, without a cast, for the reason given at treeObject_.
    if (watched == treeObject_) {
        switch (event->type()) {
        case QEvent::KeyRelease: {
            const auto* e = static_cast<QKeyEvent*>(event);
            // Every key release is reported, with code 0 for unmapped keys and the modifier bits.
            emit keyUp(keyCode(*e), shiftState(e->modifiers()));
            break;
        }
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(event);
            int ascii = keyAscii(*e);
            // A press that types no character raises no keyPressed.
            if (ascii == 0)
                break;
            emit keyPressed(ascii);
            if (ascii == 0)
                return true; // swallowed by a receiver
            break;
        }
        case QEvent::FocusIn:
            // Focus handlers see every appended row.
            flush();
            emit focusIn();
            break;
        case QEvent::Show:
        // A show or paint before the timer fires still draws every row.
        case QEvent::Paint: flush(); break;
        default: break;
        }
    }
    // The base class gives the result, so these events are never consumed here.
    return ListViewControl::eventFilter(watched, event);
}

} // namespace ui
