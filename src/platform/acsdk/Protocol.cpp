/*
 * Encodes and decodes the frames of the access-server protocol. Each frame is a 4-byte big-endian
 * length followed by a body: kind, sequence number, operation, a result code in replies only, a
 * value count, and the values. Each value is led by a one-byte tag, and texts and byte arrays add
 * a 4-byte length. FrameReader cuts frames out of the received bytes and decodes them, and it
 * stays failed after any oversized or malformed frame. Args reads a message's values in order with
 * exact type checks.
 */
#include "Protocol.h"
#include <QtEndian>
#include <array>

namespace acsdk::wire {

namespace {

enum Tag : quint8 { TagNull = 0, TagInt32 = 1, TagInt64 = 2, TagBool = 3, TagText = 4, TagBytes = 5 };

struct OpNameEntry {
    Op op;
    const char* name;
};
// This table drives both opName and opFromName; an operation missing from it has no name and
// cannot be found by name.
constexpr std::array kOpNames{
    OpNameEntry{Op::Hello, "Hello"},
    OpNameEntry{Op::Echo, "Echo"},
    OpNameEntry{Op::LoginAdmin, "LoginAdmin"},
    OpNameEntry{Op::ReadOptions, "ReadOptions"},
    OpNameEntry{Op::WriteOptions, "WriteOptions"},
    OpNameEntry{Op::Discard, "Discard"},
    OpNameEntry{Op::AddUser, "AddUser"},
    OpNameEntry{Op::SelectUser, "SelectUser"},
    OpNameEntry{Op::UpdateUser, "UpdateUser"},
    OpNameEntry{Op::UserPostUpdate, "UserPostUpdate"},
    OpNameEntry{Op::DeleteUser, "DeleteUser"},
    OpNameEntry{Op::ListTerminals, "ListTerminals"},
    OpNameEntry{Op::SelectTerminal, "SelectTerminal"},
    OpNameEntry{Op::EnrolTerminal, "EnrolTerminal"},
    OpNameEntry{Op::UpdateTerminal, "UpdateTerminal"},
    OpNameEntry{Op::ResetNotice, "ResetNotice"},
    OpNameEntry{Op::DeleteTerminal, "DeleteTerminal"},
    OpNameEntry{Op::UpdateFirmware, "UpdateFirmware"},
    OpNameEntry{Op::Synchronize, "Synchronize"},
    OpNameEntry{Op::LoadTerminalUsers, "LoadTerminalUsers"},
    OpNameEntry{Op::AddTerminalUser, "AddTerminalUser"},
    OpNameEntry{Op::RemoveTerminalUser, "RemoveTerminalUser"},
    OpNameEntry{Op::ClearTerminalUsers, "ClearTerminalUsers"},
    OpNameEntry{Op::LoadLog, "LoadLog"},
    OpNameEntry{Op::RecordAuth, "RecordAuth"},
    OpNameEntry{Op::AppNodeCount, "AppNodeCount"},
    OpNameEntry{Op::AppLoadNodes, "AppLoadNodes"},
    OpNameEntry{Op::AppLoadNodeUsers, "AppLoadNodeUsers"},
    OpNameEntry{Op::TerminalSyncStatus, "TerminalSyncStatus"},
};

void putU32(QByteArray& out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}
void putU16(QByteArray& out, quint16 v) {
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}
void putBlob(QByteArray& out, Tag tag, const QByteArray& data) {
    out.append(char(tag));
    putU32(out, quint32(data.size()));
    out.append(data);
}

// Bounds-checked cursor over one frame's body.
class Cursor {
public:
    explicit Cursor(QByteArrayView data) : data_(data) {}
    // n is checked against the bytes left, so a length field larger than the rest of the body
    // fails instead of reading past it.
    bool has(qsizetype n) const { return n >= 0 && pos_ + n <= data_.size(); }
    template <class T> bool get(T& v) {
        if (!has(sizeof(T)))
            return false;
        v = qFromBigEndian<T>(data_.data() + pos_);
        pos_ += sizeof(T);
        return true;
    }
    bool getBytes(quint32 n, QByteArray& out) {
        if (!has(qsizetype(n)))
            return false;
        out = data_.sliced(pos_, n).toByteArray();
        pos_ += n;
        return true;
    }
    bool atEnd() const { return pos_ == data_.size(); }

private:
    QByteArrayView data_;
    qsizetype pos_ = 0;
};

std::optional<Message> decodeBody(QByteArrayView body) {
    Cursor c(body);
    Message m;
    quint8 kind = 0;
    quint16 op = 0, count = 0;
    if (!c.get(kind) || !c.get(m.seq) || !c.get(op))
        return std::nullopt;
    // A kind outside 1 to 3 rejects the whole body.
    if (kind < 1 || kind > 3)
        return std::nullopt;
    m.kind = Kind(kind);
    m.op = Op(op);
    // Only replies carry a code, matching encode, which writes one only for replies.
    if (m.kind == Kind::Reply && !c.get(m.code))
        return std::nullopt;
    if (!c.get(count))
        return std::nullopt;
    // The 16-bit count bounds this reservation at 65535 entries.
    m.values.reserve(count);
    for (quint16 i = 0; i < count; ++i) {
        quint8 tag = 0;
        if (!c.get(tag))
            return std::nullopt;
        switch (tag) {
        case TagNull: m.values.emplace_back(Null{}); break;
        case TagInt32: {
            qint32 v;
            if (!c.get(v))
                return std::nullopt;
            m.values.emplace_back(v);
            break;
        }
        case TagInt64: {
            qint64 v;
            if (!c.get(v))
                return std::nullopt;
            m.values.emplace_back(v);
            break;
        }
        case TagBool: {
            quint8 v;
            // Any byte other than 0 or 1 is a malformed boolean.
            if (!c.get(v) || v > 1)
                return std::nullopt;
            m.values.emplace_back(v == 1);
            break;
        }
        case TagText:
        case TagBytes: {
            quint32 n;
            QByteArray data;
            if (!c.get(n) || !c.getBytes(n, data))
                return std::nullopt;
            if (tag == TagText)
                m.values.emplace_back(QString::fromUtf8(data));
            else
                m.values.emplace_back(std::move(data));
            break;
        }
        default: return std::nullopt;
        }
    }
    // Bytes left after the last value make the frame malformed, so the body length must match its
    // values exactly.
    if (!c.atEnd())
        return std::nullopt;
    return m;
}

} // namespace

QString opName(Op op) {
    for (const auto& e : kOpNames)
        if (e.op == op)
            return QString::fromLatin1(e.name);
    return {};
}

// Names match without regard to case, so "hello" finds Hello.
std::optional<Op> opFromName(const QString& name) {
    for (const auto& e : kOpNames)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.op;
    return std::nullopt;
}

QByteArray encode(const Message& m) {
    QByteArray body;
    body.append(char(m.kind));
    putU32(body, m.seq);
    putU16(body, quint16(m.op));
    if (m.kind == Kind::Reply)
        putU32(body, quint32(m.code));
    putU16(body, quint16(m.values.size()));
    for (const Value& v : m.values) {
        std::visit(
            [&body](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, Null>) {
                    body.append(char(TagNull));
                } else if constexpr (std::is_same_v<T, qint32>) {
                    body.append(char(TagInt32));
                    putU32(body, quint32(x));
                } else if constexpr (std::is_same_v<T, qint64>) {
                    body.append(char(TagInt64));
                    char b[8];
                    qToBigEndian(x, b);
                    body.append(b, 8);
                } else if constexpr (std::is_same_v<T, bool>) {
                    body.append(char(TagBool));
                    body.append(char(x ? 1 : 0));
                } else if constexpr (std::is_same_v<T, QString>) {
                    putBlob(body, TagText, x.toUtf8());
                } else {
                    putBlob(body, TagBytes, x);
                }
            },
            v);
    }
    // Worked size: a request with one int32 value has a body of 1 kind byte, 4 sequence bytes, 2
    // op bytes, 2 count bytes and 5 value bytes, 14 in all. Its frame is then 18 bytes, with 14 in
    // the length prefix; a reply adds 4 bytes for its code.
    QByteArray frame;
    frame.reserve(body.size() + 4);
    putU32(frame, quint32(body.size()));
    frame.append(body);
    return frame;
}

std::optional<Message> FrameReader::next() {
    if (failed_ || buffer_.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
    // A length over kMaxFrame marks the reader failed for good, because the stream position can no
    // longer be trusted; later calls return nullopt at once.
    if (length > kMaxFrame) {
        failed_ = true;
        return std::nullopt;
    }
    if (quint64(buffer_.size()) < quint64(length) + 4)
        return std::nullopt;
    // A frame is decoded only once all its bytes have arrived; an incomplete frame stays buffered
    // until more bytes are appended.
    auto m = decodeBody(QByteArrayView(buffer_).sliced(4, length));
    // The frame is removed from the buffer even when it fails to decode, and the failure flag then
    // stops any further reading.
    buffer_.remove(0, qsizetype(length) + 4);
    if (!m)
        failed_ = true;
    return m;
}

template <class T> T Args::take() {
    // Once one read fails, ok_ stays false and every later read returns a default value, so
    // callers read all their fields and check ok() once.
    if (!ok_ || pos_ >= values_.size()) {
        ok_ = false;
        return T{};
    }
    // The type must match exactly: a qint64 where an int32 is asked for fails instead of
    // converting.
    if (const T* v = std::get_if<T>(&values_[pos_])) {
        ++pos_;
        return *v;
    }
    ok_ = false;
    return T{};
}

qint32 Args::int32() { return take<qint32>(); }
qint64 Args::int64() { return take<qint64>(); }
bool Args::boolean() { return take<bool>(); }
QString Args::text() { return take<QString>(); }
QByteArray Args::bytes() { return take<QByteArray>(); }
// Looks at the next value without moving past it or changing ok_.
bool Args::isNullNext() const { return pos_ < values_.size() && std::holds_alternative<Null>(values_[pos_]); }

} // namespace acsdk::wire
