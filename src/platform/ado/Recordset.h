#pragma once
#include "Connection.h"
#include "Types.h"
#include <deque>
#include <memory>

namespace ado {

class Recordset;

// One column of the current row.
class Field {
public:
    Field(Recordset* owner, int index) : owner_(owner), index_(index) {}
    QString Name() const;
    DataType Type() const;
    qint64 DefinedSize() const;
    qint64 ActualSize() const; // bytes for binary, characters for text, -1 for NULL
    QVariant Value() const;    // var::null() for a NULL
    void setValue(const QVariant& value);
    // Reads the next n bytes (binary) or characters (text) of a long value; Null at its end.
    QVariant GetChunk(qint64 n);
    void AppendChunk(const QVariant& data);
    int index() const { return index_; }

private:
    Recordset* owner_;
    int index_;
};

class Recordset : public std::enable_shared_from_this<Recordset> {
public:
    static std::shared_ptr<Recordset> create() { return std::shared_ptr<Recordset>(new Recordset); }
    // Wraps results already read (used by Connection::Execute and Command::Execute).
    static std::shared_ptr<Recordset> fromBatch(ConnectionPtr conn, BatchResult batch, CursorType cursor,
                                                LockType lock);

    void Open(const QString& source, const ConnectionPtr& conn, CursorType cursor = adOpenForwardOnly,
              LockType lock = adLockReadOnly, long options = adOptionUnspecified);
    // A result set saved to a file (PersistedRecordset.h): source is its path, connectionText
    // "Provider=MSPersist;". It is static and read-only whatever cursor and lock are asked.
    void Open(const QString& source, const QString& connectionText, CursorType cursor = adOpenStatic,
              LockType lock = adLockReadOnly, long options = adOptionUnspecified);
    void Close();
    ObjectState State() const { return open_ ? ObjectState::Open : ObjectState::Closed; }
    CursorType CursorType_() const { return cursor_; }
    LockType LockType_() const { return lock_; }

    bool Eof() const;
    bool Bof() const;
    void MoveNext();
    void MovePrevious();
    void MoveFirst();
    void MoveLast();
    qint64 RecordCount() const; // -1 for forward-only, as ADO answers
    qint64 AbsolutePosition() const { return position_ + 1; }

    int FieldCount() const;
    Field& Fields(int index);
    Field& Fields(const QString& name);
    bool hasField(const QString& name) const;
    QVariant value(const QString& name) { return Fields(name).Value(); }

    // Moves to the next row-returning set of the batch; nullptr when there is none. The error of
    // a statement between the two is raised once; calling again goes on after that statement.
    std::shared_ptr<Recordset> NextRecordset();

    void Update();
    void CancelUpdate();
    bool EditMode() const { return !pending_.empty(); }

private:
    friend class Field;
    Recordset() = default;
    void requireOpen() const;
    void requireCurrentRow() const;
    int fieldIndex(const QString& name) const;
    const ResultTable& table() const { return batch_.results[current_]; }
    void openFirstResult();
    void loadTable(std::size_t index);

    ConnectionPtr conn_;
    BatchResult batch_;
    std::size_t current_ = 0;
    std::size_t statement_ = 0; // the batch statement the current result set came from
    qint64 position_ = 0;       // 0-based row; -1 = BOF, size = EOF
    bool open_ = false;
    CursorType cursor_ = adOpenForwardOnly;
    LockType lock_ = adLockReadOnly;
    std::deque<Field> fields_;
    std::vector<qint64> chunkOffsets_;
    std::vector<std::pair<int, QVariant>> pending_; // edited fields of the current row
};

using RecordsetPtr = std::shared_ptr<Recordset>;

} // namespace ado
