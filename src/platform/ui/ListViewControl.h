#pragma once
// A report-style list view as the list-view binding sees it: 1-based items with a
// text and sub-items, a Tag, a check state, selection, bold and coloured cells;
// 1-based column headers with a Tag, a width in twips and a display position.
// Widget-free, so that the binding and its owners never load widgets; the Qt
// one is ui::QtListView in widgets/.
#include <QObject>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace ui {

// An item or header index that names nothing, raised as the control raised it.
struct ListIndexError : std::out_of_range {
    ListIndexError() : std::out_of_range("Index out of bounds") {}
};

// Names one item for as long as it lives; 0 names none. Indexes move, IDs do not.
using ItemId = quint64;

enum ListAlign { lvwColumnLeft = 0, lvwColumnRight = 1, lvwColumnCenter = 2 };
enum ListSortOrder { lvwAscending = 0, lvwDescending = 1 };

class ListViewControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ListViewControl() override = default;

    // ---- column headers, 1-based
    virtual int headerCount() const = 0;
    // Appends a header; returns its index.
    virtual int addHeader(const QString& text, int widthTwips, int align) = 0;
    virtual void removeHeader(int header) = 0;
    virtual void clearHeaders() = 0;
    virtual QString headerText(int header) const = 0;
    virtual void setHeaderText(int header, const QString& text) = 0;
    virtual QVariant headerTag(int header) const = 0;
    virtual void setHeaderTag(int header, const QVariant& tag) = 0;
    virtual int headerWidth(int header) const = 0; // twips
    virtual void setHeaderWidth(int header, int widthTwips) = 0;
    virtual int headerAlign(int header) const = 0;
    virtual int headerPosition(int header) const = 0; // 1-based display position
    virtual void setHeaderPosition(int header, int position) = 0;

    // ---- items, 1-based; column 0 is the item's text, n its n-th sub-item.
    // An index that names no item raises ListIndexError.
    virtual int itemCount() const = 0;
    // Adds an empty item at the end; returns its index.
    virtual int addItem() = 0;
    virtual void removeItem(int item) = 0;
    virtual void clearItems() = 0;
    virtual ItemId itemId(int item) const = 0;
    virtual int indexOf(ItemId id) const = 0; // 0 when the item is gone
    virtual QString text(int item, int column) const = 0;
    virtual void setText(int item, int column, const QString& text) = 0;
    // The number of sub-items an item holds (cells beyond the headers included).
    virtual int subItemCount(int item) const = 0;
    // Empties every sub-item (the text stays).
    virtual void clearSubItems(int item) = 0;
    // A typed key that sorting uses for the cell instead of its text (a number, a date); Empty for none.
    virtual QVariant sortValue(int item, int column) const = 0;
    virtual void setSortValue(int item, int column, const QVariant& value) = 0;
    virtual QVariant tag(int item) const = 0;
    virtual void setTag(int item, const QVariant& tag) = 0;
    virtual bool checked(int item) const = 0;
    virtual void setChecked(int item, bool on) = 0;
    virtual bool selected(int item) const = 0;
    virtual void setSelected(int item, bool on) = 0;
    virtual bool bold(int item, int column) const = 0;
    virtual void setBold(int item, int column, bool on) = 0;
    virtual qint32 foreColor(int item, int column) const = 0; // 0xBBGGRR as the system writes colours
    virtual void setForeColor(int item, int column, qint32 color) = 0;
    // The focused item (0 for none); setting it selects it.
    virtual int selectedItem() const = 0;
    virtual void setSelectedItem(int item) = 0;
    virtual void ensureVisible(int item) = 0;

    // ---- the control
    virtual bool multiSelect() const = 0;
    virtual void setMultiSelect(bool on) = 0;
    virtual bool checkBoxes() const = 0;
    virtual void setCheckBoxes(bool on) = 0;
    virtual void setGridLines(bool on) = 0;
    virtual void setFullRowSelect(bool on) = 0;
    virtual void setAllowColumnReorder(bool on) = 0;
    virtual void setLabelEditManual(bool manual) = 0;
    virtual void setHideSelection(bool on) = 0;
    // Automatic sorting: while on, the items are kept ordered by SortKey's cell.
    virtual bool sorted() const = 0;
    virtual void setSorted(bool on) = 0;
    virtual int sortKey() const = 0;
    virtual void setSortKey(int column) = 0;
    virtual int sortOrder() const = 0;
    virtual void setSortOrder(int order) = 0;
    virtual void refresh() = 0;

signals:
    // Raised for what the user does, never for the program's own writes.
    void columnClicked(int header);
    void itemClicked(int item);
    void itemChecked(int item);
    void keyUp(int keyCode, int shift);
    // keyAscii may be changed or set to 0 (swallowed) by a receiver.
    void keyPressed(int& keyAscii);
    void focusIn();
};

} // namespace ui
