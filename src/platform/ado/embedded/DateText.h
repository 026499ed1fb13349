#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

namespace ado::embedded {

// The order SET DATEFORMAT gives to the parts of a numeric date such as '12/13/2026'.
enum class DateOrder { MDY, DMY, YMD, YDM, MYD, DYM };

// "dmy", "MDY" ...; nullopt for any other word.
std::optional<DateOrder> dateOrderNamed(const QString& name);

// A string read as a datetime: the value, or SQL Server's error for it
// (241 when the text is no date, 242 when a part is out of range).
struct DateReading {
    QDateTime value;
    int error = 0;
};

// Reads the string forms a datetime accepts: numeric dates in the given order
// (a four-digit year first is always year-month-day), month names, 'yyyymmdd',
// ISO 8601 with 'T', and a time of day with AM/PM, ':mmm' or '.fff'. The result is
// rounded to datetime's 1/300 second; an empty string is 1900-01-01.
DateReading readDateText(const QString& text, DateOrder order);

// The order CONVERT(datetime, text, style) reads text in: the style's own
// (103 is day-month-year), or the session's for the styles with month names.
// nullopt for a style that is no date style.
std::optional<DateOrder> inputStyleOrder(int style, DateOrder session);
// The Hijri styles (130, 131), which need a calendar the server does not have.
bool isHijriStyle(int style);

// datetime keeps 1/300 second: milliseconds end in 0, 3 or 7 ('.999' is the next second).
QDateTime roundToDatetimeTick(const QDateTime& dt);

// Datetimes are stored as "yyyy-MM-dd HH:mm:ss.zzz" text in local time, already rounded.
QString storeDateTime(const QDateTime& dt);
// The stored form alone ("yyyy-MM-dd HH:mm:ss.zzz"), the same under every DATEFORMAT.
std::optional<QDateTime> parseStoredDateTime(const QString& text);
// The stored form and the other forms, read month-day-year; nullopt when the text is no date.
std::optional<QDateTime> parseDateTime(const QString& text);
// CONVERT(varchar, datetime, style); nullopt for a style SQL Server does not know.
std::optional<QString> formatDateTime(const QDateTime& dt, int style);

} // namespace ado::embedded
