/*
 * Checks the stored-password helpers: blank input gives an empty string and a cleared error, and
 * any other text round-trips through upper-case stored text whose length is a multiple of 16.
 * Stored values are also checked against clsCrypGost, with the key taken from the
 * StoredPasswords/Key setting and "7" used when that setting is empty. Each test points the
 * settings at a fresh config file in its own temporary directory, so a key written by one test
 * never reaches another.
 */
#include "crypto/StoredPassword.h"
#include "crypto/clsCrypGost.h"
#include "platform/core/Settings.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class StoredPassword : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings::setConfigFile(dir_.filePath("acconvert.ini"));
    }
    // Clears the config file path set in SetUp, so later tests don't keep using a file under the
    // directory that QTemporaryDir removes.
    void TearDown() override { settings::setConfigFile(QString()); }
    QTemporaryDir dir_;
};

TEST_F(StoredPassword, BlankGivesEmpty) {
    for (const char* blank : {"", " ", "    "}) {
        EXPECT_EQ(EncryptStoredPassword(QString::fromLatin1(blank)), QString()) << '"' << blank << '"';
        // Starts with a non-zero error, so the check below proves the call resets it rather than
        // leaving it untouched.
        crypto::CipherError error{1, "stale"};
        EXPECT_EQ(DecryptStoredPassword(QString::fromLatin1(blank), &error), QString());
        EXPECT_EQ(error.number, 0);
    }
}

TEST_F(StoredPassword, RoundTripsAnyNonBlankPassword) {
    for (const char* p : {"x", " lead and trail ", "senha€çã", "0123456789012345678901234567890123456789", "\t"}) {
        const QString password = QString::fromUtf8(p);
        const QString stored = EncryptStoredPassword(password);
        // Stored text never changes under toUpper, and its length is always a whole multiple of 16
        // characters, whatever the password length.
        EXPECT_EQ(stored, stored.toUpper());
        EXPECT_EQ(stored.size() % 16, 0);
        EXPECT_EQ(DecryptStoredPassword(stored), password) << p;
    }
}

TEST_F(StoredPassword, ReadsWhatTheCompanionProductsStore) {
    // "segredo" under key "7", made by tests/crypto/reference_cipher.py.
    EXPECT_EQ(DecryptStoredPassword(QStringLiteral("7996183E39E725C5DFABC99666A2245355722CD68C0CC1D5")),
              QStringLiteral("segredo"));
    clsCrypGost gost;
    EXPECT_EQ(gost.DecryptString(EncryptStoredPassword(QStringLiteral("abc")), QStringLiteral("7"), true),
              QStringLiteral("abc"));
}

TEST_F(StoredPassword, KeyComesFromTheSetting) {
    settings::setValue(QStringLiteral("StoredPasswords/Key"), QStringLiteral("outra"));
    const QString stored = EncryptStoredPassword(QStringLiteral("abc"));
    clsCrypGost gost;
    EXPECT_EQ(gost.DecryptString(stored, QStringLiteral("outra"), true), QStringLiteral("abc"));
    EXPECT_EQ(DecryptStoredPassword(stored), QStringLiteral("abc"));
}

TEST_F(StoredPassword, EmptyKeySettingMeansTheDefaultKey) {
    // What the companion products stored under the default key must still read back.
    const QString stored = QStringLiteral("7996183E39E725C5DFABC99666A2245355722CD68C0CC1D5");
    // An empty key setting must fall back to the key "7", so a value stored under that key still
    // decrypts.
    settings::setValue(QStringLiteral("StoredPasswords/Key"), QString());
    EXPECT_EQ(DecryptStoredPassword(stored), QStringLiteral("segredo"));
    clsCrypGost gost;
    EXPECT_EQ(gost.DecryptString(EncryptStoredPassword(QStringLiteral("abc")), QStringLiteral("7"), true),
              QStringLiteral("abc"));
}

TEST_F(StoredPassword, ValueUnderAnotherKeyComesBackUnshortened) {
    clsCrypGost gost;
    const QString stored = gost.EncryptString(QStringLiteral("segredo"), QStringLiteral("8"), true);
    crypto::CipherError error;
    const QString clear = DecryptStoredPassword(stored, &error);
    // With the wrong key the size check fails, and the function returns the whole decrypted text,
    // 24 characters, without cutting it to a stored length. The error carries the size-descriptor
    // code and its message.
    EXPECT_EQ(clear.size(), 24);
    EXPECT_EQ(error.number, crypto::kErrSizeDescriptor);
    EXPECT_EQ(error.description, QStringLiteral("Incorrect size descriptor in Gost decryption"));
}

} // namespace
