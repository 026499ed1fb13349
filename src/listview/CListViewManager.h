#pragma once
// Binds one report-style list view to the rows of SQL queries: the owner
// describes the columns (caption, width in twips, alignment, display type,
// decimals, value list, source field), loads rows from a statement, adds or
// refreshes single rows, reads and writes cells by field name, sorts by a
// header click, and removes, finds, copies or colours rows.
//
// Display types: 0 and 2 plain text, 1 number, 3 date, 4 a code shown through
// its value list ("code:text;" entries), 5 text with a sort key of its own.
// Every column of type 1, 3, 4 or 5 owns a hidden sort column after the
// visible ones; its cell holds the key as text (a number zero-padded to 20
// characters) and, for numbers and dates, a typed key that the sort uses, so
// that decimals, negatives and dates order by value.
//
// Items are addressed by a 1-based index; 0 means the selected item. Items are
// named outside the manager by ui::ItemId, so that a cleared list never leaves
// LastItemClicked naming a deleted item. The manager works on any
// ui::ListViewControl and links no widget library.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/ui/ListViewControl.h"
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <vector>

class CListViewManager : public QObject {
    Q_OBJECT
public:
    // One column, visible or hidden (a sort column), as the column table keeps it.
    struct ColumnRecord {
        QString caption;
        qint16 index = 0;
        qint32 type = 0;
        qint16 decimals = 0;
        qint16 sourceIndex = 0; // a sort column: the visible column it serves
        QString valueList;
        bool sortColumn = false;
        bool inUse = false;
        qint32 width = 0; // twips
        QString fieldName;
        qint32 align = 0;
    };

    explicit CListViewManager(QObject* parent = nullptr);
    ~CListViewManager() override;

    // ---- binding and properties
    // Binds the list view (a second manager bound to the same list view lets it go);
    // nullptr unbinds.
    void setListView(ui::ListViewControl* listView);
    ui::ListViewControl* ListView() const { return listView_; }
    void setParentForm(QObject* form) { parentForm_ = form; }
    QObject* ParentForm() const { return parentForm_; }
    void setCancel(bool on) { cancel_ = on; }
    bool Cancel() const { return cancel_; }
    void setIdField(const QString& name);
    QString IdField() const { return idField_; }
    void setFirstSQL(const QString& sql) { firstSql_ = sql; }
    QString FirstSQL() const { return firstSql_; }
    QString LastSQL() const { return lastSql_; }
    void setWithListViewEvents(bool on);
    bool WithListViewEvents() const { return withEvents_; }
    void setAllowSorting(bool on) { allowSorting_ = on; }
    bool AllowSorting() const { return allowSorting_; }
    void setMultiSelect(bool on);
    bool MultiSelect() const { return multiSelect_; }
    // The current item; 0 when there is none or it was removed.
    ui::ItemId LastItemClicked() const;
    int LastItemClickedIndex() const;
    const std::vector<ColumnRecord>& columnTable() const { return columns_; }
    const std::vector<QString>& fieldList() const { return fields_; }

    // ---- defining columns in one go: triples, repeated per column
    void AssignColumns(const QVariantList& aColumns); // caption, width, alignment
    void AssignFormats(const QVariantList& aFormats); // type, decimal places, value list
    void AssignFields(const QVariantList& aFields);   // one field name per column

    // ---- loading rows
    // Runs the statement once; an empty statement repeats LastSQL (or FirstSQL).
    void Load(const ado::ConnectionPtr& connConnection, const QString& strSqlStatement = {},
              bool blnKeepPosition = false);
    // Appends the first row of strSQL and makes it current; failures reach the caller.
    void AddItem(const ado::ConnectionPtr& connActiva, const QString& strSQL);
    // Refills the selected item from the first row of strSQL; failures reach the caller.
    void UpdateSelectedItem(const ado::ConnectionPtr& connActiva, const QString& strSQL);
    void lvwItemClick(int item, bool FromItemCheck = false);

    // ---- columns and sorting
    void AppendColumns(const QString& ColumnCaption, qint32 ColumnWidth, qint32 ColumnAlign = 0, qint32 ColumnType = 0,
                       qint16 DecimalPlaces = 0, const QString& DefValuesList = {}, const QString& FieldName = {});
    void SetColumnHeaderCaptions();
    void lvwColumnClick(int header, bool SetOrder = false, qint32 SortOrder = 0);
    void OrderByField(const QString& FieldName, qint32 Order = 0);
    void SetColumnOrder(const QString& FieldName, qint16 NewPos);
    void SetColumnVisible(const QString& FieldName, bool Value);

    // ---- items and cells
    // Empty for an empty list, an index beyond the list or an unknown field.
    QVariant GetColumnValue(const QString& Field, int ItemIndex = 0);
    void SetColumnValue(const QString& Field, const QVariant& Value, int ItemIndex = 0);
    // 0 appends; n inserts an empty row at n (rows from n move down with their Tag and check).
    qint32 AddNewItem(int ItemIndex = 0);
    // An index that names no item raises ui::ListIndexError (after a message in a development build).
    void RemoveItemIndex(int ItemIndex = 0);
    void RemoveMarkedItems(const QVariant& MarkChar = QString());
    void RemoveItemID(const QVariant& IdNumber);
    void SetSelectedItem(int ItemIndex);
    // The first item from InicialIndex whose Field equals Value (variant rules); -1 for none.
    int FindItem(const QString& FieldName, const QVariant& Value, int InicialIndex);
    qint32 GetCheckedCount() const;
    qint32 GetSelectedCount() const;
    void CopyItem(int ItemIndex, ui::ListViewControl* DestinListView, qint32 ToPosition = 0);
    void CloneMe(CListViewManager& classListViewManager, ui::ListViewControl* DestinListView, bool CopyItems = false);
    // 0 or beyond the list: the selected item; negative: item 1.
    void ChangeItemColor(qint32 Color = 0, int ItemIndex = 0);

signals:
    void RecordCount(qint32& lngNumRegs);
    void ActualRecord(qint32& lngRecordNumber);
    void KeyDelete();
    void ListItemClick(ui::ItemId item, ui::ItemId PreviousItem);

private:
    // Where each field of the field list is in a result set (-1: not there).
    struct FieldMap {
        std::vector<int> visible;
        std::vector<int> sources; // per column record: the field of its source column
        int id = -1;
    };
    FieldMap mapFields(ado::Recordset& rs) const;
    void FillItemFromRecord(ado::Recordset& rs, const FieldMap& map, bool update);
    void SetItemBold(int item, bool bold);
    // Returns the text written (null when the cell was left as it was).
    QString writeVisible(int item, int column, const ColumnRecord& c, const QVariant& value);
    void writeSortKey(int item, int column, const ColumnRecord& c, const QVariant& value, const QString& shown);
    int fieldPosition(const QString& field, bool trim) const;
    bool isIdField(const QString& field) const;
    int resolveItem(int& ItemIndex, const QString& missingMessage) const;
    void reselectAfterRemoval(int previousIndex);
    void selectAsCurrent(int item);
    void applyEventsDefault();
    void unbind();

    void onColumnClicked(int header);
    void onItemClicked(int item);
    void onItemChecked(int item);
    void onKeyUp(int keyCode, int shift);
    void onKeyPressed(int& keyAscii);
    void onFocusIn();

    QPointer<ui::ListViewControl> listView_;
    std::vector<QString> fields_{QString()};
    std::vector<ColumnRecord> columns_{ColumnRecord{}};
    QString firstSql_;
    QString lastSql_;
    QString idField_;
    bool idFieldSet_ = false;
    bool cancel_ = false;
    QPointer<QObject> parentForm_;
    ui::ItemId lastItemClicked_ = 0;
    bool withEvents_ = false;
    bool withEventsSet_ = false;
    bool allowSorting_ = true;
    bool multiSelect_ = true;
    bool multiSelectSet_ = false;
    int sortDirection_ = 0;
    std::vector<QString> shown_; // the texts the row being filled shows
};
