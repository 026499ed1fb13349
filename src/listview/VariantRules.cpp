/*
 * Turns list values held in QVariant into shown text, numbers and date-times, and decides when two
 * values count as equal. valueText formats dates by hand as day/month/year and floating values
 * with up to fifteen significant digits. asNumber and asDateTime take typed values as they are and
 * parse texts, accepting a decimal comma or several date layouts. valuesEqual builds on both: it
 * compares as numbers when either side is numeric and by shown text otherwise. valueListText keeps
 * per-thread caches of parsed code lists, so repeated lookups against the same list text skip both
 * parsing and hashing.
 */
#include "VariantRules.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <array>

namespace lv {

namespace {

// Only the built-in integer, character and floating types count; Bool is left out, so a caller
// that wants true and false as 1 and 0 tests for it separately, as asNumber does.
bool isNumberType(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return true;
    default: return false;
    }
}

std::optional<double> numberFromText(QString text) {
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A comma is the decimal mark when there is no point ("1,5"); thousands marks are not read.
    if (!text.contains('.'))
        text.replace(',', '.');
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

namespace {

// dd/MM/yyyy written by hand: a format string is parsed again on every call, and
// a load writes two dates per row.
QString dayMonthYear(const QDate& d) {
    if (!d.isValid())
        return {};
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    // The hand-built text has room for exactly four year digits, so negative years and years past
    // 9999 fall back to the slower format string.
    if (year < 0 || year > 9999)
        return d.toString("dd/MM/yyyy");
    // Each field is split into tens and units, so day 7 becomes "07"; the ten characters are day,
    // slash, month, slash and four year digits.
    const char16_t text[] = {
        char16_t(u'0' + day / 10),    char16_t(u'0' + day % 10),        u'/',
        char16_t(u'0' + month / 10),  char16_t(u'0' + month % 10),      u'/',
        char16_t(u'0' + year / 1000), char16_t(u'0' + year / 100 % 10), char16_t(u'0' + year / 10 % 10),
        char16_t(u'0' + year % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 10);
}

QString dateTimeText(const QDateTime& dt) {
    const QTime t = dt.time();
    // A time of exactly midnight is shown as the date alone, so a QDate and a QDateTime at
    // 00:00:00 read the same; milliseconds are never shown.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return dayMonthYear(dt.date());
    return dayMonthYear(dt.date()) + QStringLiteral(" %1:%2:%3")
                                         .arg(t.hour(), 2, 10, QChar('0'))
                                         .arg(t.minute(), 2, 10, QChar('0'))
                                         .arg(t.second(), 2, 10, QChar('0'));
}

} // namespace

QString valueText(const QVariant& v) {
    if (!var::hasValue(v))
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime: return dateTimeText(v.toDateTime());
    case QMetaType::QDate: return dayMonthYear(v.toDate());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    // Fifteen significant digits in 'g' form show 0.1 as "0.1" rather than its full binary
    // expansion, and very large or tiny values switch to exponent form.
    case QMetaType::Float: return QString::number(v.toDouble(), 'g', 15);
    default: return v.toString();
    }
}

std::optional<double> asNumber(const QVariant& v) {
    if (!var::hasValue(v))
        return std::nullopt;
    // Bool counts as a number here, true giving 1.0 and false 0.0.
    if (isNumberType(v) || v.typeId() == QMetaType::Bool)
        return v.toDouble();
    // Byte arrays go through the same text path as strings, so they get the same trimming and
    // decimal-comma rule.
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray)
        return numberFromText(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok); // decimals and other numeric wrappers
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<QDateTime> asDateTime(const QVariant& v) {
    if (!var::hasValue(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    // A plain date becomes that date at midnight, which valueText shows again without a time.
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    const QString text = v.toString().trimmed();
    static const std::array<const char*, 8> forms{
        "dd/MM/yyyy hh:mm:ss",     "dd/MM/yyyy hh:mm",    "dd/MM/yyyy", "d/M/yyyy",
        "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd", "yyyy-MM-ddThh:mm:ss.zzz",
    };
    // Forms are tried in order and the first that parses wins, so the two-digit day/month forms
    // come before the looser d/M/yyyy; a text that none of them fits gets one last try as ISO with
    // milliseconds.
    for (const char* form : forms) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(form));
        if (dt.isValid())
            return dt;
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    return iso.isValid() ? std::optional<QDateTime>(iso) : std::nullopt;
}

QString numberText(double value, int decimals) {
    // Decimals are clamped to 0 through 15, so a negative count shows no decimals and a count of
    // 20 shows fifteen; the 'f' form never uses an exponent.
    QString shown = QString::number(value, 'f', std::clamp(decimals, 0, 15));
    if (shown.startsWith('-') &&
        std::all_of(shown.cbegin() + 1, shown.cend(), [](QChar c) { return c == '0' || c == '.'; }))
        shown.remove(0, 1); // -0,00 reads as 0,00
    // The sign is checked before the point becomes a comma: -0.001 with 2 decimals gives "-0.00",
    // loses its sign and ends as "0,00".
    return shown.replace('.', ',');
}

bool valuesEqual(const QVariant& a, const QVariant& b) {
    // Null is unequal to everything, itself included, so this test must come before the Empty
    // checks.
    if (var::isNull(a) || var::isNull(b))
        return false;
    if (var::isEmpty(a) && var::isEmpty(b))
        return true;
    // Empty stands for "" beside a text and for 0 beside a number.
    if (var::isEmpty(a) || var::isEmpty(b)) {
        const QVariant& other = var::isEmpty(a) ? b : a;
        return isNumberType(other) ? other.toDouble() == 0 : valueText(other).isEmpty();
    }
    // Once either side is numeric, both are read as numbers: 12 and "12" are equal, 1 and true are
    // equal, and 12 against "abc" is false because the text gives no number.
    if (isNumberType(a) || isNumberType(b)) {
        const auto x = asNumber(a);
        const auto y = asNumber(b);
        return x && y && *x == *y;
    }
    // With no numeric side, values compare by shown text, so true equals the text "True" and a
    // date equals its dd/MM/yyyy text.
    return valueText(a) == valueText(b);
}

namespace {

// Codes in upper case to their texts, the first entry of a code winning.
QHash<QString, QString> parseValueList(const QString& list) {
    QHash<QString, QString> codes;
    // Entries end at their semicolon; what follows the last one is not an entry.
    const QStringList entries = list.split(';');
    // For "A:x;b:y;tail" the split gives three parts and only the first two are read, as codes "A"
    // and "B"; an entry without a colon maps its whole text, upper-cased, to an empty string.
    for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
        const QString& entry = entries[i];
        const qsizetype colon = entry.indexOf(':');
        const QString code = (colon < 0 ? entry : entry.left(colon)).toUpper();
        if (!codes.contains(code))
            codes.insert(code, colon < 0 ? QString() : entry.mid(colon + 1));
    }
    return codes;
}

} // namespace

std::optional<QString> valueListText(const QString& code, const QString& list) {
    if (list.isEmpty())
        return std::nullopt;
    // A load looks every row up in the same few lists: each is read once, and the
    // list of the previous call is found again without hashing its text.
    thread_local QHash<QString, QHash<QString, QString>> parsed;
    thread_local QString lastList;
    thread_local QHash<QString, QString> lastCodes;
    if (list != lastList) {
        auto it = parsed.constFind(list);
        if (it == parsed.constEnd()) {
            // Past 256 cached lists the whole cache is dropped rather than trimmed; lastCodes
            // holds its own copy, so the list in use stays available.
            if (parsed.size() > 256)
                parsed.clear();
            it = parsed.insert(list, parseValueList(list));
        }
        lastList = list;
        lastCodes = *it;
    }
    // Codes already in upper case are looked up as they are, which saves a copy; others are
    // upper-cased to match the keys parseValueList built.
    const auto found = lastCodes.constFind(code.isUpper() ? code : code.toUpper());
    return found == lastCodes.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

} // namespace lv
