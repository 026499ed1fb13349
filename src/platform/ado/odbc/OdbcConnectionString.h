#pragma once
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace ado::odbc {

using Attribute = std::pair<QString, QString>;

// Whether a value reaches the driver unchanged inside braces. FreeTDS ends a
// braced value only at "};" and keeps "}}" as it is; unixODBC, which reads the
// string first, ends it at a '}' that is not doubled and reads what follows as
// attributes of its own (a DRIVER among them). A '}' is therefore fine unless
// "};" follows it or an '=' comes after a single one.
bool passesInBraces(const QString& value);

// "KEY={value};" with the value in braces; a value that does not pass is
// refused (ado::Exception) rather than escaped.
QString braceQuote(const QString& key, const QString& value);

// SERVER (and PORT) from a server name as SQL Server tools write it:
// "host", "host,port", "host\instance", with "tcp:" and "(local)" understood.
// Raises on an empty name or a port that is not a number from 1 to 65535.
std::vector<Attribute> serverAttributes(const QString& serverName);

// "Key=Value;Key={Value};..." from the Odbc/Attributes setting.
std::vector<Attribute> parseAttributes(const QString& text);

// The Odbc/Driver setting as unixODBC should see it: a path stays a path, a
// registered name stays a name, and "FreeTDS" that is not registered becomes the
// first of fallbackLibraries that exists. Raises when none of these applies.
QString resolveDriver(const QString& configured, const QStringList& registered, const QStringList& fallbackLibraries);

// Builds the string for SQLDriverConnect, every value in braces, ending in ';'.
class ConnectionStringBuilder {
public:
    void add(const QString& key, const QString& value);
    void add(const std::vector<Attribute>& attributes);
    QString text() const { return text_; }

private:
    QString text_;
};

} // namespace ado::odbc
