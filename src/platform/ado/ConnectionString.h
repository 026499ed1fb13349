#pragma once
#include <QString>
#include <utility>
#include <vector>

namespace ado {

// An OLE DB style "Key=Value;..." string. Values holding ';', '=' or quotes
// are written in double quotes with inner quotes doubled, so a value from
// outside cannot add a key of its own.
class ConnectionString {
public:
    static ConnectionString parse(const QString& text); // raises ado::Exception on an unterminated quote
    static QString quoteValue(const QString& value);

    QString value(const QString& key) const; // case-insensitive; the aliases below count as one key
    bool contains(const QString& key) const;
    void set(const QString& key, const QString& value);
    void remove(const QString& key);
    QString toString() const;

private:
    std::vector<std::pair<QString, QString>> items_;
};

} // namespace ado
