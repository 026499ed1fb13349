/*
 * Enciphers and deciphers stored passwords with a fresh GOST cipher for each call, keyed from a
 * setting and carried as hexadecimal text.
 */
#include "StoredPassword.h"
#include "crypto/clsCrypGost.h"
#include "platform/core/Settings.h"
#include "platform/core/Text.h"

namespace {

QString storedPasswordKey() {
    return settings::valueOrDefault(QStringLiteral("StoredPasswords/Key"), QStringLiteral("7")).toString();
}

} // namespace

QString EncryptStoredPassword(const QString& text) {
    if (textutil::isBlank(text))
        return {};
    clsCrypGost gost;
    return gost.EncryptString(text, storedPasswordKey(), true);
}

QString DecryptStoredPassword(const QString& text, crypto::CipherError* error) {
    // Cleared first, so a blank text reports no error rather than leaving the caller's earlier
    // value.
    if (error)
        *error = {};
    if (textutil::isBlank(text))
        return {};
    clsCrypGost gost;
    QString clear = gost.DecryptString(text, storedPasswordKey(), true);
    if (error)
        *error = gost.LastError();
    return clear;
}
