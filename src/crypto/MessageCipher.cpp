/*
 * Wraps a subclass's 64-bit block cipher in a message format. EncryptByte puts two random words
 * and the length in front of the data, pads it with zeros to whole 8-byte blocks and enciphers it
 * in place. DecryptByte deciphers, checks the length word and strips the header and padding. The
 * string and file members only convert to and from bytes and call these two. runBlocks makes
 * chained block calls in runs sized by a ProgressSchedule, so the Progress event fires between
 * runs, and one ChainWords value carries the chaining across every run of a message.
 */
#include "MessageCipher.h"
#include "HexText.h"
#include "platform/core/Codepage.h"
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QtEndian>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace crypto {

namespace {

// Two random 32-bit words, then the signed 32-bit length, little-endian at offsets 0, 4 and 8.
constexpr qsizetype kHeaderSize = 12;
constexpr qsizetype kBlockSize = 8;

// Each header word lies in 0 to 2147483647, as the original's generator gave them.
quint32 headerWord() { return QRandomGenerator::global()->bounded(quint32(0x80000000u)); }

} // namespace

MessageCipher::MessageCipher(QString name) : name_(std::move(name)) {}

// Compared with the last text given, so a repeated key skips applyKey; the subclass receives the
// key as Windows-1252 bytes.
void MessageCipher::Key(const QString& New_Value) {
    if (New_Value == key_)
        return;
    key_ = New_Value;
    applyKey(codepage::toWindows1252(New_Value));
}

void MessageCipher::fail(qint32 number, const QString& description) { lastError_ = {number, description}; }

qsizetype MessageCipher::runBlocks(uchar* data, qsizetype total, ProgressSchedule& schedule, Direction direction) {
    ChainWords chain;
    // Only whole blocks are run: for 21 bytes whole is 16, and the 5 trailing bytes stay
    // untouched, which DecryptByte then reports.
    const qsizetype whole = total / kBlockSize * kBlockSize;
    qsizetype offset = 0;
    while (offset < whole) {
        // Run up to and including the next block after which the event is due.
        const qsizetype last =
            std::min<qsizetype>(std::max<qsizetype>(schedule.nextDueBlock(), offset), whole - kBlockSize);
        // last never falls before offset, so each pass runs at least one block; with offset 0 and
        // the next due block at 40, blocks is 6.
        const qsizetype blocks = (last - offset) / kBlockSize + 1;
        if (direction == Direction::Encrypt)
            encryptBlocks(data + offset, blocks, chain);
        else
            decryptBlocks(data + offset, blocks, chain);
        // The schedule gets the offset of the last block run, decides whether the event is due and
        // moves its threshold.
        schedule.blockDone(last);
        offset = last + kBlockSize;
    }
    return whole;
}

void MessageCipher::EncryptByte(QByteArray& byteArray, const QString& Key) {
    if (!Key.isEmpty())
        this->Key(Key);
    lastError_ = {};
    const qsizetype n = byteArray.size();
    // The size descriptor and the message length are both signed 32-bit values.
    if (n > std::numeric_limits<qint32>::max() - kHeaderSize - (kBlockSize - 1))
        throw std::length_error("data too long for the cipher's size descriptor");
    // Rounds header plus data up to a multiple of 8: n = 5 gives (5+12+7)/8*8 = 24, so 7 zero
    // bytes of padding; n = 0 gives 16.
    const qsizetype total = (n + kHeaderSize + kBlockSize - 1) / kBlockSize * kBlockSize;

    // Exactly the message's length: growing by resize alone may double the capacity.
    byteArray.reserve(total);
    byteArray.resize(total);
    uchar* data = reinterpret_cast<uchar*>(byteArray.data());
    // memmove because source and destination overlap: the data moves up 12 bytes to make room for
    // the header.
    std::memmove(data + kHeaderSize, data, static_cast<size_t>(n));
    std::memset(data + kHeaderSize + n, 0, static_cast<size_t>(total - kHeaderSize - n));
    qToLittleEndian<quint32>(headerWord(), data);
    qToLittleEndian<quint32>(headerWord(), data + 4);
    // The unpadded length, which DecryptByte uses to cut the padding off.
    qToLittleEndian<qint32>(static_cast<qint32>(n), data + 8);

    ProgressSchedule schedule(total, raiseProgress_);
    runBlocks(data, total, schedule, Direction::Encrypt);
    schedule.finish();
}

void MessageCipher::DecryptByte(QByteArray& byteArray, const QString& Key) {
    if (!Key.isEmpty())
        this->Key(Key);
    lastError_ = {};
    const qsizetype total = byteArray.size();
    uchar* data = reinterpret_cast<uchar*>(byteArray.data());
    ProgressSchedule schedule(total, raiseProgress_);
    // An input whose size is not a multiple of 8 is still deciphered up to its last whole block
    // before the error is recorded.
    if (runBlocks(data, total, schedule, Direction::Decrypt) != total) {
        fail(kErrIncompleteBlock, QStringLiteral("Incomplete last block in %1 decryption").arg(name_));
        return;
    }
    // An input shorter than a header gets n = -1, which forces the size error below.
    const qint64 n = total >= kHeaderSize ? qFromLittleEndian<qint32>(data + 8) : -1;
    // rest is header plus padding and must lie in 12..19: for total 24 and n 5, rest is 19 and
    // passes; n 4 gives 20 and fails.
    const qint64 rest = total - n;
    // A negative size would pass the range test for short messages; it is never valid.
    if (n < 0 || rest < kHeaderSize || rest > kHeaderSize + kBlockSize - 1) {
        fail(kErrSizeDescriptor, QStringLiteral("Incorrect size descriptor in %1 decryption").arg(name_));
        return;
    }
    // Moves the data down over the header; resize then drops the header's 12 bytes and the padding
    // from the end.
    std::memmove(data, data + kHeaderSize, static_cast<size_t>(n));
    byteArray.resize(n);
    // Progress(100) is raised only here, after both checks have passed.
    schedule.finish();
}

QString MessageCipher::EncryptString(const QString& Text, const QString& Key, bool OutputInHex) {
    QByteArray bytes = codepage::toWindows1252(Text);
    EncryptByte(bytes, Key);
    // Without hex, the ciphertext bytes map back to characters one for one through Windows-1252.
    return OutputInHex ? toHexText(bytes) : codepage::fromWindows1252(bytes);
}

QString MessageCipher::DecryptString(QString& Text, const QString& Key, bool IsTextInHex) {
    if (Text.isEmpty())
        return {};
    QByteArray bytes;
    if (IsTextInHex) {
        bytes = fromHexText(Text);
        // The caller's Text becomes the ciphertext bytes as characters before deciphering.
        Text = codepage::fromWindows1252(bytes);
    } else {
        bytes = codepage::toWindows1252(Text);
    }
    DecryptByte(bytes, Key);
    return codepage::fromWindows1252(bytes);
}

QString MessageCipher::DecryptString(const QString& Text, const QString& Key, bool IsTextInHex) {
    // Decrypts a copy, so the caller's text is never replaced.
    QString copy = Text;
    return DecryptString(copy, Key, IsTextInHex);
}

bool MessageCipher::EncryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QString& Key) {
    return transformFile(InFile, OutFile, Overwrite, Key, Direction::Encrypt);
}

bool MessageCipher::DecryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QString& Key) {
    return transformFile(InFile, OutFile, Overwrite, Key, Direction::Decrypt);
}

bool MessageCipher::transformFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QString& Key,
                                  Direction direction) {
    const QFileInfo in(InFile);
    if (!in.isFile())
        return false;
    // Tested before reading, so an existing OutFile without Overwrite costs no work.
    if (QFileInfo::exists(OutFile) && !Overwrite)
        return false;
    QFile input(InFile);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = input.readAll();
    if (input.error() != QFileDevice::NoError)
        return false;
    input.close();
    try {
        if (direction == Direction::Encrypt)
            EncryptByte(bytes, Key);
        else
            DecryptByte(bytes, Key);
    } catch (const std::exception&) {
        return false;
    }
    // Written beside OutFile and renamed over it, so a failed write leaves no half file.
    QSaveFile output(OutFile);
    if (!output.open(QIODevice::WriteOnly))
        return false;
    if (output.write(bytes) != bytes.size())
        return false;
    return output.commit();
}

} // namespace crypto
