#pragma once
// The wire protocol between the SDK objects and the access server (the
// simulator). Framing, values and operations are described in
// docs/acserver-protocol.md; this header is its code form.
#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace acsdk::wire {

constexpr char kMagic[] = "ACSW";
constexpr qint32 kVersion = 1;
constexpr quint32 kMaxFrame = 16u * 1024u * 1024u; // far above one user with an 8,080-byte template

enum class Kind : quint8 { Request = 1, Reply = 2, Event = 3 };

// Operation numbers; a reply carries the number of its request.
enum class Op : quint16 {
    Hello = 1,   // magic, version, client kind ("manager" or "app")
    Echo = 2,    // any values, answered unchanged
    Discard = 6, // any values, answered with none (a bare request and reply)
    LoginAdmin = 3,
    ReadOptions = 4,
    WriteOptions = 5,

    AddUser = 20,
    SelectUser = 21,
    UpdateUser = 22,
    UserPostUpdate = 23,
    DeleteUser = 24,

    ListTerminals = 40,
    SelectTerminal = 41,
    EnrolTerminal = 42,
    UpdateTerminal = 43,
    ResetNotice = 44,
    DeleteTerminal = 45,
    UpdateFirmware = 46,
    Synchronize = 47,

    LoadTerminalUsers = 60,
    AddTerminalUser = 61,
    RemoveTerminalUser = 62,
    ClearTerminalUsers = 63,

    LoadLog = 80,
    RecordAuth = 81, // a terminal's authentication (simulator: terminal ID, user ID, log type, function key)

    AppNodeCount = 101,
    AppLoadNodes = 102,
    AppLoadNodeUsers = 103,

    TerminalSyncStatus = 200, // pushed event
};

QString opName(Op op); // "AddUser" for Op::AddUser; empty for an unknown number
std::optional<Op> opFromName(const QString& name);

struct Null {
    bool operator==(const Null&) const = default;
};
using Value = std::variant<Null, qint32, qint64, bool, QString, QByteArray>;

struct Message {
    Kind kind = Kind::Request;
    quint32 seq = 0;
    Op op = Op::Echo;
    qint32 code = 0; // replies only
    std::vector<Value> values;
};

// One frame: a 4-byte big-endian length, then the message.
QByteArray encode(const Message& m);

// Cuts frames out of a byte stream. A malformed or oversized frame makes the
// reader fail for good: the stream cannot be trusted after it.
class FrameReader {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    std::optional<Message> next();
    bool failed() const { return failed_; }

private:
    QByteArray buffer_;
    bool failed_ = false;
};

// Reads values in order with type checks; the first mismatch or missing value
// clears ok() and later reads give defaults.
class Args {
public:
    explicit Args(const std::vector<Value>& values, std::size_t start = 0) : values_(values), pos_(start) {}
    qint32 int32();
    qint64 int64();
    bool boolean();
    QString text();
    QByteArray bytes();
    bool isNullNext() const;
    void skip() { ++pos_; }
    bool ok() const { return ok_; }
    bool atEnd() const { return pos_ >= values_.size(); }
    const std::vector<Value>& values() const { return values_; }
    std::size_t position() const { return pos_; }

private:
    template <class T> T take();
    const std::vector<Value>& values_;
    std::size_t pos_;
    bool ok_ = true;
};

// Reads the items of a reply's list with readItem: `count` of them, or, with no
// count, to the end of the values. Nothing when the values do not parse, so that
// a malformed list never stands in for the server's answer.
template <class Item, class ReadItem>
std::optional<std::vector<Item>> readItems(Args& a, ReadItem readItem, std::optional<qint32> count = std::nullopt) {
    std::vector<Item> items;
    while (a.ok() && (count ? qint32(items.size()) < *count : !a.atEnd()))
        items.push_back(readItem(a));
    if (!a.ok())
        return std::nullopt;
    return items;
}

} // namespace acsdk::wire
