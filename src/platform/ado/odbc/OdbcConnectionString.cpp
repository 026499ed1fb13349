/*
 * Turns settings and connection parameters into an ODBC connection string. serverAttributes and
 * parseAttributes produce key/value pairs, and resolveDriver picks the DRIVER value.
 * ConnectionStringBuilder appends each pair through braceQuote, which checks the value with
 * passesInBraces before wrapping it in braces. A value that unixODBC and FreeTDS would split
 * differently raises an ado::Exception instead of being escaped.
 */
#include "OdbcConnectionString.h"
#include "platform/ado/Error.h"
#include <QFileInfo>
#include <QRegularExpression>

namespace ado::odbc {

bool passesInBraces(const QString& value) {
    // A "};" anywhere would end the value early for FreeTDS, so it is refused before the scan.
    if (value.contains("};"))
        return false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '}')
            continue;
        // A doubled "}}" is stepped over as a pair: "a}}=b" passes because the '=' follows a pair,
        // not a single '}'.
        if (i + 1 < value.size() && value[i + 1] == '}') {
            ++i;
            continue;
        }
        // The search runs to the end of the value, not just the next character: in "x}y=z" the '='
        // at index 3 makes the value fail.
        if (value.indexOf('=', i) >= 0)
            return false;
    }
    // A single '}' with no '=' anywhere after it, as in "p}ss", passes.
    return true;
}

QString braceQuote(const QString& key, const QString& value) {
    // The value is checked before the key, so a bad value is the error reported even when the key
    // is also bad.
    if (!passesInBraces(value))
        throw Exception(errc::InvalidArgument,
                        QString("The value of %1 holds \"};\" or a '}' followed by '=', which the ODBC driver manager "
                                "and the driver would read differently; it cannot be passed safely.")
                            .arg(key));
    // Keys are never braced, so an empty key or one holding ; = { } [ or ] is refused rather than
    // quoted.
    if (key.isEmpty() || key.contains(QRegularExpression("[;={}\\[\\]]")))
        throw Exception(errc::InvalidArgument, QString("\"%1\" is not a valid connection string key.").arg(key));
    // add("UID", "sa") yields "UID={sa};".
    return key + "={" + value + "};";
}

std::vector<Attribute> serverAttributes(const QString& serverName) {
    QString name = serverName.trimmed();
    if (name.startsWith("tcp:", Qt::CaseInsensitive))
        name = name.mid(4).trimmed();
    QString port;
    // The last comma splits off the port before the instance is looked at: "srv\inst,1433" gives
    // name "srv\inst" and port "1433".
    if (const qsizetype comma = name.lastIndexOf(','); comma >= 0) {
        port = name.mid(comma + 1).trimmed();
        name = name.left(comma).trimmed();
        bool ok = false;
        const int n = port.toInt(&ok);
        if (!ok || n < 1 || n > 65535)
            throw Exception(errc::InvalidArgument, QString("\"%1\" is not a valid port number.").arg(port));
        // Rewriting the parsed number normalizes the text, so "01433" becomes "1433".
        port = QString::number(n);
    }
    QString host = name;
    QString instance;
    // The first backslash splits host from instance: "srv\SQLEXPRESS" gives host "srv" and
    // instance "SQLEXPRESS".
    if (const qsizetype slash = name.indexOf('\\'); slash >= 0) {
        host = name.left(slash);
        instance = name.mid(slash + 1);
    }
    if (host == "." || host.compare("(local)", Qt::CaseInsensitive) == 0)
        host = "localhost";
    // Checked after the mapping, so ",1433" or "\inst" fail here.
    if (host.isEmpty())
        throw Exception(errc::InvalidArgument, "No server name was given.");
    // FreeTDS must not get both a port and an instance; an explicit port wins.
    if (!port.isEmpty())
        return {{"SERVER", host}, {"PORT", port}};
    if (!instance.isEmpty())
        return {{"SERVER", host + '\\' + instance}};
    return {{"SERVER", host}};
}

// Semicolons and whitespace between pairs are skipped, so ";;" or trailing separators add nothing.
// Duplicate keys are all kept, in order.
std::vector<Attribute> parseAttributes(const QString& text) {
    std::vector<Attribute> out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ';' || text[i].isSpace()))
            ++i;
        if (i >= n)
            break;
        const qsizetype eq = text.indexOf('=', i);
        if (eq < 0)
            throw Exception(errc::InvalidArgument,
                            QString("Invalid ODBC attribute near \"%1\" (expected Key=Value).").arg(text.mid(i)));
        const QString key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        QString value;
        // A braced value runs to the first '}' with no special reading of "}}": "PWD={a;b}" gives
        // "a;b".
        if (i < n && text[i] == '{') {
            const qsizetype close = text.indexOf('}', i);
            if (close < 0)
                throw Exception(errc::InvalidArgument, QString("Unterminated '{' in ODBC attribute %1.").arg(key));
            value = text.mid(i + 1, close - i - 1);
            i = close + 1;
        } else {
            // An unbraced value runs to the next ';' or the end and is trimmed.
            const qsizetype semi = text.indexOf(';', i);
            value = text.mid(i, (semi < 0 ? n : semi) - i).trimmed();
            i = semi < 0 ? n : semi;
        }
        out.emplace_back(key, value);
    }
    return out;
}

// Tried in order. A '/' marks a library path, returned without checking the file. Next comes a
// name registered with unixODBC, matched case-insensitively and returned as configured. Last, for
// FreeTDS only, the first fallback library that is a file.
QString resolveDriver(const QString& configured, const QStringList& registered, const QStringList& fallbackLibraries) {
    const QString name = configured.trimmed();
    if (name.contains('/'))
        return name;
    if (registered.contains(name, Qt::CaseInsensitive))
        return name;
    if (name.compare("FreeTDS", Qt::CaseInsensitive) == 0)
        for (const QString& lib : fallbackLibraries)
            if (QFileInfo(lib).isFile())
                return lib;
    throw Exception(errc::ProviderNotAvailable,
                    QString("The ODBC driver \"%1\" is not registered with unixODBC (odbcinst -q -d lists the "
                            "registered drivers); set Odbc/Driver to a registered name or to the driver's library "
                            "path.")
                        .arg(name));
}

// braceQuote throws before the append, so a refused pair leaves text_ as it was; pairs appear in
// call order.
void ConnectionStringBuilder::add(const QString& key, const QString& value) { text_ += braceQuote(key, value); }

void ConnectionStringBuilder::add(const std::vector<Attribute>& attributes) {
    for (const auto& [key, value] : attributes)
        add(key, value);
}

} // namespace ado::odbc
