// accrypt: enciphers and deciphers text and files with the GOST and Blowfish message
// ciphers and reads or writes stored passwords, for installers.
#include "CommandLine.h"
#include "crypto/StoredPassword.h"
#include "crypto/clsCrypBlowfish.h"
#include "crypto/clsCrypGost.h"
#include "platform/core/Codepage.h"
#include "platform/core/Settings.h"
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace {

// Exit codes: Usage (2) for bad arguments or for input a cipher cannot take, Failed (1) when
// ciphering or file I/O fails.
enum Exit { Ok = 0, Failed = 1, Usage = 2 };

// Writes the UTF-8 bytes straight to the C stream and flushes at once, so stdout and stderr output
// appear in call order.
void print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Prefixes "accrypt: " and hands the code back unchanged, so callers can write `return
// complain(...)`.
int complain(int code, const QString& message) {
    print(stderr, QStringLiteral("accrypt: %1\n").arg(message));
    return code;
}

// The text must survive the trip to Windows-1252 unchanged.
bool fitsCodePage(const QString& text, const QString& what) {
    // A negative index means every character maps. The report is 1-based and padded to four hex
    // digits: a unit 0x141 at index 2 prints "U+0141 at position 3".
    const qsizetype at = codepage::firstUnmappable(text);
    if (at < 0)
        return true;
    const char32_t unit = text[at].unicode();
    complain(Usage, QStringLiteral("%1 has a character with no Windows-1252 byte: U+%2 at position %3")
                        .arg(what)
                        .arg(QString::number(unit, 16).toUpper().rightJustified(4, u'0'))
                        .arg(at + 1));
    return false;
}

// Empty text passes, since the loop never runs.
bool isHexText(const QString& text) {
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// Whether ciphertext written in hexadecimal can be deciphered at all; complains when not.
// An odd last digit would be read alone as a byte of its own.
bool isHexCiphertext(const QString& text) {
    if (!isHexText(text)) {
        complain(Usage, QStringLiteral("TEXT is not hexadecimal"));
        return false;
    }
    // Example: "A1B" has three digits and is refused before it reaches the cipher.
    if (text.size() % 2 != 0) {
        complain(Usage, QStringLiteral("TEXT has an odd number of hexadecimal digits: every byte takes two"));
        return false;
    }
    return true;
}

// Returns an empty string when standard input cannot be opened. Otherwise it reads up to end of
// input.
QString readStandardInput() {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    // Only the line break that ends the input: a plain ciphertext may end in '\r'.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

int runFiles(crypto::MessageCipher& cipher, const accrypt::Request& r) {
    const bool encrypt = r.operation == accrypt::Operation::Encrypt;
    const bool done = encrypt ? cipher.EncryptFile(r.inFile, r.outFile, r.overwrite, r.key)
                              : cipher.DecryptFile(r.inFile, r.outFile, r.overwrite, r.key);
    // The cipher gives only true or false, so the reason is worked out afterwards from the input
    // and output paths; any other case keeps the generic text.
    if (!done) {
        QString why = QStringLiteral("reading or writing failed");
        if (!QFileInfo(r.inFile).isFile())
            why = QStringLiteral("no input file %1").arg(r.inFile);
        else if (QFileInfo::exists(r.outFile) && !r.overwrite)
            why = QStringLiteral("%1 exists (--overwrite replaces it)").arg(r.outFile);
        return complain(Failed, QStringLiteral("%1 failed: %2").arg(encrypt ? "encrypt" : "decrypt", why));
    }
    // A true return can still carry an error; it then yields Failed, and the output file is left
    // where it is.
    if (cipher.LastError().number != 0)
        return complain(Failed, QStringLiteral("%1; %2 holds the deciphered bytes unshortened")
                                    .arg(cipher.LastError().description, r.outFile));
    return Ok;
}

int runText(crypto::MessageCipher& cipher, const accrypt::Request& r, const QString& text) {
    if (r.operation == accrypt::Operation::Encrypt) {
        print(stdout, cipher.EncryptString(text, r.key, r.hex) + u'\n');
        return Ok;
    }
    // Hex ciphertext is checked before deciphering, so malformed digits give Usage (2) rather than
    // a cipher failure (1).
    if (r.hex && !isHexCiphertext(text))
        return Usage;
    const QString clear = cipher.DecryptString(text, r.key, r.hex);
    if (cipher.LastError().number != 0)
        return complain(Failed, cipher.LastError().description);
    print(stdout, clear + u'\n');
    return Ok;
}

int runStoredPassword(const accrypt::Request& r, const QString& text) {
    if (r.operation == accrypt::Operation::Encrypt) {
        print(stdout, EncryptStoredPassword(text) + u'\n');
        return Ok;
    }
    // Only the trimmed text is checked as hexadecimal, but the untrimmed text is passed on. Stored
    // passwords ignore the key and the hex switch.
    if (!isHexCiphertext(text.trimmed()))
        return Usage;
    crypto::CipherError error;
    const QString clear = DecryptStoredPassword(text, &error);
    if (error.number != 0)
        return complain(Failed, error.description);
    print(stdout, clear + u'\n');
    return Ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    // Drops the program name, as parseArguments expects.
    arguments.removeFirst();

    QString error;
    const auto request = accrypt::parseArguments(arguments, error);
    if (!request) {
        complain(Usage, error);
        print(stderr, accrypt::usage());
        return Usage;
    }
    const accrypt::Request& r = *request;
    if (r.help) {
        print(stdout, accrypt::usage());
        return Ok;
    }
    // Applied before the key check and before any cipher call.
    if (!r.configFile.isEmpty())
        settings::setConfigFile(r.configFile);
    // The key is checked in file mode too; an empty key passes.
    if (!fitsCodePage(r.key, QStringLiteral("the key")))
        return Usage;

    const bool fileMode = !r.inFile.isEmpty();
    QString text;
    // In file mode `text` stays empty and is never checked.
    if (!fileMode) {
        text = r.text == QLatin1String("-") ? readStandardInput() : r.text;
        if (!fitsCodePage(text, QStringLiteral("TEXT")))
            return Usage;
    }
    if (r.cipher == accrypt::Cipher::StoredPassword)
        return runStoredPassword(r, text);

    std::unique_ptr<crypto::MessageCipher> cipher;
    // Anything but Gost here is Blowfish, since stored passwords returned above.
    if (r.cipher == accrypt::Cipher::Gost)
        cipher = std::make_unique<clsCrypGost>();
    else
        cipher = std::make_unique<clsCrypBlowfish>();
    return fileMode ? runFiles(*cipher, r) : runText(*cipher, r, text);
}
