/*
 * Implements the Recordset and its Fields over a BatchResult whose results were all read before
 * opening. current_ selects the table in the batch and position_ the row within it. Each Field is
 * an index view into the current table. Edits collect in pending_ and shadow the stored values.
 * Update writes them through the connection's session and then copies them into the table, and
 * every move flushes pending edits with Update first. Open either runs SQL on a connection or
 * loads a persisted XML file, read-only.
 */
#include "Recordset.h"
#include "PersistedRecordset.h"
#include "platform/core/Variant.h"

namespace ado {

bool isLongType(DataType t) { return t == adLongVarBinary || t == adLongVarChar || t == adLongVarWChar; }
bool isBinaryType(DataType t) { return t == adBinary || t == adVarBinary || t == adLongVarBinary; }

// ---- Field

QString Field::Name() const { return owner_->table().columns[index_].name; }
DataType Field::Type() const { return owner_->table().columns[index_].type; }
qint64 Field::DefinedSize() const { return owner_->table().columns[index_].definedSize; }

QVariant Field::Value() const {
    owner_->requireCurrentRow();
    // A pending edit for this column takes precedence over the stored value, so reads see the
    // unsaved value.
    for (const auto& [i, v] : owner_->pending_)
        if (i == index_)
            return v;
    return owner_->table().rows[owner_->position_][index_];
}

// Text length is QString::size, counted in UTF-16 units. An empty value reports -1, as a NULL
// does.
qint64 Field::ActualSize() const {
    const QVariant v = Value();
    if (var::isNull(v) || var::isEmpty(v))
        return -1;
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray().size();
    return v.toString().size();
}

void Field::setValue(const QVariant& value) {
    owner_->requireCurrentRow();
    if (owner_->lock_ == adLockReadOnly)
        throw Exception(errc::ReadOnlyRecordset,
                        "Current Recordset does not support updating. This may be a limitation of the provider, "
                        "or of the selected locktype.");
    // pending_ keeps at most one entry per column: a second edit overwrites the first.
    for (auto& [i, v] : owner_->pending_)
        if (i == index_) {
            v = value;
            return;
        }
    owner_->pending_.emplace_back(index_, value);
}

QVariant Field::GetChunk(qint64 n) {
    owner_->requireCurrentRow();
    const QVariant v = Value();
    if (var::isNull(v))
        return var::null();
    // Each column keeps its own read offset, reset to 0 on every move. For example, a 10-byte
    // value read with GetChunk(4) gives 4, 4 and then 2 bytes, then NULL.
    qint64& offset = owner_->chunkOffsets_[index_];
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray b = v.toByteArray();
        if (offset >= b.size())
            return var::null();
        const QByteArray part = b.mid(offset, n);
        offset += part.size();
        return part;
    }
    const QString s = v.toString();
    if (offset >= s.size())
        return var::null();
    const QString part = s.mid(offset, n);
    offset += part.size();
    return part;
}

void Field::AppendChunk(const QVariant& data) {
    QVariant* current = nullptr;
    for (auto& [i, v] : owner_->pending_)
        if (i == index_)
            current = &v;
    if (!current) {
        // The first chunk of an edit replaces the stored value.
        setValue(data);
        return;
    }
    // Grown in place: a copy per chunk made storing an image quadratic in its size.
    if (current->typeId() == QMetaType::QByteArray || data.typeId() == QMetaType::QByteArray) {
        // The QByteArray and QString are implicitly shared. Clearing the variant drops its
        // reference, so the local copy is the only owner and += appends without copying the whole
        // buffer.
        QByteArray bytes = current->toByteArray();
        *current = QVariant();
        bytes += data.toByteArray();
        *current = QVariant(std::move(bytes));
    } else {
        QString text = current->toString();
        *current = QVariant();
        text += data.toString();
        *current = QVariant(std::move(text));
    }
}

// ---- Recordset

RecordsetPtr Recordset::fromBatch(ConnectionPtr conn, BatchResult batch, CursorType cursor, LockType lock) {
    auto rs = create();
    rs->conn_ = std::move(conn);
    rs->batch_ = std::move(batch);
    rs->cursor_ = cursor;
    rs->lock_ = lock;
    rs->openFirstResult();
    return rs;
}

// The errors of the statements before the first result set are the caller's at once;
// the later ones come as NextRecordset walks past them.
void Recordset::openFirstResult() {
    // statement_ records which batch statement produced the first result set, so NextRecordset can
    // continue from there.
    statement_ = batch_.nextResultStatement(0);
    batch_.raiseFirstError(0, statement_);
    // With no results, open_ stays false and the object remains closed, though construction
    // succeeds.
    if (batch_.results.empty())
        return; // closed: the batch returned no rows
    open_ = true;
    loadTable(0);
}

// Fields are rebuilt for each table, so Field references from an earlier result set must not be
// used after a switch. Row position, pending edits and chunk offsets are reset as well.
void Recordset::loadTable(std::size_t index) {
    current_ = index;
    position_ = 0;
    pending_.clear();
    fields_.clear();
    const auto& cols = table().columns;
    for (int i = 0; i < static_cast<int>(cols.size()); ++i)
        fields_.emplace_back(this, i);
    chunkOffsets_.assign(cols.size(), 0);
}

void Recordset::Open(const QString& source, const ConnectionPtr& conn, CursorType cursor, LockType lock, long) {
    if (open_)
        throw Exception(3705, "Operation is not allowed when the object is open.");
    if (!conn)
        throw Exception(3709, "The connection cannot be used to perform this operation. It is either closed or "
                              "invalid in this context.");
    std::vector<Parameter> none;
    // The query runs before any member changes, so a failing execute leaves the recordset closed
    // and untouched.
    BatchResult batch = conn->session().execute(source, none, adCmdText, conn->CommandTimeout());
    conn_ = conn;
    batch_ = std::move(batch);
    cursor_ = cursor;
    lock_ = lock;
    openFirstResult();
}

void Recordset::Open(const QString& source, const QString& connectionText, CursorType, LockType, long) {
    if (open_)
        throw Exception(3705, "Operation is not allowed when the object is open.");
    if (!PersistedRecordset::isPersistProvider(connectionText))
        throw Exception(errc::ProviderNotAvailable, "Only a result set saved to a file (Provider=MSPersist) opens "
                                                    "without a connection.");
    BatchResult batch;
    batch.results.push_back(PersistedRecordset::readFile(source));
    conn_ = nullptr;
    batch_ = std::move(batch);
    cursor_ = adOpenStatic;
    // Because Update checks the lock before it uses conn_, the null connection set here is never
    // dereferenced.
    lock_ = adLockReadOnly; // no connection to write changes back to
    openFirstResult();
}

void Recordset::Close() {
    requireOpen();
    open_ = false;
    batch_ = {};
    fields_.clear();
    pending_.clear();
}

void Recordset::requireOpen() const {
    if (!open_)
        throw Exception(errc::ObjectClosed, "Operation is not allowed when the object is closed.");
}

void Recordset::requireCurrentRow() const {
    // Valid rows are 0 to size-1. -1 means BOF and size means EOF, and neither has a current
    // record.
    requireOpen();
    if (position_ < 0 || position_ >= static_cast<qint64>(table().rows.size()))
        throw Exception(errc::NoCurrentRecord, "Either BOF or EOF is True, or the current record has been "
                                               "deleted. Requested operation requires a current record.");
}

bool Recordset::Eof() const {
    requireOpen();
    return position_ >= static_cast<qint64>(table().rows.size());
}

bool Recordset::Bof() const {
    requireOpen();
    // An empty table counts as both BOF and EOF.
    return position_ < 0 || table().rows.empty();
}

void Recordset::MoveNext() {
    requireOpen();
    // Moving past EOF raises NoCurrentRecord through requireCurrentRow.
    if (Eof())
        requireCurrentRow();
    // Pending edits are written before the row changes. If Update throws, the position does not
    // move.
    if (!pending_.empty())
        Update();
    ++position_;
    chunkOffsets_.assign(chunkOffsets_.size(), 0);
}

void Recordset::MovePrevious() {
    requireOpen();
    if (cursor_ == adOpenForwardOnly)
        throw Exception(3219, "Operation is not allowed in this context.");
    // From row 0 this moves to -1, which is BOF. A further call raises NoCurrentRecord.
    if (position_ < 0)
        requireCurrentRow();
    if (!pending_.empty())
        Update();
    --position_;
    chunkOffsets_.assign(chunkOffsets_.size(), 0);
}

void Recordset::MoveFirst() {
    requireOpen();
    if (!pending_.empty())
        Update();
    position_ = 0;
    chunkOffsets_.assign(chunkOffsets_.size(), 0);
}

void Recordset::MoveLast() {
    requireOpen();
    if (cursor_ == adOpenForwardOnly)
        throw Exception(3219, "Operation is not allowed in this context.");
    if (!pending_.empty())
        Update();
    // With zero rows this gives -1, which is BOF.
    position_ = static_cast<qint64>(table().rows.size()) - 1;
    chunkOffsets_.assign(chunkOffsets_.size(), 0);
}

qint64 Recordset::RecordCount() const {
    requireOpen();
    // -1 means unknown, for forward-only and dynamic cursors.
    if (cursor_ == adOpenForwardOnly || cursor_ == adOpenDynamic)
        return -1;
    return static_cast<qint64>(table().rows.size());
}

int Recordset::FieldCount() const {
    requireOpen();
    return static_cast<int>(fields_.size());
}

int Recordset::fieldIndex(const QString& name) const {
    const auto& cols = table().columns;
    for (int i = 0; i < static_cast<int>(cols.size()); ++i)
        if (cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool Recordset::hasField(const QString& name) const { return open_ && fieldIndex(name) >= 0; }

Field& Recordset::Fields(int index) {
    requireOpen();
    if (index < 0 || index >= static_cast<int>(fields_.size()))
        throw Exception(errc::ItemNotFound, "Item cannot be found in the collection corresponding to the requested "
                                            "name or ordinal.");
    return fields_[index];
}

Field& Recordset::Fields(const QString& name) {
    requireOpen();
    const int i = fieldIndex(name);
    if (i < 0)
        throw Exception(errc::ItemNotFound, "Item cannot be found in the collection corresponding to the requested "
                                            "name or ordinal.");
    return fields_[i];
}

RecordsetPtr Recordset::NextRecordset() {
    requireOpen();
    // Without per-statement records, the results are walked directly. Once past the last one, the
    // recordset closes and nullptr is returned.
    if (batch_.statements.empty()) { // a provider that reports result sets only
        if (current_ + 1 >= batch_.results.size()) {
            open_ = false;
            return nullptr;
        }
        loadTable(current_ + 1);
        return shared_from_this();
    }
    const std::size_t from = statement_ + 1;
    const std::size_t next = batch_.nextResultStatement(from);
    // Raises the first failed statement between the two result sets. For example, if statement 1
    // failed after the result of statement 0, statement_ becomes 1 and the next call starts from
    // 2.
    for (std::size_t i = from; i < next; ++i)
        if (batch_.statements[i].error) {
            statement_ = i; // the next call goes on after this statement
            throw Exception(*batch_.statements[i].error);
        }
    statement_ = next;
    // No later row-returning statement: the recordset closes.
    if (next >= batch_.statements.size()) {
        open_ = false;
        return nullptr;
    }
    loadTable(static_cast<std::size_t>(batch_.statements[next].result));
    return shared_from_this();
}

void Recordset::Update() {
    requireCurrentRow();
    if (lock_ == adLockReadOnly)
        throw Exception(errc::ReadOnlyRecordset,
                        "Current Recordset does not support updating. This may be a limitation of the provider, "
                        "or of the selected locktype.");
    if (pending_.empty())
        return;
    // Writes through the session before changing the local row. If updateRow throws, both the row
    // and the pending edits are left as they were.
    auto& row = batch_.results[current_].rows[position_];
    Row newValues = row;
    std::vector<bool> changed(row.size(), false);
    for (const auto& [i, v] : pending_) {
        newValues[i] = v;
        changed[i] = true;
    }
    conn_->session().updateRow(table(), static_cast<std::size_t>(position_), newValues, changed,
                               conn_->CommandTimeout());
    row = std::move(newValues);
    pending_.clear();
}

// Only drops the unsaved edits. The stored row was never changed, so nothing needs undoing.
void Recordset::CancelUpdate() { pending_.clear(); }

} // namespace ado
