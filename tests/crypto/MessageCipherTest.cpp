/*
 * Runs one typed suite over both message cipher classes, using Traits to reach each class's bare
 * block cipher so results can be checked apart from the message framing. A message is a 12-byte
 * header followed by the data, padded to a multiple of 8 and chained block by block. The header
 * holds two words and then a little-endian size descriptor giving the data length. The suite
 * covers round trips in hex and raw string form, key handling across calls, progress events, wrong
 * keys and damaged messages reported through LastError, and answers from a separate
 * implementation. File encipherment is tested last.
 */
#include "crypto/BlowfishCipher.h"
#include "crypto/GostCipher.h"
#include "crypto/HexText.h"
#include "crypto/clsCrypBlowfish.h"
#include "crypto/clsCrypGost.h"
#include "platform/core/Codepage.h"
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The block cipher behind each class, to check results independently of the framing.
template <class C> struct Traits;
template <> struct Traits<clsCrypGost> {
    using Block = crypto::GostCipher;
    static constexpr const char* name = "Gost";
};
template <> struct Traits<clsCrypBlowfish> {
    using Block = crypto::BlowfishCipher;
    static constexpr const char* name = "Blowfish";
};

template <class C> class MessageCipherTest : public testing::Test {};
using CipherClasses = testing::Types<clsCrypGost, clsCrypBlowfish>;
TYPED_TEST_SUITE(MessageCipherTest, CipherClasses);

// Data plus the 12-byte header, rounded up to a multiple of 8: n = 4 gives 16 and n = 5 gives (5 +
// 19) / 8 * 8 = 24.
qsizetype messageLength(qsizetype n) { return (n + 12 + 7) / 8 * 8; }

// Stepping by 7 through the 12-character alphabet visits every character within 12 steps, since 7
// and 12 share no factor. The text therefore mixes ASCII, accented letters, the euro sign and a
// tab, all of them Windows-1252 characters.
QString sampleText(int length) {
    static const QString alphabet = QStringLiteral("aé Zç€ã0~\tÔx");
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(alphabet[(i * 7) % alphabet.size()]);
    return text;
}

// Runs from the empty key through one of exactly 32 characters to one past that with non-ASCII
// characters.
const char* const kKeys[] = {"", "k", "abc", "0123456789abcdefghijklmnopqrstuv",
                             "0123456789abcdefghijklmnopqrstuvwxyz€ção"};

TYPED_TEST(MessageCipherTest, RoundTripsEveryLengthUnderEveryKey) {
    for (const char* key : kKeys) {
        TypeParam cipher;
        const QString k = QString::fromUtf8(key);
        for (int n = 0; n <= 40; ++n) {
            SCOPED_TRACE(testing::Message() << "key '" << key << "' length " << n);
            const QString text = sampleText(n);
            const QString hex = cipher.EncryptString(text, k, true);
            // Hex takes two digits per message byte and the raw form one character per byte, so n
            // = 5 gives 48 and 24.
            EXPECT_EQ(hex.size(), 2 * messageLength(n));
            EXPECT_EQ(cipher.DecryptString(hex, k, true), text);
            // The plain string form carries every byte, controls included.
            const QString raw = cipher.EncryptString(text, k, false);
            EXPECT_EQ(raw.size(), messageLength(n));
            EXPECT_EQ(cipher.DecryptString(raw, k, false), text);
            EXPECT_EQ(cipher.LastError().number, 0);
        }
    }
}

// Because 37 is odd, (i * 37) & 255 takes every byte value within any 256 consecutive i.
TYPED_TEST(MessageCipherTest, ByteArraysOfEveryValueRoundTrip) {
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data.append(static_cast<char>((i * 37) & 255));
    TypeParam cipher;
    QByteArray bytes = data;
    cipher.EncryptByte(bytes, QStringLiteral("key"));
    EXPECT_EQ(bytes.size(), messageLength(data.size()));
    // The data region after the header must not come through as clear text.
    EXPECT_NE(bytes.mid(12, 16), data.left(16));
    cipher.DecryptByte(bytes);
    EXPECT_EQ(bytes, data);
}

TYPED_TEST(MessageCipherTest, CiphertextIsTheNextMultipleOfEightAfterTheHeader) {
    // 4 data bytes fill 16 exactly, 5 need 24, 12 fill 24 and 13 need 32.
    const std::pair<int, int> lengths[] = {{0, 16}, {1, 16}, {4, 16}, {5, 24}, {12, 24}, {13, 32}, {20, 32}, {21, 40}};
    TypeParam cipher;
    for (auto [plain, message] : lengths) {
        QByteArray bytes(plain, 'x');
        cipher.EncryptByte(bytes, QStringLiteral("k"));
        EXPECT_EQ(bytes.size(), message) << plain;
    }
}

TYPED_TEST(MessageCipherTest, TwoEncipherementsOfOneTextDiffer) {
    TypeParam cipher;
    const QString a = cipher.EncryptString(QStringLiteral("senha"), QStringLiteral("7"), true);
    const QString b = cipher.EncryptString(QStringLiteral("senha"), QStringLiteral("7"), true);
    // Equal text and key give different cipher texts on each call, yet both decrypt.
    EXPECT_NE(a, b);
    EXPECT_EQ(cipher.DecryptString(a, QStringLiteral("7"), true), QStringLiteral("senha"));
    EXPECT_EQ(cipher.DecryptString(b, QStringLiteral("7"), true), QStringLiteral("senha"));
}

TYPED_TEST(MessageCipherTest, HeaderWordsAreNonNegative) {
    TypeParam cipher;
    // Repeated because the header differs from call to call; bytes 3 and 7 are the top bytes of
    // the two little-endian header words, so a clear top bit means non-negative.
    for (int i = 0; i < 200; ++i) {
        QByteArray bytes;
        cipher.EncryptByte(bytes, QStringLiteral("k"));
        // Decipher without shortening by hand: the block cipher alone.
        typename Traits<TypeParam>::Block block;
        block.setKey("k");
        crypto::ChainWords chain;
        // Only the two header blocks are deciphered; the descriptor must read 0 because the data
        // is empty.
        block.decryptChain(reinterpret_cast<uchar*>(bytes.data()), 2, chain);
        EXPECT_EQ(static_cast<uchar>(bytes[3]) & 0x80, 0);
        EXPECT_EQ(static_cast<uchar>(bytes[7]) & 0x80, 0);
        EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + 8), 0);
    }
}

TYPED_TEST(MessageCipherTest, LowerCaseHexReadsLikeUpperCase) {
    TypeParam cipher;
    const QString hex = cipher.EncryptString(QStringLiteral("Ação"), QStringLiteral("chave"), true);
    // Output hex is upper case, so reading the lower-case form tests the lenient reader.
    ASSERT_EQ(hex, hex.toUpper());
    EXPECT_EQ(cipher.DecryptString(hex.toLower(), QStringLiteral("chave"), true), QStringLiteral("Ação"));
}

TYPED_TEST(MessageCipherTest, HexTextOfTheCallerIsReplacedByItsCharacters) {
    TypeParam cipher;
    QString text = cipher.EncryptString(QStringLiteral("abc"), QStringLiteral("k"), true);
    // Read before decrypting, because DecryptString overwrites its text argument with the cipher
    // bytes mapped through Windows-1252.
    const QByteArray bytes = crypto::fromHexText(text);
    EXPECT_EQ(cipher.DecryptString(text, QStringLiteral("k"), true), QStringLiteral("abc"));
    EXPECT_EQ(text, codepage::fromWindows1252(bytes));
}

// Empty text returns empty without installing "new", so the later call with no key still works
// under "old".
TYPED_TEST(MessageCipherTest, EmptyTextDecryptsToEmptyWithoutTakingTheKey) {
    TypeParam cipher;
    const QString hex = cipher.EncryptString(QStringLiteral("x"), QStringLiteral("old"), true);
    EXPECT_EQ(cipher.DecryptString(QString(), QStringLiteral("new"), true), QString());
    EXPECT_EQ(cipher.DecryptString(hex, QString(), true), QStringLiteral("x"));
}

// An empty key argument decrypts under the key set earlier with Key().
TYPED_TEST(MessageCipherTest, EmptyKeyArgumentKeepsTheKeyInForce) {
    TypeParam cipher;
    const QString hex = cipher.EncryptString(QStringLiteral("texto"), QStringLiteral("chave"), true);
    TypeParam other;
    other.Key(QStringLiteral("chave"));
    EXPECT_EQ(other.DecryptString(hex, QString(), true), QStringLiteral("texto"));
}

// Key() with an empty string gives the same state as a fresh object, so text enciphered unkeyed
// decrypts.
TYPED_TEST(MessageCipherTest, SettingAnEmptyKeyReturnsToTheUnkeyedState) {
    TypeParam unkeyed;
    const QString hex = unkeyed.EncryptString(QStringLiteral("texto"), QString(), true);
    TypeParam cipher;
    cipher.Key(QStringLiteral("chave"));
    cipher.Key(QString());
    EXPECT_EQ(cipher.DecryptString(hex, QString(), true), QStringLiteral("texto"));
}

TYPED_TEST(MessageCipherTest, KeyLongerThanItsUseActsAsItsPrefix) {
    // GOST uses 32 key bytes, Blowfish 72.
    const int used = std::string_view(Traits<TypeParam>::name) == "Gost" ? 32 : 72;
    QString key;
    for (int i = 0; i < used; ++i)
        key.append(QChar(u'A' + i % 26));
    TypeParam cipher;
    const QString hex = cipher.EncryptString(QStringLiteral("texto"), key + QStringLiteral("extra"), true);
    TypeParam other;
    EXPECT_EQ(other.DecryptString(hex, key, true), QStringLiteral("texto"));
}

// A wrong key yields the whole chained decipherment, header included, with no shortening. It
// reports the size-descriptor error naming the cipher, and progress never reaches 100.
TYPED_TEST(MessageCipherTest, OtherKeyGivesTheTextBackUnshortenedWithoutError) {
    TypeParam cipher;
    QByteArray message("segredo");
    cipher.EncryptByte(message, QStringLiteral("certa"));
    // 7 data bytes plus 12 make 19, which rounds up to 24, or three blocks.
    ASSERT_EQ(message.size(), 24);

    // What a plain chained decipherment under the wrong key gives, header included.
    QByteArray expected = message;
    typename Traits<TypeParam>::Block block;
    block.setKey("errada");
    crypto::ChainWords chain;
    block.decryptChain(reinterpret_cast<uchar*>(expected.data()), 3, chain);

    TypeParam other;
    std::vector<qint32> events;
    // Progress passes its percentage by reference, so handlers receive a qint32&.
    QObject::connect(&other, &crypto::MessageCipher::Progress, [&](qint32& percent) { events.push_back(percent); });
    QByteArray bytes = message;
    other.DecryptByte(bytes, QStringLiteral("errada"));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(other.LastError().number, crypto::kErrSizeDescriptor);
    EXPECT_EQ(other.LastError().description,
              QStringLiteral("Incorrect size descriptor in %1 decryption").arg(QLatin1String(Traits<TypeParam>::name)));
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back(), 100);

    // The string form gives the same bytes as text mapped through Windows-1252.
    const QString text = other.DecryptString(crypto::toHexText(message), QStringLiteral("errada"), true);
    EXPECT_EQ(text, codepage::fromWindows1252(expected));
}

TYPED_TEST(MessageCipherTest, IncompleteLastBlockStopsThereSilently) {
    TypeParam cipher;
    QByteArray message(QByteArray("dezasseis bytes!"));
    cipher.EncryptByte(message, QStringLiteral("k"));
    ASSERT_EQ(message.size(), 32);
    // Keeps three whole blocks and 5 bytes of the fourth.
    QByteArray cut = message.left(29);
    std::vector<qint32> events;
    QObject::connect(&cipher, &crypto::MessageCipher::Progress, [&](qint32& percent) { events.push_back(percent); });
    cipher.DecryptByte(cut);
    ASSERT_EQ(cut.size(), 29);
    // The header deciphers in place and its descriptor still says 16, yet the array is not
    // shortened.
    EXPECT_EQ(qFromLittleEndian<qint32>(cut.constData() + 8), 16); // deciphered in place
    EXPECT_EQ(cut.mid(12, 12), QByteArray("dezasseis by"));
    EXPECT_EQ(cut.mid(24), message.mid(24, 5)); // the partial block untouched
    EXPECT_EQ(cipher.LastError().number, crypto::kErrIncompleteBlock);
    EXPECT_EQ(std::count(events.begin(), events.end(), 100), 0);
}

// Neither input can hold the 12-byte header; both come back unchanged with the size-descriptor
// error.
TYPED_TEST(MessageCipherTest, TooShortOrEmptyMessageIsLeftAlone) {
    TypeParam cipher;
    QByteArray empty;
    cipher.DecryptByte(empty, QStringLiteral("k"));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(cipher.LastError().number, crypto::kErrSizeDescriptor);
    QByteArray eight(8, 'x');
    cipher.DecryptByte(eight);
    EXPECT_EQ(eight.size(), 8);
    EXPECT_EQ(cipher.LastError().number, crypto::kErrSizeDescriptor);
}

TYPED_TEST(MessageCipherTest, NegativeSizeDescriptorIsRefused) {
    // A message whose descriptor says -2: 16 - (-2) = 18 lies in the accepted range, but
    // no data has a negative length.
    typename Traits<TypeParam>::Block block;
    block.setKey("k");
    QByteArray message(16, '\0');
    // The descriptor is written in clear and then chained under "k", so only the sign is wrong in
    // an otherwise valid message.
    qToLittleEndian<qint32>(-2, message.data() + 8);
    crypto::ChainWords chain;
    block.encryptChain(reinterpret_cast<uchar*>(message.data()), 2, chain);
    TypeParam cipher;
    cipher.DecryptByte(message, QStringLiteral("k"));
    EXPECT_EQ(message.size(), 16);
    EXPECT_EQ(cipher.LastError().number, crypto::kErrSizeDescriptor);
}

// Collects the events of one operation under key "k". The connection is dropped before returning
// because the lambda refers to the local vector.
std::vector<qint32> progressOf(crypto::MessageCipher& cipher, QByteArray& bytes, bool encrypt) {
    std::vector<qint32> events;
    const auto connection = QObject::connect(&cipher, &crypto::MessageCipher::Progress,
                                             [&](qint32& percent) { events.push_back(percent); });
    if (encrypt)
        cipher.EncryptByte(bytes, QStringLiteral("k"));
    else
        cipher.DecryptByte(bytes, QStringLiteral("k"));
    QObject::disconnect(connection);
    return events;
}

TYPED_TEST(MessageCipherTest, ProgressOfSmallMessages) {
    TypeParam cipher;
    QByteArray two(4, 'x'); // 16-byte message: after block 0 -> 0, after block 8 -> 50
    EXPECT_EQ(progressOf(cipher, two, true), (std::vector<qint32>{0, 50, 100}));
    // two now holds the 16-byte message from the call above, so this deciphers it back and must
    // report the same steps.
    EXPECT_EQ(progressOf(cipher, two, false), (std::vector<qint32>{0, 50, 100}));
    QByteArray three(12, 'x'); // 24 bytes: 0, then 8/24 -> 33, then 16/24 -> 66
    EXPECT_EQ(progressOf(cipher, three, true), (std::vector<qint32>{0, 33, 66, 100}));
}

TYPED_TEST(MessageCipherTest, ProgressHandlerMaySetThePercentage) {
    // Percent is the operation's own: a handler that sets it to 100 spares the final event.
    TypeParam cipher;
    std::vector<qint32> events;
    QObject::connect(&cipher, &crypto::MessageCipher::Progress, [&](qint32& percent) {
        events.push_back(percent);
        percent = 100;
    });
    QByteArray bytes(4, 'x');
    cipher.EncryptByte(bytes, QStringLiteral("k"));
    // The 50 still arrives after the handler's first write, so only the closing 100 depends on the
    // value the handler leaves.
    EXPECT_EQ(events, (std::vector<qint32>{0, 50}));
}

TYPED_TEST(MessageCipherTest, ProgressReportsEveryPercentOfALargeMessage) {
    // 799988 bytes make an 800000-byte message: the threshold after P is (P+1) * 8000 + 1,
    // so the next block to reach it is at (P+1) * 8000 + 8, which is exactly P+1 percent.
    TypeParam cipher;
    QByteArray bytes(799988, 'x');
    std::vector<qint32> expected;
    for (int p = 0; p <= 100; ++p)
        expected.push_back(p);
    EXPECT_EQ(progressOf(cipher, bytes, true), expected);
    // Deciphers the message produced above in place, which is why bytes match the original
    // afterwards.
    EXPECT_EQ(progressOf(cipher, bytes, false), expected);
    EXPECT_EQ(bytes, QByteArray(799988, 'x'));
}

// 0x7FFFFFFF - 12 data bytes plus the header round up to 0x80000000, one past the largest qint32
// descriptor; EncryptByte must throw and leave the array as it was.
TYPED_TEST(MessageCipherTest, TooLongForTheSizeDescriptorThrows) {
    // The array's pages are never touched, so this costs no real memory.
    TypeParam cipher;
    QByteArray huge;
    try {
        // Reserving the size may itself fail, and then the test is skipped instead of failing.
        huge.resize(qsizetype(0x7FFFFFFF) - 12);
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "this machine will not reserve 2 GiB of address space";
    }
    EXPECT_THROW(cipher.EncryptByte(huge, QStringLiteral("k")), std::length_error);
    EXPECT_EQ(huge.size(), qsizetype(0x7FFFFFFF) - 12);
}

struct KnownMessage {
    const char* cipher; // "Gost" or "Blowfish"
    const char* key;
    const char* text;
    const char* hex;
};

// Made with tests/crypto/reference_cipher.py, a separate implementation, with the fixed
// header words 305419896 and 2147483647 (--header 305419896,2147483647).
const KnownMessage kKnown[] = {
    {"Gost", "7", "segredo", "79CE5932A809D45A179A818B3B752016834354A4FB9C444B"},
    {"Gost", "7", "", "79CE5932A809D45AA0FE740E907FCFC3"},
    {"Gost", "abc", "ação é ç €", "79E8204203E7F78577F897DC5A292579B5408462A98A0A51"},
    {"Gost", "0123456789abcdefghijklmnopqrstuvwxyz0123", "Vantiro 0001 password, longer than one block",
     "E330B09F624C42AB65D9C528C635E08725A33FB67F417EA4CFC8FB2FB42AC3DEB19B314BF39C49FD008D83AAA85CD533369356C9F5C463B"
     "D"},
    {"Blowfish", "7", "segredo", "A2EAF17616B500B9917CE1F74861C0DF2597695B97125618"},
    {"Blowfish", "7", "", "A2EAF17616B500B99F028D9EF6B64182"},
    {"Blowfish", "abc", "ação é ç €", "69660F8AA87A859849FAD37B6B1D6CCD858A02521BC8796E"},
    {"Blowfish", "0123456789abcdefghijklmnopqrstuvwxyz0123", "Vantiro 0001 password, longer than one block",
     "BB2D5CBD344726B3206E996545E722FB6F6F3357CD1707F2DF81EA10DC158E124639A1E567D852145154257DE71D2CC0E496D4EE7123CA9"
     "9"},
};

TYPED_TEST(MessageCipherTest, DeciphersMessagesOfTheSeparateImplementation) {
    for (const KnownMessage& m : kKnown) {
        // Each typed instance runs only the rows for its own cipher.
        if (std::string_view(m.cipher) != Traits<TypeParam>::name)
            continue;
        SCOPED_TRACE(m.hex);
        TypeParam cipher;
        cipher.Key(QString::fromUtf8(m.key)); // the same key again below must not be mixed in twice
        EXPECT_EQ(cipher.DecryptString(QString::fromLatin1(m.hex), QString::fromUtf8(m.key), true),
                  QString::fromUtf8(m.text));
        EXPECT_EQ(cipher.LastError().number, 0);
    }
}

// "abcabc…ab" is "abc" repeated to exactly 32 characters, the GOST key length.
TEST(GostMessages, ShortKeyActsAsItsRepetitionTo32Bytes) {
    clsCrypGost cipher;
    const QString hex = cipher.EncryptString(QStringLiteral("texto"), QStringLiteral("abc"), true);
    clsCrypGost other;
    EXPECT_EQ(other.DecryptString(hex, QStringLiteral("abcabcabcabcabcabcabcabcabcabcab"), true),
              QStringLiteral("texto"));
}

// Each test gets its own temporary directory. read returns a marker when a file cannot be opened,
// so a missing file never compares equal to empty data.
class CipherFiles : public testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    // An ASSERT failure here returns only from write, not from the calling test.
    void write(const QString& name, const QByteArray& data) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray read(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir_;
};

TEST_F(CipherFiles, EncipherAndDecipherFiles) {
    // The length is given explicitly because the data holds a zero byte; it also contains CR LF
    // and bytes above 0x7F.
    const QByteArray data("linha 1\r\nlinha 2 \xE7\x00\xFF", 20);
    write("plain", data);
    clsCrypGost gost;
    ASSERT_TRUE(gost.EncryptFile(path("plain"), path("enc"), false, QStringLiteral("k")));
    EXPECT_EQ(read("enc").size(), messageLength(data.size()));
    clsCrypGost other;
    ASSERT_TRUE(other.DecryptFile(path("enc"), path("dec"), false, QStringLiteral("k")));
    EXPECT_EQ(read("dec"), data);
    // The same file as input and output.
    clsCrypBlowfish bf;
    // Input and output are the same file with overwrite allowed. DecryptFile without a key uses
    // the key left in force by EncryptFile.
    ASSERT_TRUE(bf.EncryptFile(path("plain"), path("plain"), true, QStringLiteral("k")));
    ASSERT_TRUE(bf.DecryptFile(path("plain"), path("plain"), true));
    EXPECT_EQ(read("plain"), data);
}

// Each of these fails: a missing input, an existing output without overwrite, an output in a
// missing directory, and a directory as input.
TEST_F(CipherFiles, FailuresAnswerFalseAndLeaveTheOutputAlone) {
    write("plain", "dados");
    write("existing", "keep me");
    clsCrypBlowfish bf;
    EXPECT_FALSE(bf.EncryptFile(path("missing"), path("out"), true, QStringLiteral("k")));
    EXPECT_FALSE(QFile::exists(path("out")));
    EXPECT_FALSE(bf.EncryptFile(path("plain"), path("existing"), false, QStringLiteral("k")));
    EXPECT_FALSE(bf.DecryptFile(path("plain"), path("existing"), false, QStringLiteral("k")));
    EXPECT_EQ(read("existing"), QByteArray("keep me"));
    EXPECT_FALSE(bf.EncryptFile(path("plain"), path("no-such-dir/out"), true, QStringLiteral("k")));
    EXPECT_FALSE(bf.EncryptFile(dir_.path(), path("out"), true, QStringLiteral("k")));
    // With overwrite allowed, "keep me" is replaced: 5 data bytes plus the header make 24.
    EXPECT_TRUE(bf.EncryptFile(path("plain"), path("existing"), true, QStringLiteral("k")));
    EXPECT_EQ(read("existing").size(), 24);
}

} // namespace
