/*
 * Hashes passwords with PBKDF2-HMAC-SHA256 and checks them against the stored form
 * "pbkdf2-sha256$ITERATIONS$SALT$KEY", with salt and key in Base64. hashPassword uses 4096
 * iterations, a 16-byte random salt and a 32-byte key. verifyPassword reads the iteration count
 * back from the stored text, so other counts also verify.
 */
#include "PasswordHash.h"
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace sim {

namespace {
constexpr int kIterations = 4096;
constexpr int kKeyLength = 32;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyLength);
}
} // namespace

QString hashPassword(const QString& password) {
    if (password.isEmpty())
        return {};
    QByteArray salt(16, Qt::Uninitialized);
    // The 16 salt bytes are filled as four 32-bit words.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derive(password, salt, kIterations).toBase64()));
}

bool verifyPassword(const QString& password, const QString& stored) {
    // An empty stored hash matches only an empty password, matching hashPassword's empty result
    // for one.
    if (stored.isEmpty())
        return password.isEmpty();
    const QStringList parts = stored.split('$');
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations <= 0)
        return false;
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = derive(password, QByteArray::fromBase64(parts[2].toLatin1()), iterations);
    // The lengths must agree before the byte loop, which indexes both arrays.
    if (expected.size() != actual.size())
        return false;
    unsigned char diff = 0; // no early exit: the time does not tell how much matched
    for (qsizetype i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ actual[i]);
    return diff == 0;
}

} // namespace sim
