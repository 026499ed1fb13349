/*
 * Parses and writes connection strings as an ordered list of key/value pairs. Lookups, updates and
 * removals compare canonical keys, so aliases such as Server and Data Source name the same entry.
 * The key spelling written first is the one kept for output.
 */
#include "ConnectionString.h"
#include "Error.h"

namespace ado {

namespace {

// Keys that name the same setting.
QString canonicalKey(const QString& key) {
    // Keys are trimmed and lower-cased, so " SERVER " and "Data Source" both become "data source".
    const QString k = key.trimmed().toLower();
    if (k == "server" || k == "address" || k == "addr" || k == "network address")
        return "data source";
    if (k == "database")
        return "initial catalog";
    if (k == "uid" || k == "user")
        return "user id";
    if (k == "pwd")
        return "password";
    if (k == "trusted_connection")
        return "integrated security";
    return k;
}

} // namespace

ConnectionString ConnectionString::parse(const QString& text) {
    ConnectionString cs;
    int i = 0;
    const int n = text.size();
    while (i < n) {
        // Separators and spaces between pairs are skipped, so ";;a=1;" parses as one pair.
        while (i < n && (text[i] == ';' || text[i].isSpace()))
            ++i;
        if (i >= n)
            break;
        const int eq = text.indexOf('=', i);
        // A segment without '=' throws InvalidArgument, quoting the rest of the text.
        if (eq < 0)
            throw Exception(errc::InvalidArgument, "Invalid connection string attribute near \"" + text.mid(i) + "\"");
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && text[i] == ' ')
            ++i;
        QString value;
        // A quoted value runs to its matching quote, and a doubled quote stands for one, so "a""b"
        // gives a"b. Text after the closing quote up to the next ';' is dropped.
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
            const QChar q = text[i++];
            bool closed = false;
            while (i < n) {
                if (text[i] == q) {
                    if (i + 1 < n && text[i + 1] == q) {
                        value += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text[i++];
            }
            if (!closed)
                throw Exception(errc::InvalidArgument, "Unterminated quoted value for \"" + key + "\"");
            while (i < n && text[i] != ';')
                ++i;
        } else {
            const int semi = text.indexOf(';', i);
            // An unquoted value ends at the next ';' or at the end of the text, and is trimmed.
            value = text.mid(i, (semi < 0 ? n : semi) - i).trimmed();
            i = semi < 0 ? n : semi;
        }
        // A repeated key or alias overwrites the earlier value in its original position, so the
        // last value wins.
        cs.set(key, value);
    }
    return cs;
}

QString ConnectionString::quoteValue(const QString& value) {
    // Quotes are added only for values containing ;, =, a quote, or leading or trailing space.
    // Inner double quotes are doubled, so a;b becomes "a;b", which parse reads back unchanged.
    const bool needsQuotes = value.contains(';') || value.contains('=') || value.contains('"') ||
                             value.contains('\'') || value != value.trimmed();
    if (!needsQuotes)
        return value;
    QString q = value;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// Returns empty text both for an absent key and for an empty value.
QString ConnectionString::value(const QString& key) const {
    const QString k = canonicalKey(key);
    for (const auto& [name, v] : items_)
        if (canonicalKey(name) == k)
            return v;
    return {};
}

bool ConnectionString::contains(const QString& key) const {
    const QString k = canonicalKey(key);
    for (const auto& item : items_)
        if (canonicalKey(item.first) == k)
            return true;
    return false;
}

void ConnectionString::set(const QString& key, const QString& value) {
    const QString k = canonicalKey(key);
    for (auto& item : items_)
        if (canonicalKey(item.first) == k) {
            item.second = value;
            return;
        }
    // A new key is stored trimmed, in the caller's spelling.
    items_.emplace_back(key.trimmed(), value);
}

void ConnectionString::remove(const QString& key) {
    const QString k = canonicalKey(key);
    // Removes every entry whose key matches through canonicalKey.
    std::erase_if(items_, [&](const auto& item) { return canonicalKey(item.first) == k; });
}

QString ConnectionString::toString() const {
    QString out;
    for (const auto& [name, v] : items_) {
        if (!out.isEmpty())
            out += ';';
        out += name + '=' + quoteValue(v);
    }
    return out;
}

} // namespace ado
