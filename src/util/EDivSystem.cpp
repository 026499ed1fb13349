// EDiv: system settings that need no printer and no window (see util/desktop for those).
#include "EDiv.h"
#include <QHash>
#include <QLocale>
#include <QStorageInfo>
#include <QUuid>
#include <functional>
#include <mutex>

namespace {

using namespace localeitem;
using LocaleReader = std::function<QString(const QLocale&)>;

// Windows formats use the same letters as Qt's for days, months, years and hours.
QString dateFormat(const QLocale& l, QLocale::FormatType f) { return l.dateFormat(f); }

// Built once on first call. Its keys are the items Get_locale answers and the only ones Set_locale
// accepts.
const QHash<qint32, LocaleReader>& localeItems() {
    static const QHash<qint32, LocaleReader> items = [] {
        QHash<qint32, LocaleReader> t{
            {LOCALE_SLANGUAGE, [](const QLocale& l) { return l.nativeLanguageName(); }},
            {LOCALE_SABBREVLANGNAME, [](const QLocale& l) { return l.name().left(2).toUpper(); }},
            {LOCALE_SCOUNTRY, [](const QLocale& l) { return l.nativeTerritoryName(); }},
            {LOCALE_SLIST, [](const QLocale& l) { return l.decimalPoint() == QStringLiteral(",") ? ";" : ","; }},
            {LOCALE_IMEASURE,
             [](const QLocale& l) { return l.measurementSystem() == QLocale::MetricSystem ? "0" : "1"; }},
            {LOCALE_SDECIMAL, [](const QLocale& l) { return l.decimalPoint(); }},
            {LOCALE_STHOUSAND, [](const QLocale& l) { return l.groupSeparator(); }},
            {LOCALE_SCURRENCY, [](const QLocale& l) { return l.currencySymbol(); }},
            {LOCALE_SMONDECIMALSEP, [](const QLocale& l) { return l.decimalPoint(); }},
            {LOCALE_SMONTHOUSANDSEP, [](const QLocale& l) { return l.groupSeparator(); }},
            {LOCALE_SDATE,
             [](const QLocale& l) {
                 // The separator is the first non-letter of the short date format: "dd/MM/yyyy"
                 // gives "/". A format with no such character falls back to "/".
                 const QString f = l.dateFormat(QLocale::ShortFormat);
                 for (QChar c : f)
                     if (!c.isLetter())
                         return QString(c);
                 return QStringLiteral("/");
             }},
            {LOCALE_STIME, [](const QLocale&) { return QStringLiteral(":"); }},
            {LOCALE_SSHORTDATE, [](const QLocale& l) { return dateFormat(l, QLocale::ShortFormat); }},
            {LOCALE_SLONGDATE, [](const QLocale& l) { return dateFormat(l, QLocale::LongFormat); }},
            {LOCALE_STIMEFORMAT, [](const QLocale& l) { return l.timeFormat(QLocale::LongFormat); }},
            {LOCALE_S1159, [](const QLocale& l) { return l.amText(); }},
            {LOCALE_S2359, [](const QLocale& l) { return l.pmText(); }},
            {LOCALE_SPOSITIVESIGN, [](const QLocale&) { return QString(); }}, // Windows leaves it empty
            {LOCALE_SNEGATIVESIGN, [](const QLocale& l) { return l.negativeSign(); }},
            {LOCALE_SISO639LANGNAME, [](const QLocale& l) { return l.name().section(u'_', 0, 0); }},
            {LOCALE_SISO3166CTRYNAME, [](const QLocale& l) { return l.name().section(u'_', 1, 1); }},
        };
        // d runs from 0 to 6. At d = 0, item 0x2A reads dayName(1), Monday. At d = 6, item 0x30
        // reads dayName(7), Sunday, which matches the header's range.
        for (int d = 0; d < 7; ++d) { // Windows counts from Monday, as Qt does
            t.insert(LOCALE_SDAYNAME1 + d, [d](const QLocale& l) { return l.dayName(d + 1, QLocale::LongFormat); });
            t.insert(LOCALE_SABBREVDAYNAME1 + d,
                     [d](const QLocale& l) { return l.dayName(d + 1, QLocale::ShortFormat); });
        }
        // m runs from 0 to 11. Full names take items 0x38 to 0x43 and short names 0x44 to 0x4F;
        // monthName takes m + 1, so 1 is January.
        for (int m = 0; m < 12; ++m) {
            t.insert(LOCALE_SMONTHNAME1 + m, [m](const QLocale& l) { return l.monthName(m + 1, QLocale::LongFormat); });
            t.insert(LOCALE_SABBREVMONTHNAME1 + m,
                     [m](const QLocale& l) { return l.monthName(m + 1, QLocale::ShortFormat); });
        }
        return t;
    }();
    return items;
}

// Set_locale's values: the system's settings are not this program's to change.
struct LocaleOverrides {
    // The mutex keeps concurrent Get_locale and Set_locale calls from reading the hash while it is
    // being changed.
    std::mutex mutex;
    QHash<qint32, QString> values;
};

// Created on first call and kept for the process's life. Values are only inserted or replaced,
// never removed.
LocaleOverrides& overrides() {
    static LocaleOverrides o;
    return o;
}

} // namespace

// 2,048,000 bytes give 2 in unit 2 and 2000 in unit 1.
double freeSpaceInUnit(qint64 bytes, qint32 unit) {
    switch (unit) {
    case 0: return double(bytes);
    case 1: return double(bytes) / 1024.0;
    case 2: return double(bytes) / 1024000.0; // 1024 × 1000, as the stored figures were computed
    default: return 0;
    }
}

// Entries are "code:text;", each ending with ";" as eselChave expects, so eselChave("9", this
// list) gives "A4 210x297mm".
QString EDiv::FillListaPrinterPaperSize() {
    return QStringLiteral(
        "9:A4 210x297mm;40:Letter 8.5x12;1:Letter 8.5x11;3:Tabloid 11x17;11:A5 148x210;256:Definido;");
}

bool EDiv::SetImpressoraDefault(const QString&) { return false; }

// An override set by Set_locale wins. The lock is released before the locale is read, and
// QLocale() is the default locale. An unknown item gives "".
QVariant EDiv::Get_locale(qint32 LocalSetting) {
    {
        LocaleOverrides& o = overrides();
        const std::lock_guard lock(o.mutex);
        const auto it = o.values.constFind(LocalSetting);
        if (it != o.values.constEnd())
            return *it;
    }
    const auto reader = localeItems().constFind(LocalSetting);
    return reader == localeItems().constEnd() ? QString() : (*reader)(QLocale());
}

// Unknown items are ignored, so Get_locale never reports an override for an item it would
// otherwise answer with "". A second call replaces the first value.
void EDiv::Set_locale(qint32 Setting, const QString& Symbol) {
    if (!localeItems().contains(Setting))
        return; // as the system refuses an item it does not know
    LocaleOverrides& o = overrides();
    const std::lock_guard lock(o.mutex);
    o.values.insert(Setting, Symbol);
}

void EDiv::MudaResolucao(qint32, qint32) {
    // the window system owns the display mode; a program may not change it
}

// WithBraces gives 38 characters, and toUpper affects only the hex letters.
QString EDiv::GetGUID() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

// An invalid or unready volume gives 0 in every unit. An unknown unit also gives 0, through
// freeSpaceInUnit.
double EDiv::FreeSpace(const QString& path, qint32 unit) {
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady())
        return 0;
    return freeSpaceInUnit(volume.bytesAvailable(), unit);
}
