/*
 * Tests the acsdk wire protocol. encode turns a Message into a frame, and FrameReader cuts frames
 * back out of bytes appended in any pieces, returning each whole message from next() and staying
 * failed after malformed input. Args reads a message's values in order and stops at the first
 * mismatch, and readItems builds a list through Args or refuses it whole. opName and opFromName
 * map operations to names and back.
 */
#include "platform/acsdk/Protocol.h"
#include <QtEndian>
#include <gtest/gtest.h>

using namespace acsdk::wire;

namespace {

// Every case shares this seq and op, so cases differ only in kind, values and code; the seq has a
// different byte in each position, so bytes put out of order would not compare equal.
Message sample(Kind kind, std::vector<Value> values, qint32 code = 0) {
    Message m;
    m.kind = kind;
    m.seq = 0xA1B2C3D4;
    m.op = Op::AddUser;
    m.code = code;
    m.values = std::move(values);
    return m;
}

void expectSame(const Message& a, const Message& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.seq, b.seq);
    EXPECT_EQ(a.op, b.op);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.values, b.values);
}

} // namespace

TEST(Protocol, EveryValueKindSurvivesARoundTrip) {
    // i * 7 wraps in a char and repeats only every 256 bytes, so a lost or shifted byte in the
    // 8080-byte block changes what is decoded.
    QByteArray templateBlock(8080, '\0');
    for (int i = 0; i < templateBlock.size(); ++i)
        templateBlock[i] = char(i * 7);
    const std::vector<Message> cases{
        sample(Kind::Request, {}),
        sample(Kind::Request, {Null{}, qint32(-1), qint64(1) << 40, true, false}),
        sample(Kind::Request, {QString(), QStringLiteral("Joaquim Gonçalves ç ã"), QByteArray()}),
        sample(Kind::Request, {templateBlock, qint32(4)}),
        sample(Kind::Reply, {QStringLiteral("no user")}, qint32(0x30010204)),
        sample(Kind::Reply, {}, qint32(0x80000000)),
        sample(Kind::Event, {qint32(7), qint32(2), qint32(3), qint32(3), qint32(1)}),
    };
    for (const Message& m : cases) {
        FrameReader r;
        r.append(encode(m));
        auto back = r.next();
        ASSERT_TRUE(back.has_value());
        expectSame(m, *back);
        // One encode gives exactly one frame: nothing more is read and the reader has not failed.
        EXPECT_FALSE(r.next().has_value());
        EXPECT_FALSE(r.failed());
    }
}

TEST(Protocol, FramesArrivingInPiecesAndBackToBackAreCutCorrectly) {
    const QByteArray a = encode(sample(Kind::Request, {QByteArray(8080, 'x')}));
    const QByteArray b = encode(sample(Kind::Reply, {QStringLiteral("ok")}, 5));
    const QByteArray stream = a + b;
    FrameReader r;
    std::vector<Message> got;
    // 333-byte pieces cut both frames mid-way and put the end of a and the start of b in the same
    // piece; the inner loop takes every frame that piece completes.
    for (qsizetype i = 0; i < stream.size(); i += 333) {
        r.append(stream.mid(i, 333));
        while (auto m = r.next())
            got.push_back(*m);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<QByteArray>(got[0].values[0]).size(), 8080);
    EXPECT_EQ(got[1].code, 5);
    EXPECT_FALSE(r.failed());
}

TEST(Protocol, MalformedFramesFailTheReaderForGood) {
    // Builds a frame from a 4-byte big-endian length followed by the body, so a case can state any
    // length regardless of what the body holds.
    auto withLength = [](quint32 length, QByteArray body) {
        char b[4];
        qToBigEndian(length, b);
        return QByteArray(b, 4) + body;
    };
    const QByteArray good = encode(sample(Kind::Request, {qint32(1)}));
    QByteArray badTag = good;
    badTag[good.size() - 5] = char(99); // the value's tag
    QByteArray badKind = good;
    // Byte 4, just after the length prefix, holds the kind.
    badKind[4] = char(9);
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"oversized length", withLength(kMaxFrame + 1, {})},
        {"unknown value tag", badTag},
        {"unknown kind", badKind},
        {"trailing bytes inside the frame", withLength(quint32(good.size() - 4 + 1), good.mid(4) + 'x')},
        {"text longer than the frame", withLength(15, QByteArray("\x01\0\0\0\x01\0\x14\0\x01\x04\0\0\0\xff"
                                                                 "a",
                                                                 15))},
    };
    for (const auto& [name, bytes] : cases) {
        FrameReader r;
        r.append(bytes);
        EXPECT_FALSE(r.next().has_value()) << name;
        EXPECT_TRUE(r.failed()) << name;
        // A frame that would read on its own is ignored once the reader has failed.
        r.append(good);
        EXPECT_FALSE(r.next().has_value()) << name << ": a failed reader reads nothing more";
    }
}

TEST(Protocol, ArgsStopAtTheFirstMismatch) {
    const std::vector<Value> values{qint32(3), QStringLiteral("x"), Null{}};
    Args a(values);
    EXPECT_EQ(a.int32(), 3);
    EXPECT_EQ(a.int32(), 0); // a text where a number was expected
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(a.text(), QString()); // and nothing after it is read
    Args b(values);
    b.int32();
    b.text();
    // isNullNext only looks at the next value; skip consumes the Null, leaving nothing to read.
    EXPECT_TRUE(b.isNullNext());
    b.skip();
    EXPECT_TRUE(b.atEnd());
    b.int32(); // past the end
    EXPECT_FALSE(b.ok());
}

TEST(Protocol, ListsAreReadWholeOrNotAtAll) {
    const auto pair = [](Args& a) {
        const qint32 n = a.int32();
        return std::make_pair(n, a.text());
    };
    struct Case {
        std::vector<Value> values;
        std::optional<qint32> count;
        std::optional<std::size_t> items; // nothing: the list is refused
    };
    const std::vector<Case> cases = {
        {{qint32(1), QStringLiteral("a"), qint32(2), QStringLiteral("b")}, std::nullopt, 2},
        {{}, std::nullopt, 0},
        {{qint32(1), QStringLiteral("a"), qint32(2)}, std::nullopt, std::nullopt}, // cut in an item
        {{qint32(1), QStringLiteral("a"), qint32(2), QStringLiteral("b")}, 1, 1},  // a count reads only as many
        {{qint32(1), QStringLiteral("a")}, 2, std::nullopt},                       // fewer than counted
        {{QStringLiteral("a"), qint32(1)}, std::nullopt, std::nullopt},            // the wrong kinds
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Args a(cases[i].values);
        // Without a count readItems reads items until the values end; with one, exactly that many.
        // A cut or mistyped item, or too few items, yields no list at all.
        const auto list = readItems<std::pair<qint32, QString>>(a, pair, cases[i].count);
        ASSERT_EQ(list.has_value(), cases[i].items.has_value()) << "case " << i;
        if (list) {
            EXPECT_EQ(list->size(), *cases[i].items) << "case " << i;
        }
    }
}

TEST(Protocol, OperationNamesMapBothWays) {
    EXPECT_EQ(opName(Op::AddUser), "AddUser");
    EXPECT_EQ(opFromName("adduser"), Op::AddUser);
    EXPECT_EQ(opFromName("LoadTerminalUsers"), Op::LoadTerminalUsers);
    EXPECT_FALSE(opFromName("NoSuchThing").has_value());
    // An unknown operation value has no name.
    EXPECT_TRUE(opName(Op(9999)).isEmpty());
}
