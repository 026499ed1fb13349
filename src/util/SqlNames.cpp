/*
 * Turns SQL Server identifiers and texts into the forms that statements splice in. parts scans a
 * name once and splits it at dots outside brackets. For each part it keeps the text as written and
 * its value, with the brackets removed and "]]" read as "]". It yields nullopt for an unclosed
 * bracket or for text after a closing one. quoted and lastPart both build on parts, and quoted
 * brackets the whole name when the split is unusable; bracketed and text only double the closing
 * bracket or the apostrophe.
 */
#include "SqlNames.h"
#include <QRegularExpression>
#include <QStringList>

namespace sqlnames {
namespace {

bool isPlainName(const QString& name) {
    // Static, so the pattern is built once: the first character is a letter, _, @ or #, and later
    // ones may also be digits or $.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_@#][A-Za-z0-9_@#$]*$"));
    return plain.match(name).hasMatch();
}

} // namespace

std::optional<std::vector<NamePart>> parts(const QString& name) {
    std::vector<NamePart> result(1);
    for (qsizetype i = 0; i < name.size(); ++i) {
        NamePart& part = result.back();
        const QChar c = name[i];
        if (c == u'.') {
            result.emplace_back();
        } else if (c == u'[' && part.written.isEmpty()) {
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= name.size())
                    return std::nullopt;
                if (name[j] == u']') {
                    // Inside brackets, "]]" adds one "]" to the value and scanning goes on.
                    if (j + 1 < name.size() && name[j + 1] == u']') {
                        part.value += u']';
                        ++j;
                        continue;
                    }
                    break;
                }
                part.value += name[j];
            }
            part.written = name.mid(i, j - i + 1);
            part.bracketed = true;
            i = j;
            // After a closing bracket only a dot or the end may follow, so "[a]b" gives nullopt.
            if (i + 1 < name.size() && name[i + 1] != u'.')
                return std::nullopt;
        } else {
            part.written += c;
            part.value += c;
        }
    }
    return result;
}

QString bracketed(const QString& value) {
    QString quotedValue = value;
    quotedValue.replace(u']', QStringLiteral("]]"));
    return u'[' + quotedValue + u']';
}

QString quoted(const QString& name) {
    const auto split = parts(name);
    // a name that does not split cleanly, or has an empty first or last part, is one name
    if (!split || split->size() > 4 || split->front().written.isEmpty() || split->back().written.isEmpty())
        return bracketed(name);
    QStringList written;
    for (const NamePart& p : *split) {
        // Empty middle parts stay empty, so "db..T" comes back as "db..T".
        if (p.bracketed || p.written.isEmpty() || isPlainName(p.written))
            written << p.written;
        else
            written << bracketed(p.value);
    }
    return written.join(u'.');
}

QString lastPart(const QString& name) {
    const auto split = parts(name);
    return split && !split->back().written.isEmpty() ? split->back().value : name;
}

QString text(const QString& value) {
    QString doubled = value;
    doubled.replace('\'', "''");
    return doubled;
}

} // namespace sqlnames
