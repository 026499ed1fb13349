/*
 * Enciphers and deciphers stored passwords with clsCrypGost, under a key read from the setting
 * StoredPasswords/Key, with a built-in default when it is unset. Blank text, whether empty or all
 * spaces, maps to an empty result without using the cipher.
 */
#include "StoredPassword.h"
#include "crypto/clsCrypGost.h"
#include "platform/core/Settings.h"

namespace {

// Only spaces count as blanks, as the companion products trim.
bool isBlank(const QString& text) {
    for (const QChar c : text) {
        if (c != u' ')
            return false;
    }
    return true;
}

QString storedPasswordKey() {
    return settings::valueOrDefault(QStringLiteral("StoredPasswords/Key"), QStringLiteral("7")).toString();
}

} // namespace

QString EncryptStoredPassword(const QString& text) {
    if (isBlank(text))
        return {};
    clsCrypGost gost;
    return gost.EncryptString(text, storedPasswordKey(), true);
}

QString DecryptStoredPassword(const QString& text, crypto::CipherError* error) {
    // The error is cleared first, so a blank input reports no error.
    if (error)
        *error = {};
    if (isBlank(text))
        return {};
    clsCrypGost gost;
    QString clear = gost.DecryptString(text, storedPasswordKey(), true);
    if (error)
        *error = gost.LastError();
    return clear;
}
