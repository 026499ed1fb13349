// accrypt against tests/crypto/reference_cipher.py, a separate implementation of the two
// ciphers, both ways, and its exit codes.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Result of one child process; exitCode stays -1 when the program did not start, timed out or did
// not exit normally.
struct Outcome {
    int exitCode = -1;
    QString out; // standard output without its final line break
    QString err;
};

// Writes input and closes standard input so a program reading it sees the end. It allows 10 s to
// start and 60 s to finish, and kills the process on timeout.
Outcome runProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    Outcome o;
    if (!process.waitForStarted(10000))
        return o;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return o;
    }
    // A crash gives -1, so it is never mistaken for a real exit code.
    o.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QByteArray out = process.readAllStandardOutput();
    // Only one final newline is removed, so output compares equal to the plain text.
    if (out.endsWith('\n'))
        out.chop(1);
    o.out = QString::fromUtf8(out);
    o.err = QString::fromUtf8(process.readAllStandardError());
    return o;
}

Outcome accrypt(const QStringList& arguments, const QByteArray& input = {}) {
    // The program's path comes from the ACCRYPT_PATH macro.
    return runProgram(QStringLiteral(ACCRYPT_PATH), arguments, input);
}

// Runs the reference script from CRYPTO_TEST_DIR. If python3 is missing, that is reported as a
// failure, and the empty program name fails to start, giving exit code -1.
Outcome reference(const QStringList& arguments) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    EXPECT_FALSE(python.isEmpty()) << "python3 is needed for the reference implementation";
    return runProgram(python, QStringList{QStringLiteral(CRYPTO_TEST_DIR "/reference_cipher.py")} + arguments);
}

struct CrossCase {
    const char* cipher;
    const char* key;
    const char* text;
};

// Each cipher is tried with a one-character key, an empty key and a long key with non-ASCII
// characters. The texts include non-ASCII, empty and 40-character ones.
const CrossCase kCross[] = {
    {"gost", "7", "segredo"},
    {"gost", "", "sem chave"},
    {"gost", "chave de quarenta caracteres, com ç e €!", "Ação, pão, café: 5 €"},
    {"gost", "k", ""},
    {"blowfish", "7", "segredo"},
    {"blowfish", "", "sem chave"},
    {"blowfish", "uma chave bem mais longa do que setenta e dois bytes, para ver que o resto não conta",
     "Ação, pão, café: 5 €"},
    {"blowfish", "k", "0123456789012345678901234567890123456789"},
};

class AccryptCross : public testing::TestWithParam<CrossCase> {};

TEST_P(AccryptCross, ReferenceDeciphersWhatAccryptEnciphers) {
    const CrossCase c = GetParam();
    const QString key = QString::fromUtf8(c.key);
    // With --hex, accrypt's ciphertext is printable and can be passed to the reference as an
    // argument.
    const Outcome enc = accrypt({"--cipher", c.cipher, "--key", key, "--hex", "encrypt", QString::fromUtf8(c.text)});
    ASSERT_EQ(enc.exitCode, 0) << enc.err.toStdString();
    const Outcome dec = reference({"--cipher", c.cipher, "--key", key, "decrypt", enc.out});
    ASSERT_EQ(dec.exitCode, 0) << dec.err.toStdString();
    EXPECT_EQ(dec.out, QString::fromUtf8(c.text));
}

// The reverse direction: the reference's ciphertext, given to accrypt with --hex, must decrypt to
// the same text.
TEST_P(AccryptCross, AccryptDeciphersWhatTheReferenceEnciphers) {
    const CrossCase c = GetParam();
    const QString key = QString::fromUtf8(c.key);
    const Outcome enc = reference({"--cipher", c.cipher, "--key", key, "encrypt", QString::fromUtf8(c.text)});
    ASSERT_EQ(enc.exitCode, 0) << enc.err.toStdString();
    const Outcome dec = accrypt({"--cipher", c.cipher, "--key", key, "--hex", "decrypt", enc.out});
    ASSERT_EQ(dec.exitCode, 0) << dec.err.toStdString();
    EXPECT_EQ(dec.out, QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(BothWays, AccryptCross, testing::ValuesIn(kCross));

// Without --hex the ciphertext of "texto simples" is 32 characters. Feeding it back through
// standard input as "-", with a trailing newline, recovers the text. This is repeated five times
// for each cipher.
TEST(Accrypt, PlainCiphertextRoundTripsThroughStandardInput) {
    for (const char* cipher : {"gost", "blowfish"}) {
        for (int i = 0; i < 5; ++i) {
            const Outcome enc = accrypt({"--cipher", cipher, "--key", "k", "encrypt", "texto simples"});
            ASSERT_EQ(enc.exitCode, 0);
            EXPECT_EQ(enc.out.size(), 32);
            const Outcome dec = accrypt({"--cipher", cipher, "--key", "k", "decrypt", "-"}, enc.out.toUtf8() + '\n');
            EXPECT_EQ(dec.exitCode, 0) << dec.err.toStdString();
            EXPECT_EQ(dec.out, QStringLiteral("texto simples"));
        }
    }
}

// Decrypting under another key exits with 1, prints nothing, and gives the cipher's
// size-descriptor message on standard error.
TEST(Accrypt, WrongKeyFailsWithTheCiphersMessage) {
    const Outcome enc = accrypt({"--cipher", "gost", "--key", "certa", "--hex", "encrypt", "segredo"});
    ASSERT_EQ(enc.exitCode, 0);
    const Outcome dec = accrypt({"--cipher", "gost", "--key", "errada", "--hex", "decrypt", enc.out});
    EXPECT_EQ(dec.exitCode, 1);
    EXPECT_TRUE(dec.out.isEmpty());
    EXPECT_TRUE(dec.err.contains(QStringLiteral("Incorrect size descriptor in Gost decryption")))
        << dec.err.toStdString();
}

// Arguments accrypt must refuse, with a fragment of its explanation.
struct Refusal {
    QStringList arguments;
    const char* message; // part of what is said on standard error
};

class AccryptRefuses : public testing::TestWithParam<Refusal> {};

// Every refusal exits with 2 and writes nothing to standard output, while cipher and file failures
// exit with 1.
TEST_P(AccryptRefuses, WithExitCodeTwo) {
    const Outcome o = accrypt(GetParam().arguments);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_TRUE(o.err.contains(QString::fromUtf8(GetParam().message))) << o.err.toStdString();
}

// Cases cover characters with no Windows-1252 byte in the text or key, and non-hexadecimal or
// odd-length input. They also cover a missing or unknown cipher or command, conflicting key
// sources, stored-password combined with --cipher, and an option without its value.
INSTANTIATE_TEST_SUITE_P(
    BadInput, AccryptRefuses,
    testing::Values(
        Refusal{{"--cipher", "gost", "--hex", "encrypt", QStringLiteral("ma\u0101")}, "U+0101 at position 3"},
        Refusal{{"--cipher", "blowfish", "encrypt", QStringLiteral("\u2192")}, "no Windows-1252 byte"},
        Refusal{{"--cipher", "gost", "--key", QStringLiteral("\u03C0"), "encrypt", "x"}, "the key"},
        Refusal{{"stored-password", "encrypt", QStringLiteral("\u4E2D")}, "U+4E2D"},
        Refusal{{"--cipher", "gost", "--hex", "decrypt", "12G4"}, "not hexadecimal"},
        // "segredo" under key "7" with one more digit: a half byte is no ciphertext
        Refusal{
            {"--cipher", "gost", "--key", "7", "--hex", "decrypt", "793547FF40EFD62F8908C6C054CA81D476CE29F249D71A62C"},
            "odd number of hexadecimal digits"},
        Refusal{{"--cipher", "blowfish", "--key", "7", "--hex", "decrypt", "ABC"}, "odd number of hexadecimal digits"},
        Refusal{{"stored-password", "decrypt", "793547FF40EFD62F8908C6C054CA81D476CE29F249D71A62C"},
                "odd number of hexadecimal digits"},
        Refusal{{"encrypt", "x"}, "--cipher"}, Refusal{{"--cipher", "des", "encrypt", "x"}, "unknown cipher"},
        Refusal{{"--cipher", "gost", "scramble", "x"}, "unknown command"},
        Refusal{{"--cipher", "gost", "encrypt"}, "exactly one TEXT"},
        Refusal{{"--cipher", "gost", "--in", "a", "encrypt"}, "--in and --out"},
        Refusal{{"--cipher", "gost", "--key", "a", "--key-file", "b", "encrypt", "x"}, "one key"},
        Refusal{{"--cipher", "gost", "stored-password", "encrypt", "x"}, "key from the settings"},
        Refusal{{"--cipher", "gost", "--key"}, "needs a value"}));

// Files live in a temporary folder removed with the fixture; read returns "<missing>" for an
// unopenable file so a comparison fails visibly.
class AccryptFiles : public testing::Test {
protected:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    void write(const char* name, const QByteArray& data) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray read(const char* name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir_;
};

TEST_F(AccryptFiles, EncipherAndDecipherFiles) {
    // The length is given explicitly so the bytes after the zero byte are kept, giving 14 bytes
    // including 0x00, 0xFF and 0x80.
    const QByteArray data("binary\x00\xFF\x80 data", 14);
    write("plain", data);
    write("key", "chave\n");
    EXPECT_EQ(accrypt({"--cipher", "blowfish", "--key-file", path("key"), "--in", path("plain"), "--out", path("enc"),
                       "encrypt"})
                  .exitCode,
              0);
    // The 14-byte input becomes a 32-byte ciphertext file.
    EXPECT_EQ(read("enc").size(), 32);
    // The key file's final line break is not part of the key.
    EXPECT_EQ(accrypt({"--cipher", "blowfish", "--key", "chave", "--in", path("enc"), "--out", path("dec"), "decrypt"})
                  .exitCode,
              0);
    // The decrypted file matches byte for byte, so the key file's "chave\n" and the literal key
    // "chave" act as the same key.
    EXPECT_EQ(read("dec"), data);
}

// An existing output file makes accrypt exit with 1, mention --overwrite and leave the file
// unchanged. With --overwrite the same run succeeds, and a missing input file also exits with 1.
TEST_F(AccryptFiles, ExistingOutputNeedsOverwrite) {
    write("plain", "dados");
    write("out", "keep");
    const Outcome o = accrypt({"--cipher", "gost", "--in", path("plain"), "--out", path("out"), "encrypt"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("--overwrite"))) << o.err.toStdString();
    EXPECT_EQ(read("out"), QByteArray("keep"));
    EXPECT_EQ(
        accrypt({"--cipher", "gost", "--in", path("plain"), "--out", path("out"), "--overwrite", "encrypt"}).exitCode,
        0);
    // Five bytes of plain text give a 24-byte ciphertext file.
    EXPECT_EQ(read("out").size(), 24);
    EXPECT_EQ(accrypt({"--cipher", "gost", "--in", path("missing"), "--out", path("x"), "encrypt"}).exitCode, 1);
}

// File-mode decryption under the wrong key fails with exit code 1 and the same size-descriptor
// message as text mode.
TEST_F(AccryptFiles, WrongKeyOnAFileFails) {
    write("plain", "dados");
    ASSERT_EQ(
        accrypt({"--cipher", "gost", "--key", "a", "--in", path("plain"), "--out", path("enc"), "encrypt"}).exitCode,
        0);
    const Outcome o = accrypt({"--cipher", "gost", "--key", "b", "--in", path("enc"), "--out", path("dec"), "decrypt"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("Incorrect size descriptor"))) << o.err.toStdString();
}

TEST_F(AccryptFiles, StoredPasswordsUseTheSettingsKey) {
    // stored-password uses gost with the StoredPasswords/Key setting. With a config file that does
    // not exist, the reference confirms the key "7" was used.
    const Outcome enc = accrypt({"--config", path("none.ini"), "stored-password", "encrypt", "senha ç"});
    ASSERT_EQ(enc.exitCode, 0);
    EXPECT_EQ(reference({"--cipher", "gost", "--key", "7", "decrypt", enc.out}).out, QStringLiteral("senha ç"));

    const Outcome made = reference({"--cipher", "gost", "--key", "7", "encrypt", "da folha"});
    EXPECT_EQ(accrypt({"--config", path("none.ini"), "stored-password", "decrypt", made.out}).out,
              QStringLiteral("da folha"));
    // Blank input decrypts to empty output.
    EXPECT_EQ(accrypt({"--config", path("none.ini"), "stored-password", "decrypt", "  "}).out, QString());

    // Once the file sets Key=outra, that key is used, and text made under "7" no longer decrypts.
    write("site.ini", "[StoredPasswords]\nKey=outra\n");
    const Outcome other = accrypt({"--config", path("site.ini"), "stored-password", "encrypt", "x"});
    EXPECT_EQ(reference({"--cipher", "gost", "--key", "outra", "decrypt", other.out}).out, QStringLiteral("x"));
    const Outcome wrong = accrypt({"--config", path("site.ini"), "stored-password", "decrypt", made.out});
    EXPECT_EQ(wrong.exitCode, 1);
}

} // namespace
