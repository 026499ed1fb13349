#pragma once
// The members that clsCrypGost and clsCrypBlowfish share: the message layout (random
// 8-byte header, 32-bit size descriptor, data, zero padding to a multiple of 8), block
// chaining, text, hexadecimal and file forms, the Key property and the Progress event.
// A subclass supplies the 64-bit block cipher.
#include "Progress.h"
#include <QByteArray>
#include <QObject>
#include <QString>

namespace crypto {

// Chaining words carried from one block to the next.
struct ChainWords {
    quint32 c1 = 0;
    quint32 c2 = 0;
};

// The failure an operation met and kept to itself (number 0 when it succeeded).
struct CipherError {
    qint32 number = 0;
    QString description;
};

// Numbers of those failures: a size descriptor out of range (the number the stored
// format's other readers use) and a ciphertext that ends inside a block.
inline constexpr qint32 kErrSizeDescriptor = qint32(0x80040000u);
inline constexpr qint32 kErrIncompleteBlock = 9;

class MessageCipher : public QObject {
    Q_OBJECT

public:
    ~MessageCipher() override = default;

    // Text goes to bytes through Windows-1252 (a character without a byte becomes '?').
    // An empty Text still gives a full 16-byte message.
    QString EncryptString(const QString& Text, const QString& Key = {}, bool OutputInHex = false);
    // An empty Text gives "" at once. With IsTextInHex the caller's Text is replaced by
    // the characters its digits stand for.
    QString DecryptString(QString& Text, const QString& Key = {}, bool IsTextInHex = false);
    QString DecryptString(const QString& Text, const QString& Key = {}, bool IsTextInHex = false);

    // Replaces byteArray by its message. Throws std::length_error when the data is too
    // long for the signed 32-bit size descriptor; nothing else can fail.
    void EncryptByte(QByteArray& byteArray, const QString& Key = {});
    // Never fails outward: on a bad size descriptor or an incomplete last block the array
    // stays deciphered in place but not shortened, Progress(100) is not raised and
    // LastError() tells what happened.
    void DecryptByte(QByteArray& byteArray, const QString& Key = {});

    // False when InFile cannot be read, when OutFile exists and Overwrite is false, or
    // on any other failure; OutFile is replaced only by a complete result.
    bool EncryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QString& Key = {});
    bool DecryptFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QString& Key = {});

    // Write-only. The same key again changes nothing; an empty key returns the cipher
    // to the state it had before any key was set. An empty Key argument of the
    // operations above leaves the current key in force.
    void Key(const QString& New_Value);

    // What the last DecryptByte (or the operation around it) kept to itself.
    const CipherError& LastError() const { return lastError_; }

signals:
    // Raised while a byte array is processed, at most about once per percent, and with
    // 100 at the end of an operation that succeeded. Connect directly: a handler may
    // change Percent, which is the operation's own current percentage.
    void Progress(qint32& Percent);

protected:
    // `name` is the cipher's name in its error texts ("Gost", "Blowfish").
    explicit MessageCipher(QString name);

    virtual void applyKey(const QByteArray& keyBytes) = 0;
    // `blocks` 8-byte blocks from `data`, big-endian words, chained through `chain`.
    virtual void encryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) = 0;
    virtual void decryptBlocks(uchar* data, qsizetype blocks, ChainWords& chain) = 0;

private:
    enum class Direction { Encrypt, Decrypt };
    // Runs the whole 8-byte blocks of `data` with progress; returns the bytes done.
    qsizetype runBlocks(uchar* data, qsizetype total, ProgressSchedule& schedule, Direction direction);
    bool transformFile(const QString& InFile, const QString& OutFile, bool Overwrite, const QString& Key,
                       Direction direction);
    void fail(qint32 number, const QString& description);

    QString name_;
    QString key_;
    const ProgressHandler raiseProgress_ = [this](qint32& percent) { emit Progress(percent); };
    CipherError lastError_;
};

} // namespace crypto
