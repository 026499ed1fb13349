/*
 * Reads a result set saved in ADO's XML persistence form into a ResultTable. parse checks the
 * leading bytes and hands the whole buffer to Reader, which walks the document once. The Schema
 * section fills the column list and the row element's name, then the data section turns each row
 * element into a Row, converting values by column type through valueOf. Any departure from the
 * form raises PersistedFormatInvalid through invalid(), and readFile adds PersistedFileUnreadable
 * for files it cannot open. isPersistProvider lets Recordset decide whether a connection text
 * selects this reader.
 */
#include "PersistedRecordset.h"
#include "ConnectionString.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <QFile>
#include <QUuid>
#include <QXmlStreamReader>
#include <algorithm>
#include <map>
#include <optional>

namespace ado {
namespace {

// Namespace URIs that elements and attributes are matched against. isElement compares with ==, so
// the match is exact and case-sensitive.
const QString kSchemaNs = QStringLiteral("uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
const QString kTypeNs = QStringLiteral("uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
const QString kRowsetNs = QStringLiteral("urn:schemas-microsoft-com:rowset");

// Both helpers are [[noreturn]], so a converter such as booleanValue can end on a call to badValue
// without a return statement.
[[noreturn]] void invalid(const QString& why) {
    throw Exception(errc::PersistedFormatInvalid,
                    "The file is not a result set in the XML persistence form: " + why + ".");
}

[[noreturn]] void unreadable(const QString& path, const QString& why) {
    throw Exception(errc::PersistedFileUnreadable, "The file '" + path + "' cannot be opened: " + why + ".");
}

// The XML-Data types a persisted column may declare and the field type each gives.
struct TypeEntry {
    const char* name;
    DataType type;
};
// typeOf searches this table linearly and case-sensitively, and refuses a name it does not find
// rather than reading it as text. ui2 maps to adInteger and ui4 to adBigInt, a wider signed type,
// so their full unsigned ranges fit.
constexpr TypeEntry kTypes[] = {
    {"string", adVarWChar},
    {"int", adInteger},
    {"i4", adInteger},
    {"i2", adSmallInt},
    {"i1", adTinyInt},
    {"ui1", adTinyInt},
    {"ui2", adInteger},
    {"ui4", adBigInt},
    {"i8", adBigInt},
    {"ui8", adBigInt},
    {"number", adNumeric},
    {"fixed.14.4", adCurrency},
    {"float", adDouble},
    {"r8", adDouble},
    {"r4", adSingle},
    {"boolean", adBoolean},
    {"dateTime", adDBTimeStamp},
    {"dateTime.tz", adDBTimeStamp},
    {"date", adDBTimeStamp},
    {"time", adDBTimeStamp},
    {"bin.hex", adVarBinary},
    {"bin.base64", adVarBinary},
    {"uuid", adGUID},
};

// xmlName and info.name differ only when rs:name gives a shown name; rows are always matched by
// xmlName.
struct Column {
    QString xmlName; // the attribute name rows use
    QString xdrType; // empty: text
    ColumnInfo info;
};

// The long flag only upgrades text and binary types: "string" with long gives adLongVarWChar,
// while "int" with long stays adInteger.
DataType typeOf(const QString& xdrType, bool isLong) {
    if (xdrType.isEmpty())
        return isLong ? adLongVarWChar : adVarWChar; // no type: variable-length text
    for (const TypeEntry& t : kTypes)
        if (xdrType == QLatin1String(t.name)) {
            if (isLong && t.type == adVarWChar)
                return adLongVarWChar;
            if (isLong && t.type == adVarBinary)
                return adLongVarBinary;
            return t.type;
        }
    invalid("the data type '" + xdrType + "' is not one the format defines");
}

[[noreturn]] void badValue(const Column& c, const QString& text) {
    invalid("the value '" + text.left(40) + "' of column '" + c.info.name + "' is not a valid " + c.xdrType);
}

// Every integer type is parsed as 64-bit after trimming. Only adBigInt keeps the qlonglong; the
// other types are stored as int.
QVariant integerValue(const Column& c, const QString& text) {
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok)
        badValue(c, text);
    if (c.info.type == adBigInt)
        return QVariant(n);
    return QVariant(static_cast<int>(n));
}

// A date-only value becomes that day at midnight. A time-only value is placed on the fixed date
// 1899-12-30. Anything else must be a full ISO date-time, and an unparsable value raises badValue.
QVariant dateValue(const Column& c, const QString& text) {
    const QString t = text.trimmed();
    QDateTime when;
    if (c.xdrType == QLatin1String("date"))
        when = QDateTime(QDate::fromString(t, Qt::ISODate), QTime(0, 0));
    else if (c.xdrType == QLatin1String("time"))
        when = QDateTime(QDate(1899, 12, 30), QTime::fromString(t, Qt::ISODateWithMs));
    else
        when = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!when.isValid())
        badValue(c, text);
    return when;
}

// base64 is decoded strictly, so any bad character aborts. Hex is checked first, because
// QByteArray::fromHex skips invalid characters without reporting them. For example, "0aF" is
// refused for its odd length, while "0a1f" becomes the two bytes 0x0a and 0x1f.
QVariant binaryValue(const Column& c, const QString& text) {
    const QByteArray raw = text.trimmed().toLatin1();
    if (c.xdrType == QLatin1String("bin.base64")) {
        const auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            badValue(c, text);
        return *decoded;
    }
    static const QByteArray hexDigits("0123456789abcdefABCDEF");
    if (raw.size() % 2 != 0 || std::any_of(raw.begin(), raw.end(), [](char ch) { return !hexDigits.contains(ch); }))
        badValue(c, text);
    return QByteArray::fromHex(raw);
}

// adNumeric, adCurrency, adDouble and adSingle columns all come back as a double.
QVariant numberValue(const Column& c, const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok); // XML numbers use '.', whatever the user's locale
    if (!ok)
        badValue(c, text);
    return d;
}

// After trimming, only 1, 0, true and false are accepted, with true and false in any case. A value
// such as "yes" is refused.
QVariant booleanValue(const Column& c, const QString& text) {
    const QString t = text.trimmed();
    if (t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    badValue(c, text);
}

// The switch is on the final field type, not the XML type name. Untyped and long text columns
// therefore fall to the default case and keep their text untrimmed. A GUID is validated but stored
// as its trimmed text.
QVariant valueOf(const Column& c, const QString& text) {
    switch (c.info.type) {
    case adInteger:
    case adSmallInt:
    case adTinyInt:
    case adBigInt: return integerValue(c, text);
    case adNumeric:
    case adCurrency:
    case adDouble:
    case adSingle: return numberValue(c, text);
    case adBoolean: return booleanValue(c, text);
    case adDBTimeStamp: return dateValue(c, text);
    case adVarBinary:
    case adLongVarBinary: return binaryValue(c, text);
    case adGUID:
        if (QUuid::fromString(text.trimmed()).isNull())
            badValue(c, text);
        return text.trimmed();
    default: return text;
    }
}

// Parses in a single forward pass. readSchema fills rowName_, schemaId_, shared_ and columns_,
// which isRow and readRow need later; read() therefore refuses a data section that comes before
// the schema.
class Reader {
public:
    explicit Reader(const QByteArray& xml) : xml_(xml) {}

    ResultTable read() {
        requireStart();
        if (xml_.name() != QLatin1String("xml") || !xml_.namespaceUri().isEmpty())
            invalid("the root element is not <xml>");
        // Unknown top-level elements are skipped, but a second schema or a second data section is
        // refused.
        bool sawSchema = false, sawData = false;
        while (next()) {
            if (isElement(kSchemaNs, "Schema")) {
                if (sawSchema)
                    invalid("it holds more than one schema");
                readSchema();
                sawSchema = true;
            } else if (isElement(kRowsetNs, "data")) {
                if (!sawSchema)
                    invalid("the data section comes before the schema");
                if (sawData)
                    invalid("it holds more than one data section");
                readData();
                sawData = true;
            } else {
                xml_.skipCurrentElement();
            }
        }
        if (!sawSchema)
            invalid("it has no schema section");
        if (!sawData)
            invalid("it has no data section");
        // Drains the stream past the root so that malformed XML after the data still fails the
        // parse.
        finish();
        ResultTable table;
        for (const Column& c : columns_)
            table.columns.push_back(c.info);
        table.rows = std::move(rows_);
        return table;
    }

private:
    // The first start element; XML that is not well formed, or has a document type, is refused.
    void requireStart() {
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            if (token == QXmlStreamReader::DTD)
                invalid("a document type declaration is not allowed");
            if (token == QXmlStreamReader::StartElement)
                return;
        }
        // A parse error is reported before "no element", so a broken document is not described as
        // empty.
        failIfError();
        invalid("it holds no element");
    }

    // Moves to the next child element of the current one; false at its end.
    bool next() {
        // readNextStartElement returns false at the end tag of the current element. Errors are
        // checked at each step, so the message carries the line where parsing stopped.
        const bool found = xml_.readNextStartElement();
        failIfError();
        return found;
    }

    void failIfError() const {
        if (xml_.hasError())
            invalid("line " + QString::number(xml_.lineNumber()) + ": " + xml_.errorString());
    }

    void finish() {
        while (!xml_.atEnd())
            xml_.readNext();
        failIfError();
    }

    bool isElement(const QString& ns, const char* name) const {
        return xml_.namespaceUri() == ns && xml_.name() == QLatin1String(name);
    }

    QString attribute(const QString& ns, const char* name) const {
        return xml_.attributes().value(ns, QLatin1String(name)).toString();
    }

    void readSchema() {
        // The schema's id, if any, is the namespace isRow requires of row elements.
        schemaId_ = xml_.attributes().value(QLatin1String("id")).toString();
        while (next()) {
            if (isElement(kSchemaNs, "AttributeType")) {
                Column c = readAttributeType();
                // Shared definitions are keyed by XML name, and a later one with the same name
                // replaces the earlier. Only definitions read before the ElementType can be
                // referenced from it, because references are resolved while the ElementType is
                // read.
                shared_[c.xmlName] = c;
            } else if (isElement(kSchemaNs, "ElementType") && rowName_.isEmpty()) {
                readElementType();
            } else {
                xml_.skipCurrentElement();
            }
        }
        if (rowName_.isEmpty())
            invalid("the schema defines no row");
        if (columns_.empty())
            invalid("the row has no columns");
    }

    void readElementType() {
        rowName_ = xml_.attributes().value(QLatin1String("name")).toString();
        if (rowName_.isEmpty())
            invalid("the row definition has no name");
        while (next()) {
            if (isElement(kSchemaNs, "AttributeType")) {
                addColumn(readAttributeType());
            } else if (isElement(kSchemaNs, "attribute")) {
                // The type attribute of s:attribute names a shared AttributeType. The element is
                // then skipped, because the reader is still at its start tag.
                const QString type = xml_.attributes().value(QLatin1String("type")).toString();
                const auto it = shared_.find(type);
                if (it == shared_.end())
                    invalid("the row refers to the undefined column '" + type + "'");
                addColumn(it->second);
                xml_.skipCurrentElement();
            } else {
                xml_.skipCurrentElement();
            }
        }
    }

    // Duplicates are found by XML name with a linear search, whichever way the column was defined.
    void addColumn(const Column& c) {
        for (const Column& other : columns_)
            if (other.xmlName == c.xmlName)
                invalid("the column '" + c.xmlName + "' is defined twice");
        columns_.push_back(c);
    }

    Column readAttributeType() {
        Column c;
        c.xmlName = xml_.attributes().value(QLatin1String("name")).toString();
        if (c.xmlName.isEmpty())
            invalid("a column definition has no name");
        const QString alias = attribute(kRowsetNs, "name");
        c.info.name = alias.isEmpty() ? c.xmlName : alias;
        c.xdrType = attribute(kTypeNs, "type"); // the type may sit on the column itself
        // A column is nullable unless rs:nullable is exactly "false".
        c.info.nullable = attribute(kRowsetNs, "nullable") != QLatin1String("false");
        bool isLong = false;
        while (next()) {
            if (isElement(kSchemaNs, "datatype")) {
                const QString type = attribute(kTypeNs, "type");
                if (!type.isEmpty())
                    c.xdrType = type;
                // A missing or non-numeric maxLength gives 0, since toLongLong returns 0 on
                // failure.
                c.info.definedSize = attribute(kTypeNs, "maxLength").toLongLong();
                isLong = attribute(kRowsetNs, "long") == QLatin1String("true");
            }
            // Every child is skipped, including datatype, whose attributes were already taken from
            // its start tag.
            xml_.skipCurrentElement();
        }
        c.info.type = typeOf(c.xdrType, isLong);
        return c;
    }

    // A row is the schema's row element in the namespace that names the schema ("#" + its id).
    bool isRow() const {
        // Without a schema id, a row element in any namespace counts. With id "abc", rows must be
        // in namespace "#abc".
        return xml_.name() == rowName_ && (schemaId_.isEmpty() || xml_.namespaceUri() == QString(u'#' + schemaId_));
    }

    Row readRow() {
        // Columns whose attribute is absent stay NULL. Attributes with a namespace, and names
        // matching no column, are ignored.
        Row row(columns_.size(), var::null());
        for (const QXmlStreamAttribute& a : xml_.attributes())
            for (std::size_t i = 0; i < columns_.size(); ++i)
                if (a.namespaceUri().isEmpty() && a.name() == columns_[i].xmlName)
                    row[i] = valueOf(columns_[i], a.value().toString());
        xml_.skipCurrentElement();
        failIfError();
        return row;
    }

    // The changed values of an update row over its original; columns it leaves out keep theirs.
    Row readChanges(Row original) {
        for (const QXmlStreamAttribute& a : xml_.attributes())
            for (std::size_t i = 0; i < columns_.size(); ++i)
                if (a.namespaceUri().isEmpty() && a.name() == columns_[i].xmlName)
                    original[i] = valueOf(columns_[i], a.value().toString());
        xml_.skipCurrentElement();
        failIfError();
        return original;
    }

    // Deleted rows are still parsed and their values validated; they are only dropped afterwards.
    void readRows(bool keep) {
        while (next()) {
            if (isRow()) {
                Row r = readRow();
                if (keep)
                    rows_.push_back(std::move(r));
            } else {
                xml_.skipCurrentElement();
            }
        }
    }

    // Each original row is paired with the next row element. For example, an original A=1,B=2
    // followed by a row carrying only B="5" yields A=1,B=5. Only the first row inside an original
    // element is used.
    void readUpdate() {
        std::optional<Row> original;
        while (next()) {
            if (isElement(kRowsetNs, "original")) {
                while (next()) {
                    if (isRow() && !original)
                        original = readRow();
                    else
                        xml_.skipCurrentElement();
                }
            } else if (isRow()) {
                if (!original)
                    invalid("a pending update has no original row");
                rows_.push_back(readChanges(*original));
                original.reset();
            } else {
                xml_.skipCurrentElement();
            }
        }
        if (original)
            rows_.push_back(*original); // an update without new values leaves the row as it was
    }

    // Plain rows, inserted rows and updated rows are appended in document order.
    void readData() {
        while (next()) {
            if (isRow())
                rows_.push_back(readRow());
            else if (isElement(kRowsetNs, "insert"))
                readRows(true);
            else if (isElement(kRowsetNs, "delete"))
                readRows(false); // deleted rows are no longer part of the result set
            else if (isElement(kRowsetNs, "update"))
                readUpdate();
            else
                xml_.skipCurrentElement();
        }
    }

    QXmlStreamReader xml_;
    QString schemaId_;
    QString rowName_;
    std::map<QString, Column> shared_; // column definitions outside the row, referred to by s:attribute
    std::vector<Column> columns_;
    std::vector<Row> rows_;
};

} // namespace

bool PersistedRecordset::isPersistProvider(const QString& connectionText) {
    // parse raises ado::Exception on an unterminated quote, so a malformed connection text throws
    // here rather than returning false.
    const ConnectionString cs = ConnectionString::parse(connectionText);
    return cs.value("Provider").trimmed().compare(QLatin1String("MSPersist"), Qt::CaseInsensitive) == 0;
}

ResultTable PersistedRecordset::parse(const QByteArray& xml) {
    // Skips a UTF-8 byte order mark and leading whitespace only to inspect the first significant
    // byte. Reader still gets the untouched buffer and handles the mark itself.
    qsizetype start = xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < xml.size() && QChar::isSpace(static_cast<uchar>(xml[start])))
        ++start;
    if (start >= xml.size())
        invalid("it is empty");
    if (xml[start] != '<')
        invalid("it is in the binary persistence form or is not XML at all");
    return Reader(xml).read();
}

ResultTable PersistedRecordset::readFile(const QString& path) {
    QFile file(path);
    // Checks run in order so that each failure gets its own message: no name, then a missing file,
    // then an open error.
    if (path.isEmpty())
        unreadable(path, "no file was named");
    if (!file.exists())
        unreadable(path, "it does not exist");
    if (!file.open(QIODevice::ReadOnly))
        unreadable(path, file.errorString());
    return parse(file.readAll());
}

} // namespace ado
