/*
 * Drives a list view control as a grid filled from recordsets. AssignColumns or AppendColumns
 * builds a table of column records, AssignFormats gives them types, and AssignFields names the
 * record field behind each visible column. Typed columns get an extra sort record whose cell holds
 * a sort key, and the visible header's tag points at it, so the shown text and the sort order can
 * differ. Load, AddItem and UpdateSelectedItem map fields once per recordset and fill rows through
 * FillItemFromRecord. lastItemClicked_ holds the current item's ID, whose row is kept bold and is
 * reselected by most members that change rows.
 */
#include "CListViewManager.h"
#include "VariantRules.h"
#include "platform/core/Variant.h"
#include "platform/ui/MessageService.h"
#include "util/DesignBuild.h"
#include <QDateTime>
#include <charconv>

using ui::ListViewControl;
using ui::MsgBox;

namespace {

// Dynamic property on the control naming the manager bound to it, so a control is never driven by
// two managers at once.
const char* const kBoundManager = "acc.boundListViewManager";
// Caption prefix of sort records: prefix, 1-based header number, underscore, then the visible
// caption; AppendColumns finds a header's sort record by rebuilding this text.
const QString kSortPrefix = QStringLiteral("Ardun_ORD_");
// Tag of the placeholder headers that lvwColumnClick adds for a sort key past the last header and
// then removes again.
const QString kTempHeaderTag = QStringLiteral("X");
constexpr int kKeyDelete = 46;
constexpr int kCtrlT = 20;
constexpr int kNumberKeyWidth = 20;

// Types that get their own sort record in AppendColumns; AssignFormats gives one to every type
// other than 0 and 2.
bool ownsSortColumn(qint32 type) { return type == 1 || type == 3 || type == 4 || type == 5; }

QString trimUpper(const QString& s) { return s.trimmed().toUpper(); }

// A programmer's message: shown only in a development build.
void designMessage(const QString& text, int style, const QString& title = {}) {
    if (ISDesign())
        MsgBox(text, style, title);
}

// The key a number sorts by as text: its text zero-padded on the left to 20
// characters, made in one piece (a load makes one per numeric cell).
QString numberKey(const QVariant& v) {
    // Values that do not read as numbers, or that are not held as a double or an integer, are
    // keyed by their trimmed text; a text of 20 characters or more is kept whole.
    const auto n = lv::asNumber(v);
    if (!n || (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int)) {
        const QString text = lv::valueText(v).trimmed();
        return text.size() >= kNumberKeyWidth ? text : QString(kNumberKeyWidth - text.size(), '0') + text;
    }
    char digits[32];
    const auto end = v.typeId() == QMetaType::Double
                         ? std::to_chars(digits, digits + sizeof digits, *n).ptr
                         : std::to_chars(digits, digits + sizeof digits, v.toLongLong()).ptr;
    const int length = static_cast<int>(end - digits);
    // Pads on the left only: 1234 gives sixteen zeros and then "1234", and a number with more than
    // 20 characters keeps its full length.
    QString key(std::max(kNumberKeyWidth, length), '0');
    QChar* out = key.data() + key.size() - length;
    for (int i = 0; i < length; ++i)
        out[i] = QLatin1Char(digits[i]);
    return key;
}

// Typed sort value: for type 1 a number, 0.0 when the value does not read as one; for type 3 a
// date-time, or an empty variant; empty for every other type.
QVariant typedKey(qint32 type, const QVariant& v) {
    if (type == 1) {
        const auto n = lv::asNumber(v);
        return n ? QVariant(*n) : QVariant(0.0);
    }
    if (type == 3) {
        const auto d = lv::asDateTime(v);
        return d ? QVariant(*d) : QVariant();
    }
    return {};
}

// Returns fallback when the variant does not convert, so a non-numeric width or alignment reads as
// 0.
int toInt(const QVariant& v, int fallback = 0) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : fallback;
}

} // namespace

CListViewManager::CListViewManager(QObject* parent) : QObject(parent) {}

CListViewManager::~CListViewManager() { unbind(); }

// ---- binding and properties

void CListViewManager::setListView(ListViewControl* listView) {
    // Binding the same control again does nothing; otherwise the old binding is dropped first, and
    // a null control leaves the manager unbound.
    if (listView == listView_)
        return;
    unbind();
    if (!listView)
        return;
    // Takes the control over from any other manager bound to it, which is then disconnected.
    if (auto* other = qobject_cast<CListViewManager*>(listView->property(kBoundManager).value<QObject*>());
        other && other != this)
        other->unbind();
    listView_ = listView;
    listView->setProperty(kBoundManager, QVariant::fromValue<QObject*>(this));
    connect(listView, &ListViewControl::columnClicked, this, &CListViewManager::onColumnClicked);
    connect(listView, &ListViewControl::itemClicked, this, &CListViewManager::onItemClicked);
    connect(listView, &ListViewControl::itemChecked, this, &CListViewManager::onItemChecked);
    connect(listView, &ListViewControl::keyUp, this, &CListViewManager::onKeyUp);
    connect(listView, &ListViewControl::keyPressed, this, &CListViewManager::onKeyPressed);
    connect(listView, &ListViewControl::focusIn, this, &CListViewManager::onFocusIn);
    // Fixed display settings for every bound control; label editing is set to manual.
    listView->setGridLines(false);
    listView->setAllowColumnReorder(false);
    listView->setFullRowSelect(true);
    // Multi-select is applied from the property if it was set earlier; otherwise it defaults to
    // on, which also marks it as set.
    if (multiSelectSet_)
        listView->setMultiSelect(multiSelect_);
    else
        setMultiSelect(true);
    listView->setLabelEditManual(true);
    listView->setHideSelection(false);
}

void CListViewManager::unbind() {
    if (!listView_)
        return;
    // Disconnects only this manager's slots; the property is cleared only if it still names this
    // manager.
    disconnect(listView_, nullptr, this, nullptr);
    if (listView_->property(kBoundManager).value<QObject*>() == this)
        listView_->setProperty(kBoundManager, QVariant());
    listView_ = nullptr;
    // Item IDs belong to the old control, so the current item is forgotten.
    lastItemClicked_ = 0;
}

void CListViewManager::setIdField(const QString& name) {
    idField_ = name;
    idFieldSet_ = true;
}

void CListViewManager::setWithListViewEvents(bool on) {
    withEvents_ = on;
    withEventsSet_ = true;
}

void CListViewManager::setMultiSelect(bool on) {
    multiSelect_ = on;
    multiSelectSet_ = true;
    if (listView_)
        listView_->setMultiSelect(on);
}

// Returns the ID only while that item is still in the control, so a removed item reads as 0.
ui::ItemId CListViewManager::LastItemClicked() const { return LastItemClickedIndex() ? lastItemClicked_ : 0; }

// The item's 1-based position; the code throughout treats 0 as not found.
int CListViewManager::LastItemClickedIndex() const { return listView_ ? listView_->indexOf(lastItemClicked_) : 0; }

// ---- defining columns in one go

void CListViewManager::AssignColumns(const QVariantList& aColumns) {
    // The list holds triples of caption, width and alignment; a count that is not a multiple of 3,
    // or a first column that is not left-aligned (alignment 0), is rejected before the control is
    // touched.
    if (aColumns.size() % 3 != 0) {
        MsgBox(QStringLiteral("Erro Na Definição das Colunas"), ui::vbOKOnly);
        return;
    }
    if (aColumns.size() >= 3 && toInt(aColumns[2]) != 0) {
        MsgBox(QStringLiteral("A Primeira Coluna do ListView Tem Que Ser Alinhada à Esquerda!"), ui::vbExclamation,
               QStringLiteral("Atenção:"));
        return;
    }
    if (!listView_)
        return;
    const int count = static_cast<int>(aColumns.size() / 3);
    // The table keeps at least one record, so later code can call back() even when there are no
    // columns.
    columns_.assign(std::max(count, 1), ColumnRecord{});
    listView_->clearHeaders();
    listView_->clearItems();
    for (int k = 0; k < count; ++k) {
        const QString caption = aColumns[3 * k].toString();
        const int width = toInt(aColumns[3 * k + 1]);
        const int align = toInt(aColumns[3 * k + 2]);
        const int header = listView_->addHeader(caption, width, align);
        // A header's tag holds the index of the record it sorts by; here each header points at its
        // own record, numbered from 0.
        listView_->setHeaderTag(header, header - 1);
        ColumnRecord& r = columns_[k];
        r.caption = caption;
        r.index = r.sourceIndex = static_cast<qint16>(header - 1);
        r.inUse = true;
        r.width = width;
        r.align = align;
    }
}

void CListViewManager::AssignFormats(const QVariantList& aFormats) {
    // Needs exactly one triple of type, decimals and value list for each record, so it fits the
    // table as AssignColumns leaves it, before any sort records exist.
    if (aFormats.size() / 3 != static_cast<qsizetype>(columns_.size()) || aFormats.size() % 3 != 0) {
        MsgBox(QStringLiteral("Erro Na Definição das Formatações!"), ui::vbCritical);
        return;
    }
    const int visible = static_cast<int>(columns_.size());
    for (int k = 0; k < visible; ++k) {
        bool ok = false;
        const int type = aFormats[3 * k].toInt(&ok);
        // A type that is not numeric or lies outside 0..5 keeps the record's current type.
        if (ok && type >= 0 && type <= 5)
            columns_[k].type = type;
        columns_[k].decimals = static_cast<qint16>(toInt(aFormats[3 * k + 1]));
        columns_[k].valueList = aFormats[3 * k + 2].toString();
    }
    // A second pass appends a sort record for each column whose type is not 0 or 2.
    for (int k = 0; k < visible; ++k) {
        const ColumnRecord& source = columns_[k];
        if (source.type == 0 || source.type == 2)
            continue;
        // Reuses the trailing record when it is unused, which happens only for the placeholder
        // that AssignColumns makes for an empty list.
        if (columns_.back().inUse)
            columns_.emplace_back();
        const int at = static_cast<int>(columns_.size()) - 1;
        ColumnRecord& r = columns_[at];
        // For the second column, with caption "Date", this gives "Ardun_ORD_2_Date".
        r.caption = kSortPrefix + QString::number(k + 1) + '_' + columns_[k].caption;
        r.index = static_cast<qint16>(at);
        r.type = columns_[k].type;
        r.valueList = columns_[k].valueList;
        r.sourceIndex = static_cast<qint16>(k);
        r.sortColumn = true;
        r.inUse = true;
        r.align = 0;
        // Visible header k+1 now sorts by the sort record at index at.
        if (listView_ && k + 1 <= listView_->headerCount())
            listView_->setHeaderTag(k + 1, at);
    }
}

void CListViewManager::AssignFields(const QVariantList& aFields) {
    fields_.clear();
    for (const QVariant& f : aFields)
        fields_.push_back(f.toString());
    // An empty list still gives one empty field name, so fields_.back() is always valid.
    if (fields_.empty())
        fields_.emplace_back();
}

// ---- loading rows

CListViewManager::FieldMap CListViewManager::mapFields(ado::Recordset& rs) const {
    // -1 marks a field the recordset lacks; each name is looked up once per recordset, not once
    // per row.
    auto at = [&rs](const QString& name) { return rs.hasField(name) ? rs.Fields(name).index() : -1; };
    FieldMap map;
    for (const QString& f : fields_)
        map.visible.push_back(at(f));
    // Each sort record takes the field index of the visible column it copies; every other record
    // gets -1.
    for (const ColumnRecord& c : columns_)
        map.sources.push_back(
            c.sortColumn && c.sourceIndex < static_cast<int>(fields_.size()) ? map.visible[c.sourceIndex] : -1);
    // An ID field explicitly set to "" means no ID; an ID field never set falls back to
    // NumRegisto.
    map.id = idField_.isEmpty() && idFieldSet_ ? -1 : at(idField_.isEmpty() ? QStringLiteral("NumRegisto") : idField_);
    return map;
}

void CListViewManager::Load(const ado::ConnectionPtr& connConnection, const QString& strSqlStatement,
                            bool blnKeepPosition) {
    if (!listView_)
        return;
    // The 1-based row to reselect under blnKeepPosition: the selected row, or 1 when nothing is
    // selected or the list is empty.
    const int remembered = listView_->itemCount() > 0 ? std::max(1, listView_->selectedItem()) : 1;
    listView_->clearItems();
    lastItemClicked_ = 0;
    // Sorting is off during the fill so rows keep the recordset's order; lvwColumnClick turns it
    // back on.
    listView_->setSorted(false);

    const QString given = strSqlStatement.trimmed();
    QString statement;
    // A non-empty statement becomes the last one, and also the first if none was stored; an empty
    // one reruns the last, falling back to the first.
    if (!given.isEmpty()) {
        statement = given;
        if (firstSql_.trimmed().isEmpty())
            firstSql_ = given;
        lastSql_ = given;
    } else {
        statement = lastSql_.isEmpty() ? firstSql_ : lastSql_;
    }
    if (statement.trimmed().isEmpty())
        return;

    try {
        // One execution: a static cursor knows its row count, so the rows are not read twice.
        auto rs = ado::Recordset::create();
        rs->Open(statement, connConnection, ado::adOpenStatic, ado::adLockReadOnly, ado::adOptionUnspecified);
        // RecordCount is raised before any row is added, with 0 when the recordset did not open.
        qint32 count = rs->State() == ado::ObjectState::Open ? static_cast<qint32>(rs->RecordCount()) : 0;
        emit RecordCount(count);
        if (rs->State() == ado::ObjectState::Open) {
            const FieldMap map = mapFields(*rs);
            qint32 row = 0;
            // Cancel is looked at before each row: a handler that sets it keeps exactly the rows it saw.
            while (!rs->Eof() && !cancel_) {
                FillItemFromRecord(*rs, map, false);
                rs->MoveNext();
                ++row;
                emit ActualRecord(row);
            }
            rs->Close();
        }
    } catch (const ado::Exception& e) {
        // Errors are shown, not rethrown, and the rows read so far stay in the list.
        MsgBox(QString::number(e.number()) + " - " + e.description(), ui::vbCritical);
    } catch (const std::exception& e) {
        MsgBox(QStringLiteral("0 - ") + QString::fromLocal8Bit(e.what()), ui::vbCritical);
    }

    const int n = listView_->itemCount();
    // Drops the selection left by the fill, then selects the remembered row, capped at the new row
    // count: remembered 7 with 5 rows selects row 5.
    if (blnKeepPosition && n > 0) {
        if (const int s = listView_->selectedItem(); s > 0)
            listView_->setSelected(s, false);
        listView_->setSelectedItem(std::min(remembered, n));
    }
    if (n > 0) {
        // A list with rows always has a selected one, the first when none was chosen.
        int s = listView_->selectedItem();
        if (s == 0)
            listView_->setSelectedItem(s = 1);
        SetItemBold(s, true);
        lastItemClicked_ = listView_->itemId(s);
    } else {
        lastItemClicked_ = 0;
    }
    // Restores plain captions, dropping any sort mark that lvwColumnClick added.
    SetColumnHeaderCaptions();
    // Cancel holds for one load only.
    cancel_ = false;
}

void CListViewManager::FillItemFromRecord(ado::Recordset& rs, const FieldMap& map, bool update) {
    // The ID field becomes NumRegisto the first time a row is filled, unless it was set before.
    if (!idFieldSet_)
        setIdField(QStringLiteral("NumRegisto"));
    // An empty recordset adds no row.
    if (rs.Bof() && rs.Eof())
        return;
    int item = 0;
    const int visible = static_cast<int>(fields_.size());
    shown_.assign(visible, QString());
    for (int i = 0; i < visible; ++i) {
        try {
            // The first field's pass creates or picks the row: a new checked item when adding, the
            // selected item when updating.
            if (i == 0) {
                if (!update) {
                    item = listView_->addItem();
                    listView_->clearSubItems(item);
                    listView_->setChecked(item, true);
                    lastItemClicked_ = listView_->itemId(item);
                    // The tag holds the record ID, which GetColumnValue, RemoveItemID and the
                    // other tag readers use.
                    if (!idField_.isEmpty() && map.id >= 0)
                        listView_->setTag(item, rs.Fields(map.id).Value());
                } else {
                    item = listView_->selectedItem();
                    listView_->clearSubItems(item);
                }
            }
            // With no row (nothing selected while updating) or a field the recordset lacks, the
            // cell is left untouched.
            if (item == 0 || map.visible[i] < 0)
                continue;
            const QVariant value = rs.Fields(map.visible[i]).Value();
            // Fields beyond the column table are written with a default record.
            static const ColumnRecord plain;
            // The shown text is kept in shown_ so that the sort keys of dates and of type 5 can
            // reuse it.
            shown_[i] = writeVisible(item, i, i < static_cast<int>(columns_.size()) ? columns_[i] : plain, value);
        } catch (const std::exception&) {
            // a field that is not there leaves its cell as it is
        }
    }
    if (item == 0)
        return;
    // Sort keys go into the sort records' own cells, after every visible cell has been written.
    for (int k = 0; k < static_cast<int>(columns_.size()); ++k) {
        const ColumnRecord& c = columns_[k];
        if (!c.sortColumn || map.sources[k] < 0)
            continue;
        try {
            QVariant value = rs.Fields(map.sources[k]).Value();
            // A Null source is keyed as an empty string.
            if (var::isNull(value))
                value = QString();
            const QString shown = c.sourceIndex < visible ? shown_[c.sourceIndex] : QString();
            writeSortKey(item, k, c, value, shown);
        } catch (const std::exception&) {
        }
    }
}

// The shown cell. Numbers, dates and type 5 are shown too (with their decimals,
// as day/month/year), so that no sortable column stays blank.
QString CListViewManager::writeVisible(int item, int column, const ColumnRecord& c, const QVariant& value) {
    // A null result tells writeSortKey to build its own key text instead of reusing the shown one.
    if (var::isNull(value)) {
        if (c.type != 4)
            listView_->setText(item, column, QString()); // a Null shows nothing, whatever its type
        return {};
    }
    QString text;
    switch (c.type) {
    case 0:
    case 2:
    case 5: text = lv::valueText(value); break;
    case 1: {
        const auto n = lv::asNumber(value);
        text = n ? lv::numberText(*n, c.decimals) : lv::valueText(value);
        break;
    }
    case 3: {
        const auto d = lv::asDateTime(value);
        text = d ? lv::valueText(*d) : lv::valueText(value);
        break;
    }
    // Coded column: the value is a code looked up in valueList; the first column never shows a
    // coded text.
    case 4: {
        if (column == 0)
            return {};
        const auto shown = lv::valueListText(lv::valueText(value), c.valueList);
        if (!shown)
            return {}; // a code that is not in the list leaves the cell as it is
        text = *shown;
        break;
    }
    default: return {};
    }
    listView_->setText(item, column, text);
    return text;
}

void CListViewManager::writeSortKey(int item, int column, const ColumnRecord& c, const QVariant& value,
                                    const QString& shown) {
    // A date's key text is the text it shows: made once for both cells.
    const bool sameAsShown =
        (c.type == 3 && (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate)) || c.type == 5;
    // Type 1 keys are zero-padded number text, so text order follows size for non-negative
    // integers (9 sorts before 10); the typed value is stored as the sort value as well.
    listView_->setText(
        item, column, c.type == 1 ? numberKey(value) : (sameAsShown && !shown.isNull() ? shown : lv::valueText(value)));
    listView_->setSortValue(item, column, typedKey(c.type, value));
}

void CListViewManager::AddItem(const ado::ConnectionPtr& connActiva, const QString& strSQL) {
    if (!listView_)
        return;
    // Un-bolds the current row before the new row takes over as current.
    const int current = LastItemClickedIndex();
    if (current)
        SetItemBold(current, false);
    auto rs = ado::Recordset::create();
    // A forward-only cursor suffices, because only the first record is read.
    rs->Open(strSQL, connActiva, ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adOptionUnspecified);
    if (rs->State() == ado::ObjectState::Open) {
        FillItemFromRecord(*rs, mapFields(*rs), false);
        rs->Close();
    }
    ui::ItemId now = 0;
    if (listView_->itemCount() > 0) {
        // FillItemFromRecord set lastItemClicked_ to the new row, so that row is selected; row 1
        // is used when that item is not found.
        const int item = std::max(1, LastItemClickedIndex());
        // The row is selected with multi-select off, and multi-select is restored afterwards if
        // the property asks for it.
        listView_->setMultiSelect(false);
        listView_->setSelectedItem(item);
        listView_->ensureVisible(item);
        SetItemBold(item, true);
        if (multiSelect_)
            listView_->setMultiSelect(true);
        now = lastItemClicked_ = listView_->itemId(item);
    } else {
        lastItemClicked_ = 0;
    }
    // ListItemClick gets the same ID as both new and old, and 0 when the list is empty.
    emit ListItemClick(now, now);
}

void CListViewManager::UpdateSelectedItem(const ado::ConnectionPtr& connActiva, const QString& strSQL) {
    if (!listView_)
        return;
    auto rs = ado::Recordset::create();
    rs->Open(strSQL, connActiva, ado::adOpenForwardOnly, ado::adLockReadOnly, ado::adOptionUnspecified);
    if (rs->State() == ado::ObjectState::Open) {
        // Rewrites the selected row in place from the first record.
        FillItemFromRecord(*rs, mapFields(*rs), true);
        rs->Close();
    }
    const int s = listView_->selectedItem();
    // The row is marked current only when the control has headers and a selected row.
    if (listView_->headerCount() > 0 && s > 0) {
        SetItemBold(s, true);
        lastItemClicked_ = listView_->itemId(s);
    } else {
        lastItemClicked_ = 0;
    }
}

void CListViewManager::lvwItemClick(int item, bool FromItemCheck) {
    // Indexes outside 1..itemCount are ignored.
    if (!listView_ || item < 1 || item > listView_->itemCount())
        return;
    try {
        const ui::ItemId id = listView_->itemId(item);
        const int current = LastItemClickedIndex();
        // Raised only when the current item changes, with the new and old IDs, before the rows are
        // re-marked.
        if (id != LastItemClicked())
            emit ListItemClick(id, LastItemClicked());
        if (current) {
            SetItemBold(current, false);
            // A click on a check box also deselects the old row.
            if (FromItemCheck)
                listView_->setSelected(current, false);
        }
        // Looked up again by ID because a ListItemClick handler may have changed the rows.
        const int now = listView_->indexOf(id); // a handler may have moved it
        if (!now)
            return;
        SetItemBold(now, true);
        lastItemClicked_ = id;
        listView_->setSelectedItem(now);
    } catch (const std::exception&) {
    }
}

// Marks the current row: the cell shown first is bold, the others are not.
void CListViewManager::SetItemBold(int item, bool bold) {
    if (!listView_ || item < 1 || listView_->itemCount() == 0)
        return;
    try {
        // Covers every cell, even when the row has fewer sub-items than there are headers.
        const int cells = std::max(listView_->subItemCount(item), listView_->headerCount() - 1);
        int boldCell = -1;
        if (bold) {
            boldCell = 0;
            // Bold goes to the cell under the header shown first: with header 3 dragged to
            // position 1, cell 2 is bold.
            for (int h = 1; h <= listView_->headerCount(); ++h)
                if (listView_->headerPosition(h) == 1)
                    boldCell = h - 1;
        }
        for (int c = 0; c <= cells; ++c)
            listView_->setBold(item, c, c == boldCell);
    } catch (const std::exception&) {
    }
}

// ---- the list view's events

void CListViewManager::applyEventsDefault() {
    // withEvents_ is turned on at the first event that calls this, unless the property was set
    // before.
    if (!withEventsSet_)
        setWithListViewEvents(true);
}

void CListViewManager::onColumnClicked(int header) {
    applyEventsDefault();
    // Column clicks sort only when sorting is allowed too.
    if (withEvents_ && allowSorting_)
        lvwColumnClick(header, true);
}

void CListViewManager::onItemClicked(int item) {
    applyEventsDefault();
    if (withEvents_)
        lvwItemClick(item, false);
}

void CListViewManager::onItemChecked(int item) {
    applyEventsDefault();
    if (withEvents_)
        lvwItemClick(item, true);
}

void CListViewManager::onKeyUp(int keyCode, int) {
    applyEventsDefault();
    // Reacts only to the Delete key released, raising KeyDelete.
    if (withEvents_ && keyCode == kKeyDelete)
        emit KeyDelete();
}

void CListViewManager::onKeyPressed(int& keyAscii) {
    // Unlike the other handlers this one does not apply the events default, and it sets
    // multi-select on unless it was set before.
    if (!withEvents_)
        return;
    if (!multiSelectSet_)
        setMultiSelect(true);
    // Ctrl+T selects every row when multi-select is on.
    if (keyAscii == kCtrlT && multiSelect_)
        for (int i = 1, n = listView_->itemCount(); i <= n; ++i)
            listView_->setSelected(i, true);
}

void CListViewManager::onFocusIn() {
    applyEventsDefault();
    // Runs whatever WithListViewEvents says: returning focus marks the selected row as selected
    // again.
    if (listView_->itemCount() > 0)
        if (const int s = listView_->selectedItem(); s > 0)
            listView_->setSelected(s, true);
}

// ---- columns and sorting

void CListViewManager::AppendColumns(const QString& ColumnCaption, qint32 ColumnWidth, qint32 ColumnAlign,
                                     qint32 ColumnType, qint16 DecimalPlaces, const QString& DefValuesList,
                                     const QString& FieldName) {
    if (!listView_)
        return;
    // Captions are restored first so that sort marks do not end up in the sort captions rebuilt
    // below.
    SetColumnHeaderCaptions();
    // A field name fills an empty last slot or is appended; with no field name fields_ stays as it
    // is.
    if (!FieldName.isEmpty()) {
        if (!fields_.back().isEmpty())
            fields_.emplace_back();
        fields_.back() = FieldName;
    }
    // The table is rebuilt as every visible record followed by every sort record, and unused
    // records are dropped.
    std::vector<ColumnRecord> visible;
    std::vector<ColumnRecord> sorts;
    for (const ColumnRecord& r : columns_)
        if (r.inUse)
            (r.sortColumn ? sorts : visible).push_back(r);
    const int headersBefore = listView_->headerCount();

    ColumnRecord v;
    v.inUse = true;
    v.caption = ColumnCaption;
    v.index = v.sourceIndex = static_cast<qint16>(visible.size());
    v.type = ColumnType;
    v.valueList = DefValuesList;
    v.decimals = DecimalPlaces;
    v.width = ColumnWidth;
    v.fieldName = FieldName;
    v.align = ColumnAlign;
    visible.push_back(v);
    if (ownsSortColumn(ColumnType)) {
        ColumnRecord s = v;
        s.sortColumn = true;
        // Numbered by the new header's 1-based position: with 2 headers before, a Date column's
        // sort caption is Ardun_ORD_3_Date.
        s.caption = kSortPrefix + QString::number(headersBefore + 1) + '_' + ColumnCaption;
        // sourceIndex points at the visible record it copies.
        s.sourceIndex = v.index;
        sorts.push_back(s);
    }
    listView_->addHeader(ColumnCaption, ColumnWidth, ColumnAlign);

    columns_ = std::move(visible);
    columns_.insert(columns_.end(), sorts.begin(), sorts.end());
    // Each record's index is its place in the table, sort records included.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        columns_[i].index = static_cast<qint16>(i);
    // Each header's tag is reset to its own record, then moved to the sort record whose caption
    // matches the prefix, header number and caption.
    for (int h = 1; h <= listView_->headerCount(); ++h) {
        listView_->setHeaderTag(h, h - 1);
        const QString sortCaption = kSortPrefix + QString::number(h) + '_' + listView_->headerText(h);
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i].caption == sortCaption) {
                listView_->setHeaderTag(h, static_cast<int>(i));
                break;
            }
    }
}

void CListViewManager::SetColumnHeaderCaptions() {
    if (!listView_)
        return;
    // Writes the visible records' captions to the first headers, dropping any sort mark.
    for (int h = 1; h <= listView_->headerCount() && h <= static_cast<int>(columns_.size()); ++h)
        listView_->setHeaderText(h, columns_[h - 1].caption);
}

void CListViewManager::lvwColumnClick(int header, bool SetOrder, qint32 SortOrder) {
    if (!listView_)
        return;
    SetColumnHeaderCaptions();
    if (listView_->itemCount() == 0 || header < 1 || header > listView_->headerCount())
        return;
    // Sorts by the record the header's tag names, which for a typed column is its sort record; a
    // tag that is not a number sorts by column 0.
    int position = toInt(listView_->headerTag(header));
    if (header - 1 < static_cast<int>(columns_.size()) && columns_[header - 1].type == 4)
        position = header - 1; // a coded column sorts by the text it shows
    // SetOrder toggles the direction kept from the last sort (0 ascending, 1 descending);
    // otherwise SortOrder is used as given.
    sortDirection_ = SetOrder ? (sortDirection_ == 0 ? 1 : 0) : SortOrder;
    const bool descending = sortDirection_ == 1;
    listView_->setSortOrder(descending ? ui::lvwDescending : ui::lvwAscending);
    const QString mark = descending ? QStringLiteral(" (Des.)") : QStringLiteral(" (Asc.)");
    // A sort key past the last header gets zero-width placeholder headers: for position 5 with 3
    // headers, three are added.
    while (listView_->headerCount() < position + 1) {
        const int temp = listView_->addHeader(QStringLiteral("E"), 0, 0);
        listView_->setHeaderTag(temp, kTempHeaderTag);
    }
    listView_->setSortKey(position);
    listView_->setSorted(true);
    if (header - 1 < static_cast<int>(columns_.size()))
        listView_->setHeaderText(header, columns_[header - 1].caption + mark);
    // Placeholders are removed from the end so the numbers of the headers still to be checked stay
    // valid.
    for (int h = listView_->headerCount(); h >= 1; --h)
        if (listView_->headerTag(h).toString() == kTempHeaderTag)
            listView_->removeHeader(h);
    if (const int s = listView_->selectedItem(); s > 0)
        listView_->ensureVisible(s);
}

void CListViewManager::OrderByField(const QString& FieldName, qint32 Order) {
    // The first field whose name matches, ignoring case and surrounding spaces, is sorted by its
    // column, in the direction Order gives.
    const QString wanted = FieldName.toLower().trimmed();
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].toLower().trimmed() == wanted) {
            lvwColumnClick(static_cast<int>(i) + 1, false, Order);
            return;
        }
    designMessage(QStringLiteral("O Campo Indicado Não Existe Na Colecção"), ui::vbExclamation);
}

int CListViewManager::fieldPosition(const QString& field, bool trim) const {
    // trim decides whether the given name is trimmed; stored names are compared untrimmed,
    // ignoring case.
    const QString wanted = trim ? trimUpper(field) : field.toUpper();
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].toUpper() == wanted)
            return static_cast<int>(i);
    return -1;
}

void CListViewManager::SetColumnOrder(const QString& FieldName, qint16 NewPos) {
    const int i = fieldPosition(FieldName, true);
    if (i < 0) {
        designMessage(QStringLiteral("O Campo Especificado Não Foi Encontrado!"), ui::vbCritical);
        return;
    }
    if (!listView_ || i + 1 > listView_->headerCount())
        return;
    // NewPos above 0 moves the header there, -1 returns it to its record's place, and any other
    // value only re-marks the current row.
    if (NewPos > 0)
        listView_->setHeaderPosition(i + 1, NewPos);
    else if (NewPos == -1)
        listView_->setHeaderPosition(i + 1, columns_[i].index + 1);
    SetItemBold(LastItemClickedIndex(), true);
    listView_->refresh();
}

void CListViewManager::SetColumnVisible(const QString& FieldName, bool Value) {
    const int i = fieldPosition(FieldName, false);
    if (i < 0) {
        designMessage(QStringLiteral("O Campo Especificado nã Foi Encontrado!"), ui::vbCritical);
        return;
    }
    if (!listView_ || i + 1 > listView_->headerCount())
        return;
    // Hiding sets the width to 0; showing restores the width kept in the record.
    listView_->setHeaderWidth(i + 1, Value ? columns_[i].width : 0);
    listView_->refresh();
}

// ---- items and cells

bool CListViewManager::isIdField(const QString& field) const { return trimUpper(field) == trimUpper(idField_); }

// The item an index names (0: the selected one); 0 when there is none.
int CListViewManager::resolveItem(int& ItemIndex, const QString& missingMessage) const {
    // Negative indexes become 0, also for the caller; an index past the end shows a message in a
    // development build and gives 0.
    if (!listView_ || listView_->itemCount() == 0)
        return 0;
    if (ItemIndex < 0)
        ItemIndex = 0;
    if (ItemIndex > listView_->itemCount()) {
        designMessage(missingMessage, ui::vbExclamation);
        return 0;
    }
    return ItemIndex == 0 ? listView_->selectedItem() : ItemIndex;
}

QVariant CListViewManager::GetColumnValue(const QString& Field, int ItemIndex) {
    const int item = resolveItem(ItemIndex, QStringLiteral("O Item Indicado Não Existe na Colecção!"));
    if (item == 0)
        return {};
    // The ID field is read from the item's tag, not from a cell.
    if (isIdField(Field))
        return listView_->tag(item);
    const int i = fieldPosition(Field, true);
    if (i < 0) {
        designMessage(QStringLiteral("O Campo Especificado (") + Field + QStringLiteral(") não foi encontrado!"),
                      ui::vbExclamation, QStringLiteral("Atenção"));
        return {};
    }
    // The header tag points at the sort record when the column has one; the field's own index is
    // used when the tag is not a number.
    const int p = i + 1 <= listView_->headerCount() ? toInt(listView_->headerTag(i + 1), i) : i;
    if (p >= static_cast<int>(columns_.size()))
        return listView_->text(item, p);
    const ColumnRecord& c = columns_[p];
    // A number reads back as the number its key holds.
    if (c.type == 1)
        return listView_->sortValue(item, p);
    if (p == 0 && (c.type == 0 || c.type == 2))
        return listView_->text(item, 0);
    return listView_->text(item, p);
}

void CListViewManager::SetColumnValue(const QString& Field, const QVariant& Value, int ItemIndex) {
    const int item = resolveItem(ItemIndex, QStringLiteral("O Item Indicado Não Existe na Colecção!"));
    if (item == 0)
        return;
    if (isIdField(Field)) {
        listView_->setTag(item, Value);
        return;
    }
    const int i = fieldPosition(Field, true);
    if (i < 0 || i >= static_cast<int>(columns_.size())) {
        designMessage(QStringLiteral("O Campo Referido não Foi encontrado!"), ui::vbExclamation);
        return;
    }
    const ColumnRecord& c = columns_[i];
    // k is the sort record's cell, or the column's own cell when its header tag does not point
    // elsewhere.
    const int k = i + 1 <= listView_->headerCount() ? toInt(listView_->headerTag(i + 1), i) : i;
    const int cell = c.index == 0 ? 0 : i;
    // A Null is keyed as 0 for numbers and "" otherwise, while writeVisible receives the original
    // value and so clears the shown cell.
    const QVariant value = var::isNull(Value) ? (c.type == 1 ? QVariant(0) : QVariant(QString())) : Value;
    switch (c.type) {
    case 0:
    case 2: listView_->setText(item, cell, lv::valueText(value)); break;
    case 1:
    case 3:
    // The visible cell is written first, and its text is then reused by the sort key.
    case 5: writeSortKey(item, k, c, value, writeVisible(item, cell, c, Value)); break;
    case 4: {
        const QString code = lv::valueText(value);
        // The visible cell gets the list text for the code, and is left alone if the code is not
        // listed; the sort cell gets the code itself.
        if (code.isEmpty()) {
            listView_->setText(item, cell, QString());
            listView_->setText(item, k, QString());
        } else {
            if (const auto text = lv::valueListText(code, c.valueList))
                listView_->setText(item, cell, *text);
            listView_->setText(item, k, code);
        }
        break;
    }
    default: break;
    }
}

qint32 CListViewManager::AddNewItem(int ItemIndex) {
    if (!listView_)
        return 0;
    const bool multi = multiSelect_;
    // Multi-select and sorting are off while rows are added and shifted.
    if (multi)
        listView_->setMultiSelect(false);
    listView_->setSorted(false);
    const int records = static_cast<int>(columns_.size());
    int result = 0;
    if (ItemIndex > 0 && ItemIndex <= listView_->itemCount()) {
        SetSelectedItem(ItemIndex);
        const int n = ItemIndex;
        // Inserts by appending one row and shifting every row from n on down by one, carrying
        // texts, sort values, tags and checks.
        const int last = listView_->addItem();
        for (int c = 1; c <= records; ++c)
            listView_->setText(last, c, QString());
        // Each row from n down takes everything of the row before it, so IDs stay with their texts.
        for (int i = last; i > n; --i) {
            const int cells = std::max(listView_->subItemCount(i - 1), records);
            for (int c = 0; c <= cells; ++c) {
                listView_->setText(i, c, listView_->text(i - 1, c));
                listView_->setSortValue(i, c, listView_->sortValue(i - 1, c));
            }
            listView_->setTag(i, listView_->tag(i - 1));
            listView_->setChecked(i, listView_->checked(i - 1));
        }
        // Row n is emptied, its tag is cleared and its box checked; SetSelectedItem left it
        // selected and current.
        listView_->setText(n, 0, QString());
        listView_->clearSubItems(n);
        listView_->setTag(n, QVariant());
        listView_->setChecked(n, true);
        result = n;
    } else {
        // Without a valid index the row is appended and becomes current.
        const int item = listView_->addItem();
        listView_->clearSubItems(item);
        listView_->setSelectedItem(item);
        listView_->setChecked(item, true);
        if (const int previous = LastItemClickedIndex())
            SetItemBold(previous, false);
        lastItemClicked_ = listView_->itemId(item);
        SetItemBold(item, true);
        listView_->ensureVisible(item);
        for (int c = 1; c <= records; ++c)
            listView_->setText(item, c, QString());
        result = item;
    }
    if (multi)
        listView_->setMultiSelect(true);
    return result;
}

// Makes an existing row selected, bold and current.
void CListViewManager::selectAsCurrent(int item) {
    listView_->setSelectedItem(item);
    SetItemBold(item, true);
    lastItemClicked_ = listView_->itemId(item);
}

void CListViewManager::reselectAfterRemoval(int previousIndex) {
    const int n = listView_->itemCount();
    if (n == 0) {
        lastItemClicked_ = 0;
        return;
    }
    // Keeps the same position if it still exists, else the last row: removing row 5 of 5 selects
    // the new row 4.
    selectAsCurrent(previousIndex >= 1 && previousIndex <= n ? previousIndex : n);
}

void CListViewManager::RemoveItemIndex(int ItemIndex) {
    if (!listView_ || listView_->itemCount() == 0)
        return;
    // An index out of range shows a message in a development build and throws ListIndexError
    // otherwise; 0 means the selected item.
    if (ItemIndex > listView_->itemCount() || ItemIndex < 0) {
        if (ISDesign()) {
            MsgBox(QStringLiteral("O Ítem Seleccionado não Foi Encontrado!"), ui::vbCritical);
            return;
        }
        throw ui::ListIndexError();
    }
    const int n = ItemIndex == 0 ? listView_->selectedItem() : ItemIndex;
    if (n == 0)
        return;
    listView_->removeItem(n);
    reselectAfterRemoval(n);
}

void CListViewManager::RemoveMarkedItems(const QVariant& MarkChar) {
    if (!listView_ || listView_->itemCount() == 0)
        return;
    const int n = listView_->selectedItem();
    if (n > 0) {
        SetItemBold(n, false);
        listView_->setSelected(n, false);
    }
    // Items whose tag equals MarkChar are removed from the last one up, then the row at the old
    // selected position becomes current.
    for (int i = listView_->itemCount(); i >= 1; --i)
        if (lv::valuesEqual(listView_->tag(i), MarkChar)) {
            listView_->clearSubItems(i);
            listView_->removeItem(i);
        }
    reselectAfterRemoval(n);
}

void CListViewManager::RemoveItemID(const QVariant& IdNumber) {
    if (!listView_ || listView_->itemCount() == 0)
        return;
    try {
        // The selected position before removal is the one reselected.
        const int n = listView_->selectedItem();
        // From the last item up, so that removing one never skips its neighbour.
        for (int i = listView_->itemCount(); i >= 1; --i)
            if (lv::valuesEqual(listView_->tag(i), IdNumber)) {
                listView_->clearSubItems(i);
                listView_->removeItem(i);
            }
        reselectAfterRemoval(n);
    } catch (const std::exception&) {
    }
}

void CListViewManager::SetSelectedItem(int ItemIndex) {
    if (!listView_ || listView_->itemCount() == 0) {
        lastItemClicked_ = 0;
        return;
    }
    // Reads the control's own multi-select state, not the property, and restores it after
    // selecting.
    const bool multi = listView_->multiSelect();
    try {
        if (multi)
            listView_->setMultiSelect(false);
        if (const int current = LastItemClickedIndex())
            SetItemBold(current, false);
        const int n = listView_->itemCount();
        // Clamped to 1..itemCount: 0 or a negative index selects row 1, and a larger one selects
        // the last row.
        const int item = ItemIndex > n ? n : std::max(1, ItemIndex);
        listView_->setSelectedItem(item);
        listView_->ensureVisible(item);
        lastItemClicked_ = listView_->itemId(item);
        SetItemBold(item, true);
        // ListItemClick reports 0 as the old ID.
        emit ListItemClick(lastItemClicked_, 0);
    } catch (const std::exception&) {
    }
    if (multi && listView_)
        listView_->setMultiSelect(true);
}

int CListViewManager::FindItem(const QString& FieldName, const QVariant& Value, int InicialIndex) {
    if (!listView_)
        return -1;
    // Scans from InicialIndex, at least 1, and returns the first matching 1-based index or -1;
    // each test goes through GetColumnValue, so the ID field matches on the tag.
    for (int i = std::max(1, InicialIndex), n = listView_->itemCount(); i <= n; ++i)
        if (lv::valuesEqual(GetColumnValue(FieldName, i), Value))
            return i;
    return -1;
}

qint32 CListViewManager::GetCheckedCount() const {
    // Gives 0 when the control shows no check boxes.
    if (!listView_ || listView_->itemCount() == 0 || !listView_->checkBoxes())
        return 0;
    qint32 count = 0;
    for (int i = 1, n = listView_->itemCount(); i <= n; ++i)
        count += listView_->checked(i) ? 1 : 0;
    return count;
}

qint32 CListViewManager::GetSelectedCount() const {
    if (!listView_)
        return 0;
    qint32 count = 0;
    for (int i = 1, n = listView_->itemCount(); i <= n; ++i)
        count += listView_->selected(i) ? 1 : 0;
    return count;
}

void CListViewManager::CopyItem(int ItemIndex, ListViewControl* DestinListView, qint32 ToPosition) {
    if (!listView_ || !DestinListView)
        return;
    // ItemIndex must lie in 1..itemCount; 0 is not taken as the selected item here.
    if (ItemIndex > listView_->itemCount()) {
        designMessage(QStringLiteral("O Ítem indicado não existe na colecção!"), ui::vbExclamation);
        return;
    }
    if (ItemIndex <= 0) {
        designMessage(QStringLiteral("As Coleções Começam em 1"), ui::vbCritical);
        return;
    }
    ListViewControl& dest = *DestinListView;
    const int cells = listView_->subItemCount(ItemIndex);
    const int last = dest.addItem();
    for (int c = 1; c <= cells; ++c)
        dest.setText(last, c, QString());
    int free = last;
    // A ToPosition in 1..last-1 shifts the destination rows down to free that row; otherwise the
    // copy goes into the appended row.
    if (ToPosition >= 1 && ToPosition < last) {
        for (int i = last; i > ToPosition; --i) {
            const int width = std::max(dest.subItemCount(i - 1), cells);
            for (int c = 0; c <= width; ++c) {
                dest.setText(i, c, dest.text(i - 1, c));
                dest.setSortValue(i, c, dest.sortValue(i - 1, c));
            }
            dest.setTag(i, dest.tag(i - 1));
            dest.setChecked(i, dest.checked(i - 1));
        }
        free = ToPosition;
    }
    // Copies the text and sort value of every cell, then the tag.
    for (int c = 0; c <= cells; ++c) {
        dest.setText(free, c, listView_->text(ItemIndex, c));
        dest.setSortValue(free, c, listView_->sortValue(ItemIndex, c));
    }
    dest.setTag(free, listView_->tag(ItemIndex));
}

void CListViewManager::CloneMe(CListViewManager& other, ListViewControl* DestinListView, bool CopyItems) {
    if (!listView_ || !DestinListView)
        return;
    DestinListView->clearItems();
    DestinListView->clearHeaders();
    // other is bound to the destination and given this manager's settings; WithListViewEvents is
    // copied only if it was set here.
    other.setListView(DestinListView);
    other.setAllowSorting(allowSorting_);
    other.setFirstSQL(firstSql_);
    other.setIdField(idField_);
    other.setMultiSelect(multiSelect_);
    other.setParentForm(parentForm_);
    if (withEventsSet_)
        other.setWithListViewEvents(withEvents_);
    // Visible records are replayed through AppendColumns, which recreates the headers and sort
    // records; a record without a field name takes the field at its index.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const ColumnRecord& c = columns_[i];
        if (!c.inUse || c.sortColumn)
            continue;
        const QString field = c.fieldName.isEmpty() && i < fields_.size() ? fields_[i] : c.fieldName;
        other.AppendColumns(c.caption, c.width, c.align, c.type, c.decimals, c.valueList, field);
    }
    if (CopyItems) {
        for (int i = 1, n = listView_->itemCount(); i <= n; ++i) {
            const int to = DestinListView->addItem();
            for (int c = 0, cells = listView_->subItemCount(i); c <= cells; ++c) {
                DestinListView->setText(to, c, listView_->text(i, c));
                DestinListView->setSortValue(to, c, listView_->sortValue(i, c));
            }
            DestinListView->setTag(to, listView_->tag(i));
            DestinListView->setChecked(to, listView_->checked(i));
        }
    }
    // The current item's position is selected in the copy.
    if (const int current = LastItemClickedIndex())
        other.SetSelectedItem(current);
}

void CListViewManager::ChangeItemColor(qint32 Color, int ItemIndex) {
    if (!listView_ || listView_->itemCount() == 0)
        return;
    try {
        const int n = listView_->itemCount();
        // A negative index means row 1, while 0 or an index past the end means the selected row;
        // with no selection nothing changes.
        const int item = ItemIndex < 0 ? 1 : (ItemIndex == 0 || ItemIndex > n ? listView_->selectedItem() : ItemIndex);
        if (item == 0)
            return;
        for (int c = 0, cells = std::max(listView_->subItemCount(item), listView_->headerCount() - 1); c <= cells; ++c)
            listView_->setForeColor(item, c, Color);
    } catch (const std::exception&) {
    }
}
