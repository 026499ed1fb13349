#include "VariantRules.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <array>

namespace lv {

namespace {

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

QString valueText(const QVariant& v) {
    if (!var::hasValue(v))
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.toString("dd/MM/yyyy") : dt.toString("dd/MM/yyyy hh:mm:ss");
    }
    case QMetaType::QDate: return v.toDate().toString("dd/MM/yyyy");
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float: return QString::number(v.toDouble(), 'g', 15);
    default: return v.toString();
    }
}

std::optional<double> asNumber(const QVariant& v) {
    if (!var::hasValue(v))
        return std::nullopt;
    if (isNumberType(v) || v.typeId() == QMetaType::Bool)
        return v.toDouble();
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
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    const QString text = v.toString().trimmed();
    static const std::array<const char*, 8> forms{
        "dd/MM/yyyy hh:mm:ss",     "dd/MM/yyyy hh:mm",    "dd/MM/yyyy", "d/M/yyyy",
        "yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd", "yyyy-MM-ddThh:mm:ss.zzz",
    };
    for (const char* form : forms) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(form));
        if (dt.isValid())
            return dt;
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    return iso.isValid() ? std::optional<QDateTime>(iso) : std::nullopt;
}

QString numberText(double value, int decimals) {
    QLocale pt(QLocale::Portuguese, QLocale::Portugal);
    pt.setNumberOptions(QLocale::OmitGroupSeparator);
    return pt.toString(value, 'f', std::max(0, decimals));
}

bool valuesEqual(const QVariant& a, const QVariant& b) {
    if (var::isNull(a) || var::isNull(b))
        return false;
    if (var::isEmpty(a) && var::isEmpty(b))
        return true;
    // Empty stands for "" beside a text and for 0 beside a number.
    if (var::isEmpty(a) || var::isEmpty(b)) {
        const QVariant& other = var::isEmpty(a) ? b : a;
        return isNumberType(other) ? other.toDouble() == 0 : valueText(other).isEmpty();
    }
    if (isNumberType(a) || isNumberType(b)) {
        const auto x = asNumber(a);
        const auto y = asNumber(b);
        return x && y && *x == *y;
    }
    return valueText(a) == valueText(b);
}

std::optional<QString> valueListText(const QString& code, const QString& list) {
    if (list.isEmpty())
        return std::nullopt;
    const QString wanted = code.toUpper();
    // Entries end at their semicolon; what follows the last one is not an entry.
    const QStringList entries = list.split(';');
    for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
        const QString& entry = entries[i];
        const qsizetype colon = entry.indexOf(':');
        const QString entryCode = colon < 0 ? entry : entry.left(colon);
        if (entryCode.toUpper() == wanted)
            return colon < 0 ? QString() : entry.mid(colon + 1);
    }
    return std::nullopt;
}

} // namespace lv
