/*
 * Reads date and time text into a QDateTime following SQL Server's conversion rules, and writes
 * values back out in numbered styles. readDateText trims the text and reads an ISO form with 'T'
 * directly. Otherwise it splits off the time, reads the date by its shape (all digits, a month
 * word, or three separated numbers in the given DateOrder), then reads the time. The readers fill
 * a Parts record that starts at 1900-01-01 00:00, and a failure comes back as an error number
 * instead of a value. Every result is rounded to the datetime type's 1/300-second tick.
 */
#include "DateText.h"
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

namespace ado::embedded {

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};

// The two error numbers the readers return: text that cannot be read as a date, and a readable
// date that falls outside 1753..9999 or names a day its month lacks.
constexpr int kNotADate = 241;
constexpr int kOutOfRange = 242;

// The defaults are what an omitted part reads as: no date gives 1900-01-01 and no time gives
// midnight.
struct Parts {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// Two-digit years run from 1950 to 2049, SQL Server's default cutoff.
int fullYear(int value, qsizetype digits) { return digits > 2 ? value : value < 50 ? 2000 + value : 1900 + value; }

// Empty text is not counted as a number, so an empty word never passes as digits.
bool allDigits(const QString& s) {
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The month a word names: its full English name or the first three letters or more.
int monthNamed(const QString& word) {
    // Needs at least three letters, matched as a prefix of the full name: 'Sep', 'sept' and
    // 'September' all give 9, while 'Se' and 'Sepember' give 0.
    if (word.size() < 3)
        return 0;
    const QString w = word.toLower();
    for (int i = 0; i < 12; ++i)
        if (QLatin1String(kMonthNames[i]).startsWith(w))
            return i + 1;
    return 0;
}

// hh:mi[:ss[:mmm|.fff]][AM|PM] or hh AM|PM. After a colon the number is thousandths
// of a second; after a period one digit is tenths, two hundredths, three thousandths.
int readTime(const QString& text, Parts& p) {
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{1,2})(?::(\d{1,2})(?::(\d{1,2})(?:([.:])(\d+))?)?)?\s*([AaPp][Mm])?$)"));
    const auto m = re.match(text.trimmed());
    // Either minutes or AM/PM must be present, so a bare "10" is not a time while "10 PM" is.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(6).isEmpty()))
        return kNotADate;
    p.hour = m.captured(1).toInt();
    p.minute = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    p.second = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    const QString fraction = m.captured(5);
    // More than three fraction digits is refused. '10:30:15.5' gives 500 ms, but '10:30:15:5'
    // gives 5 ms.
    if (fraction.size() > 3)
        return kNotADate;
    if (!fraction.isEmpty())
        p.msec = m.captured(4) == "." ? fraction.leftJustified(3, '0').toInt() : fraction.toInt();
    const QString ampm = m.captured(6).toUpper();
    // With AM/PM the hour must be 0..12: 3 PM becomes 15, 12 AM becomes 0, 12 PM stays 12, and 13
    // PM is rejected.
    if (!ampm.isEmpty()) {
        if (p.hour > 12)
            return kNotADate;
        if (ampm == "PM" && p.hour < 12)
            p.hour += 12;
        else if (ampm == "AM" && p.hour == 12)
            p.hour = 0;
    }
    // Checked after the AM/PM shift, and a seconds value of 60 is never accepted.
    if (p.hour > 23 || p.minute > 59 || p.second > 59)
        return kNotADate;
    return 0;
}

// 'Dec 13 2026', '13 December 2026', 'Dec 2026', '13-Dec-26'.
int readNamedMonthDate(const QString& text, Parts& p) {
    static const QRegularExpression sep(QStringLiteral(R"([\s,/.-]+)"));
    // Separators are blanks, commas, slashes, periods and hyphens. Every word must be digits or a
    // month name, and only one month name may appear.
    const QStringList words = text.split(sep, Qt::SkipEmptyParts);
    QStringList numbers;
    int month = 0;
    for (const QString& w : words) {
        if (allDigits(w)) {
            numbers << w;
            continue;
        }
        const int named = monthNamed(w);
        if (!named || month)
            return kNotADate;
        month = named;
    }
    p.month = month;
    // A lone four-digit number is the year, with day 1: 'Dec 2026' reads as 2026-12-01.
    if (numbers.size() == 1 && numbers[0].size() == 4) {
        p.year = numbers[0].toInt();
        p.day = 1;
        return 0;
    }
    if (numbers.size() != 2 || numbers[0].size() > 4 || numbers[1].size() > 4)
        return kNotADate;
    // Of two numbers, a four-digit first number is the year and the other is the day; otherwise
    // the first is the day. '13-Dec-26' and 'Dec 13 2026' both give day 13 of 2026.
    const bool yearFirst = numbers[0].size() == 4;
    const QString& year = yearFirst ? numbers[0] : numbers[1];
    p.day = (yearFirst ? numbers[1] : numbers[0]).toInt();
    p.year = fullYear(year.toInt(), year.size());
    return 0;
}

// Three numbers split by '/', '-' or '.', in the given order.
int readNumericDate(const QString& text, DateOrder order, Parts& p) {
    // The backreference makes both separators the same, so '12/31-26' does not match. Month and
    // day ranges are left to the QDate check in readDateText.
    static const QRegularExpression re(QStringLiteral(R"(^(\d{1,4})([/.-])(\d{1,4})\2(\d{1,4})$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return kNotADate;
    const QString n[3] = {m.captured(1), m.captured(3), m.captured(4)};
    // Which number is the year, the month and the day, by position.
    int y = 0, mo = 1, d = 2;
    // A first number of three or four digits is always the year, followed by month then day,
    // except under YDM. Otherwise the order sets the positions: under MDY '12/31/26' gives month
    // 12, day 31, year 2026, while under DMY it gives day 12 and month 31, which later fails as
    // out of range.
    if (n[0].size() > 2) {
        if (order == DateOrder::YDM)
            std::swap(mo, d); // y d m
    } else {
        switch (order) {
        case DateOrder::MDY: y = 2, mo = 0, d = 1; break;
        case DateOrder::DMY: y = 2, mo = 1, d = 0; break;
        case DateOrder::YMD: break;
        case DateOrder::YDM: mo = 2, d = 1; break;
        case DateOrder::MYD: y = 1, mo = 0, d = 2; break;
        case DateOrder::DYM: y = 1, mo = 2, d = 0; break;
        }
    }
    p.year = fullYear(n[y].toInt(), n[y].size());
    p.month = n[mo].toInt();
    p.day = n[d].toInt();
    return 0;
}

// All digits: eight are yyyymmdd, six are yymmdd ('261213' is 2026-12-13), and four are a year
// alone on January 1; any other count is not a date. Any letter sends the text to the month-name
// reader, and anything else must be three separated numbers.
int readDate(const QString& text, DateOrder order, Parts& p) {
    if (text.isEmpty())
        return 0; // no date: 1900-01-01
    if (allDigits(text)) {
        if (text.size() == 8 || text.size() == 6) { // yyyymmdd, yymmdd
            const int yearDigits = text.size() == 8 ? 4 : 2;
            p.year = fullYear(text.left(yearDigits).toInt(), yearDigits);
            p.month = text.mid(yearDigits, 2).toInt();
            p.day = text.mid(yearDigits + 2, 2).toInt();
            return 0;
        }
        if (text.size() == 4) { // a year alone
            p.year = text.toInt();
            return 0;
        }
        return kNotADate;
    }
    for (const QChar c : text)
        if (c.isLetter())
            return readNamedMonthDate(text, p);
    return readNumericDate(text, order, p);
}

// Splits "date time" where the time is the word holding the first colon (and all
// after it), or a trailing "10 AM".
void splitDateAndTime(const QString& text, QString& date, QString& time) {
    // With a colon, the time starts at the word that holds it: 'Dec 13 2026 10:30PM' splits into
    // 'Dec 13 2026' and '10:30PM'. Without one, only a trailing hour with AM/PM is split off;
    // otherwise time is left untouched and the whole text is the date.
    qsizetype at = text.indexOf(':');
    if (at < 0) {
        static const QRegularExpression hourOnly(QStringLiteral(R"((?:^|\s)(\d{1,2}\s*[AaPp][Mm])$)"));
        const auto m = hourOnly.match(text);
        if (!m.hasMatch()) {
            date = text;
            return;
        }
        at = m.capturedStart(1);
    } else {
        while (at > 0 && !text[at - 1].isSpace())
            --at;
    }
    date = text.left(at).trimmed();
    time = text.mid(at).trimmed();
}

} // namespace

std::optional<DateOrder> dateOrderNamed(const QString& name) {
    static const std::pair<const char*, DateOrder> names[] = {{"mdy", DateOrder::MDY}, {"dmy", DateOrder::DMY},
                                                              {"ymd", DateOrder::YMD}, {"ydm", DateOrder::YDM},
                                                              {"myd", DateOrder::MYD}, {"dym", DateOrder::DYM}};
    for (const auto& [n, order] : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return order;
    return std::nullopt;
}

DateReading readDateText(const QString& raw, DateOrder order) {
    const QString text = raw.trimmed();
    Parts p;
    int error = 0;
    // ISO 8601 with a T reads the same under every DATEFORMAT.
    static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T([^Z]+)Z?$)"));
    // Needs four, two and two digits, then 'T'; everything up to an optional final 'Z' is the
    // time, so '2026-12-13T10:30:00Z' reads the same under any order.
    if (const auto m = iso.match(text); m.hasMatch()) {
        p.year = m.captured(1).toInt();
        p.month = m.captured(2).toInt();
        p.day = m.captured(3).toInt();
        error = readTime(m.captured(4), p);
    } else {
        QString date, time;
        splitDateAndTime(text, date, time);
        error = readDate(date, order, p);
        // A date with no time keeps midnight, and the time is read only when the date was read
        // without error.
        if (!error && !time.isEmpty())
            error = readTime(time, p);
    }
    if (error)
        return {{}, error};
    const QDate d(p.year, p.month, p.day);
    // A year outside 1753..9999 or a day the month lacks, such as Feb 30, gives the out-of-range
    // error rather than the unreadable one.
    if (p.year < 1753 || p.year > 9999 || !d.isValid())
        return {{}, kOutOfRange};
    const QDateTime dt(d, QTime(p.hour, p.minute, p.second, p.msec));
    if (!dt.isValid())
        return {{}, kNotADate};
    return {roundToDatetimeTick(dt), 0};
}

// Styles listed without an order take the session's order; a style missing from the table gives
// nullopt.
std::optional<DateOrder> inputStyleOrder(int style, DateOrder session) {
    struct InputStyle {
        int style;
        std::optional<DateOrder> order; // none: the session's, for month names and times
    };
    static const InputStyle styles[] = {
        {0, {}},
        {100, {}},
        {6, {}},
        {106, {}},
        {7, {}},
        {107, {}},
        {8, {}},
        {108, {}},
        {9, {}},
        {109, {}},
        {13, {}},
        {113, {}},
        {14, {}},
        {114, {}},
        {24, {}},
        {1, DateOrder::MDY},
        {101, DateOrder::MDY},
        {10, DateOrder::MDY},
        {110, DateOrder::MDY},
        {22, DateOrder::MDY},
        {3, DateOrder::DMY},
        {103, DateOrder::DMY},
        {4, DateOrder::DMY},
        {104, DateOrder::DMY},
        {5, DateOrder::DMY},
        {105, DateOrder::DMY},
        {2, DateOrder::YMD},
        {102, DateOrder::YMD},
        {11, DateOrder::YMD},
        {111, DateOrder::YMD},
        {12, DateOrder::YMD},
        {112, DateOrder::YMD},
        {20, DateOrder::YMD},
        {120, DateOrder::YMD},
        {21, DateOrder::YMD},
        {121, DateOrder::YMD},
        {23, DateOrder::YMD},
        {25, DateOrder::YMD},
        {126, DateOrder::YMD},
        {127, DateOrder::YMD},
    };
    for (const InputStyle& s : styles)
        if (s.style == style)
            return s.order.value_or(session);
    return std::nullopt;
}

bool isHijriStyle(int style) { return style == 130 || style == 131; }

QDateTime roundToDatetimeTick(const QDateTime& dt) {
    const int ms = dt.time().msec();
    // 2 ms gives tick 1 and so 3 ms; 5 ms gives tick 2 and so 7 ms; 999 ms gives tick 300 and so
    // 1000 ms, which addMSecs carries into the next second.
    const int ticks = (ms * 3 + 5) / 10; // 1/300 s, to the nearest
    const int rounded = (ticks * 10 + 1) / 3;
    return rounded == ms ? dt : dt.addMSecs(rounded - ms);
}

// Always 23 characters in the form yyyy-MM-dd HH:mm:ss.zzz, the exact shape that
// parseStoredDateTime accepts.
QString storeDateTime(const QDateTime& dt) { return roundToDatetimeTick(dt).toString("yyyy-MM-dd HH:mm:ss.zzz"); }

std::optional<QDateTime> parseStoredDateTime(const QString& raw) {
    // Only that exact shape is accepted, with each separator checked at its position. A non-digit
    // makes num return -1, which makes the QDate or QTime invalid. Years before 1753 are refused,
    // and the value is rounded again in case it was stored unrounded.
    if (raw.size() != 23 || raw[4] != '-' || raw[7] != '-' || raw[10] != ' ' || raw[13] != ':' || raw[16] != ':' ||
        raw[19] != '.')
        return std::nullopt;
    auto num = [&](int at, int len) {
        int v = 0;
        for (int i = 0; i < len; ++i) {
            const int d = raw[at + i].unicode() - '0';
            if (d < 0 || d > 9)
                return -1;
            v = v * 10 + d;
        }
        return v;
    };
    const QDate date(num(0, 4), num(5, 2), num(8, 2));
    const QTime time(num(11, 2), num(14, 2), num(17, 2), num(20, 3));
    if (!date.isValid() || !time.isValid() || date.year() < 1753)
        return std::nullopt;
    return roundToDatetimeTick(QDateTime(date, time));
}

std::optional<QDateTime> parseDateTime(const QString& raw) {
    if (const auto stored = parseStoredDateTime(raw))
        return stored;
    // Anything else is read as free text in month-day-year order, whatever the session's order is.
    const DateReading r = readDateText(raw, DateOrder::MDY);
    if (r.error)
        return std::nullopt;
    return r.value;
}

std::optional<QString> formatDateTime(const QDateTime& dt, int style) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    const QString mon = QString::fromLatin1(kMonths[d.month() - 1]);
    auto two = [](int v) { return QString::number(v).rightJustified(2, '0'); };
    const QString ms = QString::number(t.msec()).rightJustified(3, '0');
    // Hours 0 and 12 both show as 12 on the 12-hour clock.
    const int h12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    const QString ampm = t.hour() < 12 ? "AM" : "PM";
    // A style of 100 or more writes four-digit years, and style % 100 picks the layout, so 1 gives
    // '12/13/26' and 101 gives '12/13/2026'. Layouts that exist in only one form check the full
    // style and otherwise fall through to nullopt, as do styles with no case.
    const bool century = style >= 100;
    const QString yy = century ? QString::number(d.year()).rightJustified(4, '0') : two(d.year() % 100);
    const QString hms = two(t.hour()) + ':' + two(t.minute()) + ':' + two(t.second());
    switch (style % 100) {
    case 0: // mon dd yyyy hh:miAM, day and hour padded with a blank
        if (style == 0 || style == 100) {
            // %2d pads the day and hour with a blank: 5 Dec 2026 at 9:05 gives 'Dec  5 2026
            // 9:05AM'.
            char buf[40];
            snprintf(buf, sizeof buf, "%s %2d %d %2d:%02d%s", kMonths[d.month() - 1], d.day(), d.year(), h12,
                     t.minute(), t.hour() < 12 ? "AM" : "PM");
            return QString::fromLatin1(buf);
        }
        break;
    case 1: return two(d.month()) + '/' + two(d.day()) + '/' + yy;
    case 2: return yy + '.' + two(d.month()) + '.' + two(d.day());
    case 3: return two(d.day()) + '/' + two(d.month()) + '/' + yy;
    case 4: return two(d.day()) + '.' + two(d.month()) + '.' + yy;
    case 5: return two(d.day()) + '-' + two(d.month()) + '-' + yy;
    case 6: return two(d.day()) + ' ' + mon + ' ' + yy;
    case 7: return mon + ' ' + two(d.day()) + ", " + yy;
    case 8: return hms;
    case 9:
        if (style == 9 || style == 109)
            return mon + ' ' + QString::number(d.day()).rightJustified(2, ' ') + ' ' + QString::number(d.year()) + ' ' +
                   QString::number(h12).rightJustified(2, ' ') + ':' + two(t.minute()) + ':' + two(t.second()) + ':' +
                   ms + ampm;
        break;
    case 10: return two(d.month()) + '-' + two(d.day()) + '-' + yy;
    case 11: return yy + '/' + two(d.month()) + '/' + two(d.day());
    case 12: return yy + two(d.month()) + two(d.day());
    case 13:
        if (style == 13 || style == 113)
            return two(d.day()) + ' ' + mon + ' ' + QString::number(d.year()) + ' ' + hms + ':' + ms;
        break;
    case 14: return hms + ':' + ms;
    case 20:
        if (style == 20 || style == 120)
            return dt.toString("yyyy-MM-dd HH:mm:ss");
        break;
    case 21:
        if (style == 21 || style == 121)
            return dt.toString("yyyy-MM-dd HH:mm:ss.zzz");
        break;
    case 22:
        // Style 22 always writes a two-digit year and has no four-digit form.
        if (style == 22)
            return two(d.month()) + '/' + two(d.day()) + '/' + two(d.year() % 100) + ' ' +
                   QString::number(h12).rightJustified(2, ' ') + ':' + two(t.minute()) + ':' + two(t.second()) + ' ' +
                   ampm;
        break;
    case 23:
        if (style == 23)
            return dt.toString("yyyy-MM-dd");
        break;
    case 25:
        if (style == 25)
            return dt.toString("yyyy-MM-dd HH:mm:ss.zzz");
        break;
    case 26: // no fraction when the milliseconds are zero
        // Only 126 is accepted here; the fraction is left out when it is zero, as in
        // '2026-12-13T10:30:00'.
        if (style == 126)
            return dt.toString(t.msec() == 0 ? "yyyy-MM-ddTHH:mm:ss" : "yyyy-MM-ddTHH:mm:ss.zzz");
        break;
    default: break;
    }
    return std::nullopt;
}

} // namespace ado::embedded
