// The wire encoders and decoders, against bytes from the examples of the TDS
// protocol document (MS-TDS, section named in each test) and its grammar.
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"
#include "platform/tds/DataTypes.h"
#include "platform/tds/Login.h"
#include "platform/tds/MessageStream.h"
#include "platform/tds/Positional.h"
#include "platform/tds/Requests.h"
#include "platform/tds/Tls.h"
#include "platform/tds/Tokens.h"
#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace tds;

namespace {

// Strips the spaces so expected bytes can be written in readable groups.
QByteArray hex(const char* spaced) { return QByteArray::fromHex(QByteArray(spaced).replace(' ', "")); }
// Spaced upper-case hex makes a failed comparison print both byte strings in the same layout, so
// the differing bytes line up.
std::string hexOf(const QByteArray& b) { return b.toHex(' ').toUpper().toStdString(); }

} // namespace

// MS-TDS 4.1 "Pre-Login Request": version 9.0.0, encryption on, thread id, MARS on.
TEST(TdsWire, ParsesThePreloginRequestOfTheProtocolExample) {
    const QByteArray packet = hex("12 01 00 2F 00 00 01 00 00 00 1A 00 06 01 00 20 00 01 02 00 21 00 01 03 00 22 00 04 "
                                  "04 00 26 00 01 FF 09 00 00 00 00 00 01 00 B8 0D 00 00 01");
    const PacketHeader h = PacketHeader::parse(packet.constData());
    EXPECT_EQ(h.type, kPrelogin);
    EXPECT_EQ(h.status, kStatusEndOfMessage);
    // The header's length counts the whole packet, header included; the parsers below are given
    // only the payload after kHeaderSize.
    EXPECT_EQ(h.length, packet.size());
    EXPECT_EQ(h.packetId, 1);
    const Prelogin p = Prelogin::parse(packet.mid(kHeaderSize));
    EXPECT_EQ(p.version, 0x09000000u);
    EXPECT_EQ(p.encryption, Encryption::On);
    EXPECT_TRUE(p.mars);
}

TEST(TdsWire, PreloginAnswerRoundTripsAndRefusesOptionsOutsideTheMessage) {
    Prelogin answer;
    answer.version = 0x0F0007D0;
    answer.encryption = Encryption::NotSupported;
    // encode then parse must give back every field; mars was never set and must read back false.
    const Prelogin back = Prelogin::parse(answer.encode());
    EXPECT_EQ(back.version, 0x0F0007D0u);
    EXPECT_EQ(back.encryption, Encryption::NotSupported);
    EXPECT_FALSE(back.mars);

    // Both malformed option tables must be refused with ProtocolError rather than read past the
    // buffer.
    EXPECT_THROW(Prelogin::parse(hex("00 00 40 00 06 FF")), ProtocolError); // offset beyond the end
    EXPECT_THROW(Prelogin::parse(hex("00 00 06 00 00")), ProtocolError);    // no terminator
}

// MS-TDS 4.2 "Login Request": host skostov1, user sa, no password, OSQL-32 over ODBC, TDS 7.2.
TEST(TdsWire, ParsesTheLoginRequestOfTheProtocolExample) {
    const QByteArray packet = hex("10 01 00 90 00 00 01 00 88 00 00 00 02 00 09 72 00 10 00 00 00 00 00 07 00 01 00 00 "
                                  "00 00 00 00 E0 03 00 00 00 00 00 00 09 04 00 00 5E 00 08 00 6E 00 02 00 72 00 00 00 "
                                  "72 00 07 00 80 00 00 00 80 00 00 00 80 00 04 00 88 00 00 00 88 00 00 00 00 50 8B E2 "
                                  "B7 8F 88 00 00 00 88 00 00 00 88 00 00 00 00 00 00 00 73 00 6B 00 6F 00 73 00 74 00 "
                                  "6F 00 76 00 31 00 73 00 61 00 4F 00 53 00 51 00 4C 00 2D 00 33 00 32 00 4F 00 44 00 "
                                  "42 00 43 00");
    // ASSERT rather than EXPECT, because the slicing below relies on the packet being whole.
    ASSERT_EQ(PacketHeader::parse(packet.constData()).length, packet.size());
    const Login7 l = Login7::parse(packet.mid(kHeaderSize));
    EXPECT_EQ(l.tdsVersion, 0x72090002u);
    EXPECT_EQ(l.packetSize, 4096u);
    EXPECT_EQ(l.hostName, "skostov1");
    EXPECT_EQ(l.userName, "sa");
    EXPECT_EQ(l.password, "");
    EXPECT_EQ(l.appName, "OSQL-32");
    EXPECT_EQ(l.library, "ODBC");
    EXPECT_EQ(l.database, "");
    EXPECT_FALSE(l.integratedSecurity);

    QByteArray pointsOutside = packet.mid(kHeaderSize);
    pointsOutside[40] = '\xF0'; // user name offset past the end of the message
    EXPECT_THROW(Login7::parse(pointsOutside), ProtocolError);
    // A message cut to its first 60 bytes must be refused too.
    EXPECT_THROW(Login7::parse(packet.mid(kHeaderSize, 60)), ProtocolError);
}

// MS-TDS 2.2.6.4: each password byte has its nibbles swapped, then is XORed with 0xA5.
TEST(TdsWire, ObfuscatesAndRecoversLoginPasswords) {
    // 'a' is 61 00 in UTF-16LE: 0x61 -> 0x16 ^ 0xA5 = 0xB3; 0x00 -> 0xA5.
    EXPECT_EQ(hexOf(obfuscatePassword("a")), "B3 A5");
    // The cases cover ASCII with punctuation, non-ASCII letters, and the empty password.
    for (const QString& pw : {QString("Sa-Pass#1"), QString::fromUtf8("sénha;}{ Ω"), QString()})
        EXPECT_EQ(deobfuscatePassword(obfuscatePassword(pw)), pw);
}

// MS-TDS DONE and 2.2.7.9 ENVCHANGE tokens, written field by field from the grammar.
TEST(TdsWire, WritesDoneEnvChangeAndErrorTokens) {
    // take returns the bytes written so far and empties the writer, so each expectation sees only
    // the token written since the previous take.
    TokenWriter w;
    w.done(kDone, kDoneCount | kDoneMore, kCmdSelect, 3);
    EXPECT_EQ(hexOf(w.take()), "FD 11 00 C1 00 03 00 00 00 00 00 00 00");

    w.envChange(kEnvDatabase, "db", "master");
    EXPECT_EQ(hexOf(w.take()), "E3 13 00 01 02 64 00 62 00 06 6D 00 61 00 73 00 74 00 65 00 72 00");

    w.envChangeBytes(kEnvBeginTransaction, hex("01 00 00 00 00 00 00 00"), {});
    EXPECT_EQ(hexOf(w.take()), "E3 0B 00 08 08 01 00 00 00 00 00 00 00 00");

    // One ERROR token carrying number 208, the message x and the server name S.
    w.message(kError, 208, 1, 16, "x", "S");
    EXPECT_EQ(hexOf(w.take()), "AA 12 00 D0 00 00 00 01 10 01 00 78 00 01 53 00 00 01 00 00 00");
}

// MS-TDS 2.2.7.4 COLMETADATA: TableName is present for text, ntext and image only.
TEST(TdsWire, NamesTheTableOnlyForLongColumns) {
    ado::ColumnInfo notes;
    notes.name = "n";
    notes.type = ado::adLongVarWChar;
    notes.sqlTypeName = "ntext";
    notes.baseTable = "T";
    // name is copied from notes, so it keeps baseTable T; a missing table name in its token then
    // comes from its type alone, not from an empty baseTable.
    ado::ColumnInfo name = notes;
    name.type = ado::adVarWChar;
    name.sqlTypeName = "nvarchar";
    name.definedSize = 10;
    TokenWriter w;
    w.colMetadata({describeColumn(notes)});
    EXPECT_EQ(hexOf(w.take()), "81 01 00 00 00 00 00 09 00 63 FE FF FF 7F 09 04 D0 00 34 02 03 00 64 00 62 00 6F 00 "
                               "01 00 54 00 01 6E 00");
    w.colMetadata({describeColumn(name)});
    EXPECT_EQ(hexOf(w.take()), "81 01 00 00 00 00 00 09 00 E7 14 00 09 04 D0 00 34 01 6E 00");

    // big keeps definedSize 10 from name, yet becoming a long type makes it a max column.
    ado::ColumnInfo big = name;
    big.type = ado::adLongVarWChar; // nvarchar(max): PLP, and still no table name
    w.colMetadata({describeColumn(big)});
    EXPECT_EQ(hexOf(w.take()), "81 01 00 00 00 00 00 09 00 E7 FF FF 09 04 D0 00 34 01 6E 00");
}

// MS-TDS TABNAME and COLINFO tokens: browse mode's base tables and columns.
TEST(TdsWire, WritesBrowseInformation) {
    // A key column, a column whose base column differs from its own name, and an expression with
    // no base table.
    ColumnDesc key, renamed, expression;
    key.name = "a";
    key.baseTable = "T";
    key.baseColumn = "a";
    key.key = true;
    renamed.name = "b";
    renamed.baseTable = "T";
    renamed.baseColumn = "x";
    expression.name = "c";
    TokenWriter w;
    w.browseInfo({key, renamed, expression});
    EXPECT_EQ(hexOf(w.take()), "A4 0D 00 02 03 00 64 00 62 00 6F 00 01 00 54 00 "
                               "A5 0C 00 01 01 08 02 01 20 01 78 00 03 00 04");
    w.browseInfo({expression}); // a result of expressions only: no browse tokens at all
    // size is zero, so browseInfo wrote nothing at all, and the earlier take left the writer
    // empty.
    EXPECT_EQ(w.size(), 0);
}

// MS-TDS data type definitions: fixed and nullable numbers, decimal, datetime, GUID,
// character and PLP values.
TEST(TdsWire, EncodesValuesAsTheirTypesRequire) {
    struct Case {
        TypeInfo type;
        QVariant value;
        const char* bytes;
    };
    // Each case is written in Parameter context and read back with the same TypeInfo; reading must
    // use up exactly the bytes written.
    const std::vector<Case> cases = {
        {{kIntN, 4}, 258, "04 02 01 00 00"},
        {{kIntN, 8}, qlonglong(-1), "08 FF FF FF FF FF FF FF FF"},
        {{kIntN, 2}, var::null(), "00"},
        {{kBitN, 1}, true, "01 01"},
        {{kFltN, 8}, 1.5, "08 00 00 00 00 00 00 F8 3F"},
        {{kNumericN, 5, 5, 2}, QString("12.34"), "05 01 D2 04 00 00"},
        {{kNumericN, 5, 5, 2}, -12.34, "05 00 D2 04 00 00"},
        {{kMoneyN, 8}, 1.0, "08 00 00 00 00 10 27 00 00"},
        {{kDateTimeN, 8}, QDateTime(QDate(1900, 1, 2), QTime(12, 0)), "08 01 00 00 00 00 C1 C5 00"},
        {{kGuid, 16},
         QString("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
         "10 FF 19 96 6F 86 8B 11 D0 B4 2D 00 C0 4F C9 64 FF"},
        {{kNVarChar, 20, 0, 0, defaultCollation()}, QString("ab"), "04 00 61 00 62 00"},
        {{kNVarChar, 20, 0, 0, defaultCollation()}, var::null(), "FF FF"},
        {{kBigVarChar, 20, 0, 0, defaultCollation()}, QString::fromUtf8("é"), "01 00 E9"},
        {{kNVarChar, kPlpMarker, 0, 0, defaultCollation()},
         QString("ab"),
         "04 00 00 00 00 00 00 00 04 00 00 00 61 00 62 00 00 00 00 00"},
        {{kBigVarBinary, kPlpMarker}, var::null(), "FF FF FF FF FF FF FF FF"},
    };
    for (const Case& c : cases) {
        Writer w;
        writeValue(w, c.type, c.value, ValueContext::Parameter);
        EXPECT_EQ(hexOf(w.data()), hexOf(hex(c.bytes))) << c.bytes;
        Reader r(w.data());
        const QVariant back = readValue(r, c.type);
        EXPECT_TRUE(r.atEnd()) << c.bytes;
        // A case given a NULL must read back as NULL whatever its type.
        if (!var::hasValue(c.value))
            EXPECT_TRUE(var::isNull(back)) << c.bytes;
        else if (c.type.type == kNumericN || c.type.type == kMoneyN || c.type.type == kFltN)
            EXPECT_DOUBLE_EQ(back.toDouble(), c.value.toDouble()) << c.bytes;
        else
            EXPECT_EQ(back.toString(), c.value.toString()) << c.bytes;
    }
}

// In Row context a value that does not fit its declared type is refused with ado::Exception: 70000
// is above 32767, the largest 2-byte integer; abc is not a number; ab is refused for a type of
// size 2.
TEST(TdsWire, RefusesValuesThatDoNotFitTheirColumn) {
    Writer w;
    EXPECT_THROW(writeValue(w, {kIntN, 2}, 70000, ValueContext::Row), ado::Exception);
    EXPECT_THROW(writeValue(w, {kIntN, 4}, QString("abc"), ValueContext::Row), ado::Exception);
    EXPECT_THROW(writeValue(w, {kNVarChar, 2, 0, 0, defaultCollation()}, QString("ab"), ValueContext::Row),
                 ado::Exception);
}

// MS-TDS NBCROW token: a bitmap of the NULL columns, then the others' values only.
TEST(TdsWire, WritesRowsWithNullsAsNbcRow) {
    ColumnDesc a;
    a.name = "a";
    a.type = {kIntN, 4};
    ColumnDesc b;
    b.name = "b";
    b.type = {kImage, 0x7FFFFFFF};
    TokenWriter w;
    // The first row's NULL int goes into the bitmap, so only the image's value is written.
    w.row({a, b}, {var::null(), QByteArray("\x01\x02", 2)});
    EXPECT_EQ(hexOf(w.take()), "D2 01 10 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 00 00 00 00 00 00 00 00 "
                               "02 00 00 00 01 02");
    w.row({a, b}, {7, var::null()});
    EXPECT_EQ(hexOf(w.take()), "D2 02 04 07 00 00 00");
    // A row without NULLs is written as a different, shorter token with no bitmap.
    w.row({a}, {7});
    EXPECT_EQ(hexOf(w.take()), "D1 04 07 00 00 00");
}

namespace {

// An RPC message as FreeTDS sends sp_executesql: ALL_HEADERS, proc id 10, NTEXT
// statement and declaration, then the values.
QByteArray executeSqlMessage() {
    Writer w;
    // The header's fields, u32 + u16 + u64 + u32, take 4 + 2 + 8 + 4 = 18 bytes; with the leading
    // total-length u32 that makes the 22.
    w.u32(22).u32(18).u16(2).u64(0).u32(1); // ALL_HEADERS with a transaction descriptor
    // 0xFFFF in the name-length slot means a numeric procedure id follows instead of a name; the
    // last u16 holds the option flags, here none.
    w.u16(0xFFFF).u16(kSpExecuteSql).u16(0);
    // Each statement parameter has an empty name and status 0, then the NTEXT type, its maximum
    // length and collation, then a byte count and the UCS-2 text.
    auto ntext = [&](const QString& s) {
        w.u8(0).u8(0).u8(kNText).u32(0x7FFFFFFE).bytes(defaultCollation());
        const QByteArray b = toUcs2(s);
        w.i32(static_cast<std::int32_t>(b.size())).bytes(b);
    };
    ntext("select @P1, @P2");
    ntext("@P1 int,@P2 image");
    w.bVarchar("@P1").u8(0).u8(kIntN).u8(4).u8(4).i32(42);
    // A length of 0xFFFFFFFF marks the image value as NULL, which the test below checks.
    w.bVarchar("@P2").u8(0).u8(kImage).u32(0x7FFFFFFF).u32(0xFFFFFFFF);
    return w.take();
}

} // namespace

// MS-TDS 2.2.6.6 RPC Request with 2.2.5.3 ALL_HEADERS.
TEST(TdsWire, ReadsAnRpcCallWithTypedParameters) {
    // parse returns a vector because one RPC message can hold several calls; this one holds
    // exactly one.
    const std::vector<RpcCall> calls = RpcCall::parse(executeSqlMessage());
    ASSERT_EQ(calls.size(), 1u);
    const RpcCall& c = calls[0];
    EXPECT_EQ(c.procedureName(), "sp_executesql");
    // The statement, the declaration, then @P1 and @P2, in the order they were written.
    ASSERT_EQ(c.params.size(), 4u);
    EXPECT_EQ(c.params[0].value.toString(), "select @P1, @P2");
    EXPECT_EQ(c.params[2].name, "@P1");
    EXPECT_EQ(c.params[2].value.toInt(), 42);
    EXPECT_EQ(c.params[2].type.adoType(), ado::adInteger);
    EXPECT_TRUE(var::isNull(c.params[3].value));
    EXPECT_EQ(c.params[3].type.adoType(), ado::adLongVarBinary); // a typed NULL stays binary

    const QByteArray whole = executeSqlMessage();
    // Cutting at 3 falls inside ALL_HEADERS; at 30 it falls just past the 22 header bytes plus 6
    // bytes of id and flags, inside the first parameter; the last cut drops one byte. Every cut
    // must be refused.
    for (qsizetype cut : {qsizetype(3), qsizetype(30), whole.size() - 1})
        EXPECT_THROW(RpcCall::parse(whole.left(cut)), ProtocolError) << cut;
}

TEST(TdsWire, TurnsNamedParametersIntoPositionalOnes) {
    // Declarations split on commas with or without a space; a type keeps its parentheses, and
    // OUTPUT sets the output flag.
    const auto decls = parseDeclarations("@P1 int, @P2 numeric(10,2) OUTPUT,@name nvarchar(max)");
    ASSERT_EQ(decls.size(), 3u);
    EXPECT_EQ(decls[1].type, "numeric(10,2)");
    EXPECT_TRUE(decls[1].output);
    const PositionalStatement p =
        toPositional("select @P1, [@P2], '@P1' from t where a = @name or b = @p1 -- @P2", decls);
    EXPECT_EQ(p.text, "select ?, [@P2], '@P1' from t where a = ? or b = ? -- @P2");
    EXPECT_EQ(p.values, (std::vector<int>{0, 2, 0}));

    struct Bad {
        const char* statement;
        int number;
    };
    // An undeclared @P9 and a bare ? must each raise an ado::Exception carrying its own error
    // number.
    for (const Bad& b : {Bad{"select @P9", 137}, Bad{"select ?", 102}}) {
        try {
            toPositional(b.statement, decls);
            ADD_FAILURE() << b.statement;
        } catch (const ado::Exception& e) {
            EXPECT_EQ(e.number(), b.number) << b.statement;
        }
    }
    // Two names that differ only in case count as duplicates, and a name without @ is refused.
    EXPECT_THROW(parseDeclarations("@P1 int, @p1 int"), ado::Exception);
    EXPECT_THROW(parseDeclarations("P1 int"), ado::Exception);
}

// MS-TDS 2.2.3.1: a message is packets up to the one with the end-of-message status.
TEST(TdsWire, JoinsPacketsAndRefusesHostileHeaders) {
    int fds[2];
    // A connected socket pair lets both ends of the stream run in this process with no network.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    SocketChannel client(fds[0]);
    SocketChannel server(fds[1]);
    MessageStream out(&client);
    MessageStream in(&server);
    // With an 8-byte header, a 512-byte packet carries 504 payload bytes, so the 2000 bytes go out
    // as 504 + 504 + 504 + 488, four packets, which read must join back into one message.
    out.setPacketSize(512);
    const QByteArray payload(2000, 'x');
    ASSERT_TRUE(out.write(kSqlBatch, payload));
    Message m;
    // The last argument caps the message size at 1 MiB.
    ASSERT_EQ(in.read(m, 1000, 1000, 1 << 20), MessageStream::Status::Ok);
    EXPECT_EQ(m.type, kSqlBatch);
    EXPECT_EQ(m.payload, payload);

    struct Hostile {
        const char* bytes;
        qsizetype limit;
    };
    const Hostile cases[] = {
        {"01 01 00 04 00 00 01 00", 1 << 20},                               // shorter than its header
        {"77 01 00 08 00 00 01 00", 1 << 20},                               // no such packet type
        {"01 00 00 0A 00 00 01 00 41 00 03 01 00 08 00 00 01 00", 1 << 20}, // type changes mid-message
        {"01 01 00 20 00 00 01 00", 16},                                    // beyond the message limit
    };
    for (const Hostile& h : cases) {
        const QByteArray b = hex(h.bytes);
        ASSERT_TRUE(client.writeAll(b.constData(), b.size()));
        // Each hostile header must be reported as Invalid, with the message limit set per case.
        EXPECT_EQ(in.read(m, 1000, 1000, h.limit), MessageStream::Status::Invalid) << h.bytes;
        // Drop whatever the hostile header left unread before the next case.
        char junk[64];
        // Reads until a 50 ms wait brings nothing, so bytes left by one case cannot feed into the
        // next.
        while (server.readSome(junk, sizeof junk, 50) > 0) {
        }
    }
    // The header promises more bytes than are sent, so read must give up with TimedOut rather than
    // block or return a short message.
    const QByteArray partial = hex("01 01 00 10 00 00 01 00 41");
    ASSERT_TRUE(client.writeAll(partial.constData(), partial.size()));
    EXPECT_EQ(in.read(m, 1000, 100, 1 << 20), MessageStream::Status::TimedOut);
    ::close(fds[0]);
    ::close(fds[1]);
}

// MS-TDS 2.2.6.5 PRELOGIN ENCRYPTION: the server's answer to each client value,
// and what the connection then encrypts.
TEST(TdsWire, NegotiatesEncryptionAsThePreloginTableSays) {
    struct Case {
        Encryption client;
        bool available, forced;
        Encryption answer;
        TlsUse use;
    };
    const Case cases[] = {
        {Encryption::Off, true, false, Encryption::Off, TlsUse::LoginOnly},
        {Encryption::On, true, false, Encryption::On, TlsUse::Everything},
        {Encryption::Required, true, false, Encryption::On, TlsUse::Everything},
        {Encryption::NotSupported, true, false, Encryption::NotSupported, TlsUse::None},
        {Encryption::Off, true, true, Encryption::Required, TlsUse::Everything},
        {Encryption::NotSupported, true, true, Encryption::Required, TlsUse::Refuse},
        {Encryption::On, false, false, Encryption::NotSupported, TlsUse::None},
        {Encryption::Off, false, false, Encryption::NotSupported, TlsUse::None},
    };
    for (const Case& c : cases) {
        // negotiate takes the client's value and whether the server can encrypt and forces it; it
        // returns both the PRELOGIN answer and how much of the connection is then encrypted.
        const Negotiation n = negotiate(c.client, c.available, c.forced);
        EXPECT_EQ(n.answer, c.answer) << int(c.client) << c.available << c.forced;
        EXPECT_EQ(n.use, c.use) << int(c.client) << c.available << c.forced;
    }
}

// Hostile bytes: every message the readers are given, cut or with bytes changed at
// random (a fixed seed), either parses or is refused; nothing reads past its end.
TEST(TdsWire, ReadersRefuseMangledMessagesCleanly) {
    // The LOGIN7 payload of the earlier example, without its packet header.
    const QByteArray login = hex("88 00 00 00 02 00 09 72 00 10 00 00 00 00 00 07 00 01 00 00 00 00 00 00 E0 03 00 00 "
                                 "00 00 00 00 09 04 00 00 5E 00 08 00 6E 00 02 00 72 00 00 00 72 00 07 00 80 00 00 00 "
                                 "80 00 00 00 80 00 04 00 88 00 00 00 88 00 00 00 00 50 8B E2 B7 8F 88 00 00 00 88 00 "
                                 "00 00 88 00 00 00 00 00 00 00 73 00 6B 00 6F 00 73 00 74 00 6F 00 76 00 31 00 73 00 "
                                 "61 00 4F 00 53 00 51 00 4C 00 2D 00 33 00 32 00 4F 00 44 00 42 00 43 00");
    const QByteArray prelogin =
        hex("00 00 1A 00 06 01 00 20 00 01 02 00 21 00 01 03 00 22 00 04 04 00 26 00 01 FF 09 00 "
            "00 00 00 00 01 00 B8 0D 00 00 01");
    const QByteArray rpc = executeSqlMessage();
    const QByteArray tm = hex("16 00 00 00 12 00 00 00 02 00 00 00 00 00 00 00 00 00 01 00 00 00 07 00 00 01 00 00");
    const std::vector<std::pair<const char*, std::function<void(const QByteArray&)>>> readers = {
        {"LOGIN7", [](const QByteArray& b) { Login7::parse(b); }},
        {"PRELOGIN", [](const QByteArray& b) { Prelogin::parse(b); }},
        {"RPC", [](const QByteArray& b) { RpcCall::parse(b); }},
        {"SQL batch", [](const QByteArray& b) { SqlBatch::parse(b); }},
        {"transaction manager", [](const QByteArray& b) { TmRequest::parse(b); }},
    };
    // samples lines up with readers by index; the SQL batch reader is fed the RPC message.
    const QByteArray samples[] = {login, prelogin, rpc, rpc, tm};
    // A fixed seed gives the same 3000 inputs per reader on every run, so a failure can be
    // repeated.
    std::mt19937 random(20261213);
    for (std::size_t k = 0; k < readers.size(); ++k) {
        const QByteArray& sample = samples[k];
        int refused = 0;
        for (int round = 0; round < 3000; ++round) {
            // Each round cuts the sample to a random length from 0 to its full size, then
            // overwrites up to three random bytes; an empty input gets no changes.
            QByteArray b = sample.left(static_cast<qsizetype>(random() % (sample.size() + 1)));
            for (int flips = static_cast<int>(random() % 4); flips > 0 && !b.isEmpty(); --flips)
                b[static_cast<qsizetype>(random() % b.size())] = static_cast<char>(random() % 256);
            try {
                readers[k].second(b);
            } catch (const ProtocolError&) {
                ++refused;
            } catch (const ado::Exception&) {
                ++refused; // an unknown parameter type: answered with an error, not a disconnect
            }
        }
        EXPECT_GT(refused, 0) << readers[k].first; // the mangling did reach the checks
    }
}
