#pragma once
// Keeps passwords out of what a person sees: a server's error text may quote the
// statement that failed ("Unclosed quotation mark after the character string '...'").
#include <QString>
#include <QStringList>

namespace sqlsecret {

inline const QString kMask = QStringLiteral("****");

// text with every secret masked, as given and as written in a statement (apostrophes
// doubled), whatever its case. Empty secrets are ignored.
inline QString withoutSecrets(QString text, const QStringList& secrets) {
    for (const QString& secret : secrets) {
        if (secret.isEmpty())
            continue;
        QString doubled = secret;
        doubled.replace(u'\'', QStringLiteral("''"));
        text.replace(doubled, kMask, Qt::CaseInsensitive);
        text.replace(secret, kMask, Qt::CaseInsensitive);
    }
    return text;
}

} // namespace sqlsecret
