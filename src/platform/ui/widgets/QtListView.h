#pragma once
// The list view on a QTreeWidget. Items appended in a row are kept aside and
// handed to the tree in one insertion (at the latest when control returns to
// the event loop), so that loading many rows costs no model signal per cell.
#include "platform/ui/ListViewControl.h"
#include <QPointer>
#include <QTreeWidget>
#include <vector>

namespace ui {

class QtListView : public ListViewControl {
    Q_OBJECT
public:
    // Wraps tree (the adapter lives as long as the tree); a null tree makes one without a parent.
    explicit QtListView(QTreeWidget* tree = nullptr);
    ~QtListView() override;
    QTreeWidget* widget() const { return tree_; }

    int headerCount() const override;
    int addHeader(const QString& text, int widthTwips, int align) override;
    void removeHeader(int header) override;
    void clearHeaders() override;
    QString headerText(int header) const override;
    void setHeaderText(int header, const QString& text) override;
    QVariant headerTag(int header) const override;
    void setHeaderTag(int header, const QVariant& tag) override;
    int headerWidth(int header) const override;
    void setHeaderWidth(int header, int widthTwips) override;
    int headerAlign(int header) const override;
    int headerPosition(int header) const override;
    void setHeaderPosition(int header, int position) override;

    int itemCount() const override;
    int addItem() override;
    void removeItem(int item) override;
    void clearItems() override;
    ItemId itemId(int item) const override;
    int indexOf(ItemId id) const override;
    QString text(int item, int column) const override;
    void setText(int item, int column, const QString& text) override;
    int subItemCount(int item) const override;
    void clearSubItems(int item) override;
    QVariant sortValue(int item, int column) const override;
    void setSortValue(int item, int column, const QVariant& value) override;
    QVariant tag(int item) const override;
    void setTag(int item, const QVariant& tag) override;
    bool checked(int item) const override;
    void setChecked(int item, bool on) override;
    bool selected(int item) const override;
    void setSelected(int item, bool on) override;
    bool bold(int item, int column) const override;
    void setBold(int item, int column, bool on) override;
    qint32 foreColor(int item, int column) const override;
    void setForeColor(int item, int column, qint32 color) override;
    int selectedItem() const override;
    void setSelectedItem(int item) override;
    void ensureVisible(int item) override;

    bool multiSelect() const override;
    void setMultiSelect(bool on) override;
    bool checkBoxes() const override { return checkBoxes_; }
    void setCheckBoxes(bool on) override;
    void setGridLines(bool on) override;
    void setFullRowSelect(bool on) override;
    void setAllowColumnReorder(bool on) override;
    void setLabelEditManual(bool manual) override;
    void setHideSelection(bool on) override;
    bool sorted() const override { return sorted_; }
    void setSorted(bool on) override;
    int sortKey() const override { return sortKey_; }
    void setSortKey(int column) override;
    int sortOrder() const override { return sortOrder_; }
    void setSortOrder(int order) override;
    void refresh() override;

    // Hands the items kept aside to the tree now.
    void flush() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Item;
    Item* item(int index) const; // nullptr when out of range
    Item* itemOrThrow(int index) const;
    void onItemChanged(QTreeWidgetItem* item, int column);
    void sortNow();
    void applyCheckBox(Item* item) const;
    int twipsToPixels(int twips) const;
    int pixelsToTwips(int pixels) const;

    QPointer<QTreeWidget> tree_;
    // The tree as an object, for telling its events apart: while the tree is being destroyed its
    // events still pass the filter, and it is no longer a QTreeWidget to cast to.
    const QObject* treeObject_ = nullptr;
    bool ownsTree_ = false;
    mutable std::vector<Item*> pending_;
    std::vector<int> widthsTwips_;
    std::vector<int> aligns_;
    ItemId nextId_ = 1;
    bool checkBoxes_ = false;
    mutable bool writingChecks_ = false;
    bool sorted_ = false;
    int sortKey_ = 0;
    int sortOrder_ = lvwAscending;
};

} // namespace ui
