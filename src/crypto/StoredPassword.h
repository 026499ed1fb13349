#pragma once
// The passwords that the companion products and this program keep in their databases
// (NacAdminPwd, Pin, NitSQLPassword): GOST-enciphered, written as hexadecimal text, under
// the key of setting `StoredPasswords/Key` (default "7", the key both sides share).
#include "crypto/MessageCipher.h"
#include <QString>

// The hexadecimal ciphertext of text; "" for a blank text, without touching the cipher.
QString EncryptStoredPassword(const QString& text);

// The clear password; "" for a blank text. A value that does not decipher cleanly raises
// no error: what comes back is the deciphered bytes unshortened, header included, as the
// cipher leaves them. `error`, when given, receives what the cipher kept to itself.
QString DecryptStoredPassword(const QString& text, crypto::CipherError* error = nullptr);
