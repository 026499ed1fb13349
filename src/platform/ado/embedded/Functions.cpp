/*
 * Supplies T-SQL-style scalar functions, a case-insensitive collation and a LIKE matcher to a
 * SQLite connection, all installed by registerFunctions from the kFunctions table. Each fn*
 * callback reads its sqlite3_value arguments, most of them returning NULL when any argument is
 * NULL, and writes its result into the sqlite3_context. Failures go through raiseServerError,
 * which packs a SQL Server error number and text into the SQLite error message so takeServerError
 * can recover them later. Functions that read text as dates take the session's date order from
 * their user data; until useDateOrder re-registers them with a pointer, they read dates as MDY.
 */
#include "Functions.h"
#include "Collation.h"
#include "ServerErrors.h"
#include <QUuid>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <string_view>
#include <sys/time.h>

namespace ado::embedded {

namespace {

// Abbreviated month names indexed by month minus one, used by fnCast's fast datetime-to-text path.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// sqlite3_value_text is called before sqlite3_value_bytes, so the byte count is that of the UTF-8
// text the value was converted to.
QString textArg(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return QString::fromUtf8(p, sqlite3_value_bytes(v));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, since u is destroyed when this function returns.
void resultText(sqlite3_context* ctx, const QString& s) {
    const QByteArray u = s.toUtf8();
    sqlite3_result_text(ctx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

// Most functions below return NULL as soon as this finds a NULL argument, without looking at the
// others.
bool anyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

// Only spaces are stripped, not tabs or other whitespace; an all-blank string becomes empty.
QString rtrimBlanks(const QString& s) {
    int n = s.size();
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return s.left(n);
}

// ---- collation and LIKE

int collateCi(void*, int n1, const void* p1, int n2, const void* p2) {
    // Collation callback for TSQL_CI: SQLite passes raw UTF-8 byte ranges with their lengths, and
    // these are compared directly without building QStrings.
    return compareDictionaryUtf8(static_cast<const unsigned char*>(p1), n1, static_cast<const unsigned char*>(p2), n2);
}

// A character inside [lo-hi], in the collation's order ('é' is in [a-z]).
bool inRange(QChar c, QChar lo, QChar hi) {
    // Both ends are inclusive: c must sort at or after lo and at or before hi.
    return compareDictionary(QStringView(&lo, 1), QStringView(&c, 1)) <= 0 &&
           compareDictionary(QStringView(&c, 1), QStringView(&hi, 1)) <= 0;
}

// Recursive matcher: true when pattern p from index pi matches all of v from index vi. Characters
// compare case-folded, and only '%' branches, trying each possible split of the value.
bool likeAt(const QString& p, int pi, const QString& v, int vi, QChar esc) {
    while (pi < p.size()) {
        const QChar c = p[pi];
        // An escape char followed by another char matches that char literally, so with esc '!' the
        // pattern '!%' matches only a percent sign. An escape that ends the pattern is compared as
        // an ordinary char.
        if (!esc.isNull() && c == esc && pi + 1 < p.size()) {
            if (vi >= v.size() || v[vi].toCaseFolded() != p[pi + 1].toCaseFolded())
                return false;
            pi += 2;
            ++vi;
            continue;
        }
        if (c == '%') {
            // Consecutive '%' act as one. A '%' that ends the pattern matches whatever remains,
            // including nothing.
            while (pi < p.size() && p[pi] == '%')
                ++pi;
            if (pi == p.size())
                return true;
            // k runs up to v.size() inclusive so '%' may also match an empty rest. For example,
            // 'a%b' against 'axxb' tries k = 1, 2, 3 until the 'b' lines up.
            for (int k = vi; k <= v.size(); ++k)
                if (likeAt(p, pi, v, k, esc))
                    return true;
            return false;
        }
        // Every element still to come needs one value character, so running out of value means no
        // match.
        if (vi >= v.size())
            return false;
        if (c == '_') {
            ++pi;
            ++vi;
            continue;
        }
        if (c == '[') {
            // Searching from pi + 2 makes a ']' right after '[' a member, so '[]x]' matches ']' or
            // 'x'. With no later ']', close is -1 and '[' is compared as a literal below.
            const int close = p.indexOf(']', pi + 2);
            if (close > pi) {
                int k = pi + 1;
                bool negate = false;
                // '[^...]' inverts the set: '[^0-9]' matches 'x' but not '5'.
                if (p[k] == '^') {
                    negate = true;
                    ++k;
                }
                const QChar ch = v[vi].toCaseFolded();
                bool hit = false;
                for (; k < close; ++k) {
                    // 'a-z' is a range only when both ends lie before close. A '-' at either edge
                    // of the set, as in '[-a]' or '[a-]', matches itself.
                    if (k + 2 < close && p[k + 1] == '-') {
                        if (inRange(ch, p[k], p[k + 2]))
                            hit = true;
                        k += 2;
                    } else if (p[k].toCaseFolded() == ch) {
                        hit = true;
                    }
                }
                // hit == negate covers both a plain set that missed and a negated set that hit.
                if (hit == negate)
                    return false;
                pi = close + 1;
                ++vi;
                continue;
            }
        }
        if (c.toCaseFolded() != v[vi].toCaseFolded())
            return false;
        ++pi;
        ++vi;
    }
    // Pattern used up: a match only if no value characters are left over.
    return vi == v.size();
}

void fnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Registered as like, which SQLite's LIKE operator calls with the pattern first and the value
    // second, plus the ESCAPE char as a third argument when one is given.
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    QChar esc;
    if (argc == 3) {
        const QString e = textArg(argv[2]);
        // ESCAPE must be exactly one character; '' or 'ab' raises invalidLikeEscape.
        if (e.size() != 1)
            return raiseServerError(ctx, sqlerr::invalidLikeEscape(e));
        esc = e[0];
    }
    sqlite3_result_int(ctx, likeMatch(textArg(argv[0]), textArg(argv[1]), esc) ? 1 : 0);
}

// ---- dates

void fnGetDate(sqlite3_context* ctx, int, sqlite3_value**) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    // Milliseconds are rounded to datetime's 1/300 s ticks and back. 2 ms gives tick 1 and .003, 5
    // ms gives tick 2 and .007, 998 ms gives .997, and 999 ms gives tick 300, which is 1000.
    const int ms = static_cast<int>(tv.tv_usec / 1000);
    const int ticks = (ms * 3 + 5) / 10;
    const int rounded = (ticks * 10 + 1) / 3;
    if (rounded == 1000) // .999 is the next second, maybe the next day
        return resultText(ctx, storeDateTime(QDateTime::fromMSecsSinceEpoch(qint64(tv.tv_sec) * 1000 + ms)));
    // Otherwise local time is written directly as yyyy-mm-dd hh:mm:ss.mmm, the 23-character form
    // that fnCast's fast path recognises.
    tm local;
    localtime_r(&tv.tv_sec, &local);
    char buf[32];
    const int n = snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, rounded);
    sqlite3_result_text(ctx, buf, n, SQLITE_TRANSIENT);
}

// The session's SET DATEFORMAT, as useDateOrder gave it to the function.
DateOrder dateOrderOf(sqlite3_context* ctx) {
    // Null user data, as left by registerFunctions, means MDY.
    const auto* order = static_cast<const DateOrder*>(sqlite3_user_data(ctx));
    return order ? *order : DateOrder::MDY;
}

// Text read as a datetime, or SQL Server's 241/242 raised.
std::optional<QDateTime> readDateArg(sqlite3_context* ctx, const QString& text, DateOrder order) {
    // Text already in the stored datetime form is taken as it is, before the order-dependent
    // reading is tried.
    if (const auto stored = parseStoredDateTime(text))
        return stored;
    const DateReading r = readDateText(text, order);
    if (r.error == 0)
        return r.value;
    // Any error other than 242 is reported as a conversion failure. The error is already set on
    // ctx, so callers return at once on nullopt without writing a result.
    raiseServerError(ctx, r.error == 242 ? sqlerr::dateOutOfRange() : sqlerr::dateConversionFailed());
    return std::nullopt;
}

// datetime ends at 9999-12-31 and starts at 1753-01-01.
bool inDatetimeRange(const QDateTime& dt) { return dt.date().year() >= 1753 && dt.date().year() <= 9999; }

std::optional<QDateTime> dateArg(sqlite3_context* ctx, sqlite3_value* v) {
    return readDateArg(ctx, textArg(v), dateOrderOf(ctx));
}

QString datePart(const QString& p) {
    // SQL Server's part names and abbreviations are accepted in any case and mapped to one name
    // each; note that 'y' is dayofyear, not year, and 'n' is minute. An unknown part gives an
    // empty string, which each caller sends to its invalid-option error.
    const QString s = p.toLower();
    if (s == "yy" || s == "yyyy" || s == "year")
        return "year";
    if (s == "mm" || s == "m" || s == "month")
        return "month";
    if (s == "dd" || s == "d" || s == "day")
        return "day";
    if (s == "hh" || s == "hour")
        return "hour";
    if (s == "mi" || s == "n" || s == "minute")
        return "minute";
    if (s == "ss" || s == "s" || s == "second")
        return "second";
    if (s == "ms" || s == "millisecond")
        return "millisecond";
    if (s == "dw" || s == "weekday")
        return "weekday";
    if (s == "dy" || s == "y" || s == "dayofyear")
        return "dayofyear";
    if (s == "wk" || s == "ww" || s == "week")
        return "week";
    if (s == "qq" || s == "q" || s == "quarter")
        return "quarter";
    return {};
}

void fnDateAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const QString part = datePart(textArg(argv[0]));
    // The count is read as an integer, so SQLite truncates a fraction such as 1.9 to 1.
    const qint64 n = sqlite3_value_int64(argv[1]);
    const auto dt = dateArg(ctx, argv[2]);
    if (!dt)
        return;
    QDateTime r = *dt;
    if (part == "year")
        r = r.addYears(int(n));
    else if (part == "quarter")
        r = r.addMonths(int(3 * n));
    else if (part == "month")
        r = r.addMonths(int(n));
    else if (part == "day" || part == "dayofyear" || part == "weekday")
        r = r.addDays(n);
    else if (part == "week")
        r = r.addDays(7 * n);
    else if (part == "hour")
        r = r.addSecs(3600 * n);
    else if (part == "minute")
        r = r.addSecs(60 * n);
    else if (part == "second")
        r = r.addSecs(n);
    else if (part == "millisecond")
        r = r.addMSecs(n);
    else
        return raiseServerError(ctx, sqlerr::notADateaddOption(textArg(argv[0])));
    // The range is checked after adding, so a result before 1753 or after 9999 raises an overflow
    // instead of being stored.
    if (!inDatetimeRange(r))
        return raiseServerError(ctx, sqlerr::datetimeAddOverflow());
    resultText(ctx, storeDateTime(r));
}

// datetime + n and datetime - n: n days, a fraction being part of a day.
void fnDatetimeAddDays(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const auto dt = dateArg(ctx, argv[0]);
    if (!dt)
        return;
    const double days = sqlite3_value_double(argv[1]);
    // The negated test also rejects NaN and infinity, and it stops huge values before the
    // millisecond product is formed.
    if (!(std::fabs(days) < 3.0e6)) // wider than datetime's whole range
        return raiseServerError(ctx, sqlerr::datetimeAddOverflow());
    // The fraction is part of a day: 1.5 adds 129600000 ms, which is one day and twelve hours.
    const QDateTime r = dt->addMSecs(std::llround(days * 86400000.0));
    if (!inDatetimeRange(r))
        return raiseServerError(ctx, sqlerr::datetimeAddOverflow());
    resultText(ctx, storeDateTime(r));
}

void fnDateDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const QString part = datePart(textArg(argv[0]));
    const auto a = dateArg(ctx, argv[1]);
    if (!a)
        return;
    const auto b = dateArg(ctx, argv[2]);
    if (!b)
        return;
    // For example, year gives 1 from 2023-12-31 to 2024-01-01, and a first date later than the
    // second gives a negative count. For week, each date is moved back to its Sunday (dayOfWeek %
    // 7 is 0 on Sunday) and the days between are divided by 7, so Saturday 2024-01-06 to Sunday
    // 2024-01-07 is 1. Hour and minute first truncate both values to the hour or the minute.
    qint64 r = 0;
    // Boundaries crossed, as SQL Server counts them.
    if (part == "year")
        r = b->date().year() - a->date().year();
    else if (part == "quarter")
        r = (b->date().year() * 4 + (b->date().month() - 1) / 3) - (a->date().year() * 4 + (a->date().month() - 1) / 3);
    else if (part == "month")
        r = (b->date().year() * 12 + b->date().month()) - (a->date().year() * 12 + a->date().month());
    else if (part == "day" || part == "dayofyear" || part == "weekday")
        r = a->date().daysTo(b->date());
    else if (part == "week")
        r = (a->date().addDays(-(a->date().dayOfWeek() % 7)).daysTo(b->date().addDays(-(b->date().dayOfWeek() % 7)))) /
            7;
    else if (part == "hour")
        r = (QDateTime(b->date(), QTime(b->time().hour(), 0)).toSecsSinceEpoch() -
             QDateTime(a->date(), QTime(a->time().hour(), 0)).toSecsSinceEpoch()) /
            3600;
    else if (part == "minute")
        r = (QDateTime(b->date(), QTime(b->time().hour(), b->time().minute())).toSecsSinceEpoch() -
             QDateTime(a->date(), QTime(a->time().hour(), a->time().minute())).toSecsSinceEpoch()) /
            60;
    else if (part == "second")
        r = a->secsTo(*b);
    else if (part == "millisecond")
        r = a->msecsTo(*b);
    else
        return raiseServerError(ctx, sqlerr::notADatediffOption(textArg(argv[0])));
    sqlite3_result_int64(ctx, r);
}

void fnDatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const QString part = datePart(textArg(argv[0]));
    const auto d = dateArg(ctx, argv[1]);
    if (!d)
        return;
    // Week counts weeks that start on Sunday, with the week holding January 1 as week 1. In 2024,
    // whose January 1 is a Monday, Jan 6 is week 1 and Jan 7 is week 2.
    int r = 0;
    if (part == "year")
        r = d->date().year();
    else if (part == "quarter")
        r = (d->date().month() - 1) / 3 + 1;
    else if (part == "month")
        r = d->date().month();
    else if (part == "day")
        r = d->date().day();
    else if (part == "dayofyear")
        r = d->date().dayOfYear();
    else if (part == "weekday")
        r = d->date().dayOfWeek() % 7 + 1; // Sunday = 1, as with DATEFIRST 7
    else if (part == "week")
        r = (d->date().dayOfYear() + QDate(d->date().year(), 1, 1).dayOfWeek() % 7 - 1) / 7 + 1;
    else if (part == "hour")
        r = d->time().hour();
    else if (part == "minute")
        r = d->time().minute();
    else if (part == "second")
        r = d->time().second();
    else if (part == "millisecond")
        r = d->time().msec();
    else
        return raiseServerError(ctx, sqlerr::notADatepartOption(textArg(argv[0])));
    sqlite3_result_int(ctx, r);
}

// ---- strings

void fnSubstring(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    qint64 start = sqlite3_value_int64(argv[1]);
    qint64 len = sqlite3_value_int64(argv[2]);
    // Only a negative length raises; zero gives an empty result.
    if (len < 0)
        return raiseServerError(ctx, sqlerr::invalidSubstringLength());
    // A start before 1 eats into the length (SUBSTRING('abc', 0, 2) = 'a').
    qint64 end = start + len; // exclusive, 1-based
    // start is clamped after end is fixed. SUBSTRING(x, -3, 2) gives end -1, so the length becomes
    // 0 and the result is empty.
    if (start < 1)
        start = 1;
    if (end <= start)
        len = 0;
    else
        len = end - start;
    // Binary values are cut by bytes. from and count are clamped, so a start past the end gives an
    // empty blob: for 5 bytes, start 7 gives from 5 and count 0.
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB) {
        const auto* p = static_cast<const char*>(sqlite3_value_blob(argv[0]));
        const qint64 n = sqlite3_value_bytes(argv[0]);
        const qint64 from = std::min(start - 1, n);
        const qint64 count = std::min(len, n - from);
        sqlite3_result_blob(ctx, p + from, static_cast<int>(count), SQLITE_TRANSIENT);
        return;
    }
    // Text is cut in QString units, and mid past the end gives an empty string.
    resultText(ctx, textArg(argv[0]).mid(start - 1, len));
}

void fnCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const QString find = textArg(argv[0]);
    const QString in = textArg(argv[1]);
    // A start below 1 searches from the beginning.
    qint64 start = argc == 3 ? sqlite3_value_int64(argv[2]) : 1;
    if (start < 1)
        start = 1;
    if (find.isEmpty())
        return sqlite3_result_int(ctx, 0);
    // The search is case-insensitive. indexOf's -1 for not found becomes 0, and a hit at index 0
    // becomes 1.
    const int at = in.indexOf(find, static_cast<int>(start - 1), Qt::CaseInsensitive);
    sqlite3_result_int(ctx, at + 1);
}

void fnUpper(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    resultText(ctx, textArg(argv[0]).toUpper());
}

void fnLower(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    resultText(ctx, textArg(argv[0]).toLower());
}

void fnLen(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    // Binary length is in bytes. Text ignores trailing blanks but counts leading ones, so 'ab  '
    // gives 2 and '  ab' gives 4.
    if (sqlite3_value_type(argv[0]) == SQLITE_BLOB)
        return sqlite3_result_int(ctx, sqlite3_value_bytes(argv[0]));
    sqlite3_result_int(ctx, static_cast<int>(rtrimBlanks(textArg(argv[0])).size()));
}

// tsql_datalength(value [, bytes]): bytes is the type's fixed size, or -1 for one byte a character
// (varchar in the code page), -2 for two (nvarchar); without it, the bytes the value holds.
void fnDataLength(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    if (argc == 2) {
        // With -2, 'abc' gives 6; with -1 it gives 3, counting QString units. A bytes value of 0
        // falls through to the stored size below.
        const int bytes = sqlite3_value_int(argv[1]);
        if (bytes > 0)
            return sqlite3_result_int(ctx, bytes);
        if (bytes < 0)
            return sqlite3_result_int64(ctx, -bytes * static_cast<qint64>(textArg(argv[0]).size()));
    }
    // Without a size hint, text and blobs report their stored byte count (UTF-8 for text),
    // integers 4 and anything else 8.
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_BLOB || t == SQLITE_TEXT)
        return sqlite3_result_int(ctx, sqlite3_value_bytes(argv[0]));
    sqlite3_result_int(ctx, t == SQLITE_INTEGER ? 4 : 8);
}

void fnLeft(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    // A length beyond the string returns the whole string.
    if (n < 0)
        return raiseServerError(ctx, sqlerr::invalidLeftLength());
    resultText(ctx, textArg(argv[0]).left(n));
}

void fnRight(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    // As in LEFT, a length beyond the string returns it whole.
    if (n < 0)
        return raiseServerError(ctx, sqlerr::invalidRightLength());
    resultText(ctx, textArg(argv[0]).right(n));
}

void fnReplace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    QString s = textArg(argv[0]);
    const QString find = textArg(argv[1]);
    // Matching is case-insensitive. An empty search string leaves s unchanged.
    if (!find.isEmpty())
        s.replace(find, textArg(argv[2]), Qt::CaseInsensitive);
    resultText(ctx, s);
}

void fnReplicate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    // A negative count gives NULL, not an error. The cap of 8000 is on the number of repeats, not
    // on the result's length.
    if (n < 0)
        return sqlite3_result_null(ctx);
    resultText(ctx, textArg(argv[0]).repeated(static_cast<int>(std::min<qint64>(n, 8000))));
}

void fnSpace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[0]);
    // A negative count gives NULL, and the result is capped at 8000 blanks.
    if (n < 0)
        return sqlite3_result_null(ctx);
    resultText(ctx, QString(static_cast<int>(std::min<qint64>(n, 8000)), ' '));
}

void fnNewId(sqlite3_context* ctx, int, sqlite3_value**) {
    // Upper-case and hyphenated, without braces.
    resultText(ctx, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

// d as a 64-bit integer; nullopt outside that range, where the cast itself is undefined.
std::optional<qint64> int64Of(double d) {
    // 2^63 is exact as a double, and INT64_MAX + 1 equals it, so the upper bound is exclusive. The
    // negated test also rejects NaN.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!(d >= -kTwoTo63 && d < kTwoTo63))
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<double> numberOf(const QString& text) {
    bool ok = false;
    // Surrounding whitespace is ignored, and blank text is not a number.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const double d = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

void fnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // NULL and blobs give 0, not NULL.
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT)
        return sqlite3_result_int(ctx, 1);
    if (t != SQLITE_TEXT)
        return sqlite3_result_int(ctx, 0);
    sqlite3_result_int(ctx, numberOf(textArg(argv[0])) ? 1 : 0);
}

// a + b: numbers add, strings join, a string meeting a number is converted to it.
void fnAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv))
        return sqlite3_result_null(ctx);
    const int ta = sqlite3_value_type(argv[0]);
    const int tb = sqlite3_value_type(argv[1]);
    const bool sa = ta == SQLITE_TEXT, sb = tb == SQLITE_TEXT;
    // Two strings are joined as raw UTF-8 bytes without decoding.
    if (sa && sb) {
        const int na = sqlite3_value_bytes(argv[0]);
        const int nb = sqlite3_value_bytes(argv[1]);
        QByteArray out;
        out.reserve(na + nb);
        out.append(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), na);
        out.append(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])), nb);
        sqlite3_result_text(ctx, out.constData(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
        return;
    }
    // A blob meeting any other type takes the number path, where its bytes are read as text.
    if (ta == SQLITE_BLOB && tb == SQLITE_BLOB) {
        QByteArray out(static_cast<const char*>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]));
        out.append(static_cast<const char*>(sqlite3_value_blob(argv[1])), sqlite3_value_bytes(argv[1]));
        sqlite3_result_blob(ctx, out.constData(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
        return;
    }
    // Integers stay exact and reals stay double. Text is tried as a 64-bit integer first, then as
    // a double. Text that neither can read raises error 245 and returns false, leaving that error
    // as the result.
    auto asNumber = [&](sqlite3_value* v, int t, double& d, bool& isInt, qint64& i) -> bool {
        if (t == SQLITE_INTEGER) {
            i = sqlite3_value_int64(v);
            d = double(i);
            isInt = true;
            return true;
        }
        if (t == SQLITE_FLOAT) {
            d = sqlite3_value_double(v);
            isInt = false;
            return true;
        }
        const QString s = textArg(v).trimmed();
        bool ok = false;
        i = s.toLongLong(&ok);
        if (ok) {
            d = double(i);
            isInt = true;
            return true;
        }
        d = s.toDouble(&ok);
        isInt = false;
        if (!ok)
            raiseServerError(
                ctx, 245, "Conversion failed when converting the varchar value '" + textArg(v) + "' to data type int.");
        return ok;
    };
    double da = 0, db = 0;
    qint64 ia = 0, ib = 0;
    bool inta = false, intb = false;
    // The second operand is not converted when the first fails, so only one error is raised.
    if (!asNumber(argv[0], ta, da, inta, ia) || !asNumber(argv[1], tb, db, intb, ib))
        return;
    // The sum is an integer only when both sides are: '12' + 3 gives 15, '1.5' + 1 gives 2.5.
    if (inta && intb)
        sqlite3_result_int64(ctx, ia + ib);
    else
        sqlite3_result_double(ctx, da + db);
}

// tsql_cast(value, type, length, scale, style, flags): CONVERT/CAST and the
// ---- arithmetic

// a / b and a % b as SQLite computes them (integers truncate toward zero), with SQL Server's
// error for a zero divisor.
void divideOrModulo(sqlite3_context* ctx, sqlite3_value** argv, bool modulo) {
    // numeric_type applies SQLite's numeric affinity, so text that looks like a number is divided
    // as one.
    const int ta = sqlite3_value_numeric_type(argv[0]);
    const int tb = sqlite3_value_numeric_type(argv[1]);
    if (ta == SQLITE_NULL || tb == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
        const qint64 a = sqlite3_value_int64(argv[0]);
        const qint64 b = sqlite3_value_int64(argv[1]);
        if (b == 0)
            return raiseServerError(ctx, sqlerr::divideByZero());
        // For a divisor of -1, modulo is always 0 and the quotient is -a, except INT64_MIN, which
        // is returned unchanged.
        if (b == -1) // INT64_MIN / -1 does not fit
            return modulo ? sqlite3_result_int64(ctx, 0) : sqlite3_result_int64(ctx, a == INT64_MIN ? a : -a);
        return sqlite3_result_int64(ctx, modulo ? a % b : a / b);
    }
    const double a = sqlite3_value_double(argv[0]);
    const double b = sqlite3_value_double(argv[1]);
    // A zero divisor raises for reals as well, so 1.0 / 0.0 is an error rather than infinity.
    if (b == 0.0)
        return raiseServerError(ctx, sqlerr::divideByZero());
    // fmod keeps the dividend's sign: -7.5 % 2 gives -1.5.
    sqlite3_result_double(ctx, modulo ? std::fmod(a, b) : a / b);
}

void fnDivide(sqlite3_context* ctx, int, sqlite3_value** argv) { divideOrModulo(ctx, argv, false); }
void fnModulo(sqlite3_context* ctx, int, sqlite3_value** argv) { divideOrModulo(ctx, argv, true); }

struct IntegerRange {
    const char* type;
    qint64 lo, hi;
};
// Looked up by exact lower-case type name; integerRange returns nullptr for any other name, such
// as bit or numeric.
const IntegerRange kIntegerRanges[] = {
    {"tinyint", 0, 255}, {"smallint", -32768, 32767}, {"int", INT32_MIN, INT32_MAX}, {"bigint", INT64_MIN, INT64_MAX}};

const IntegerRange* integerRange(std::string_view type) {
    for (const IntegerRange& r : kIntegerRanges)
        if (type == r.type)
            return &r;
    return nullptr;
}

// The overflow SQL Server reports for a value out of an integer type's range: 220 with the
// value for the narrow types, 8115 for int and bigint.
void integerOverflow(sqlite3_context* ctx, const IntegerRange& r, const QString& value) {
    const QString type = QString::fromLatin1(r.type);
    // Split by hi: tinyint and smallint, whose hi is at most 32767, get 220 naming the value; int
    // and bigint get 8115.
    if (r.hi <= 32767)
        return raiseServerError(ctx, sqlerr::overflowForType(type, value));
    raiseServerError(ctx, sqlerr::arithmeticOverflow(type));
}

// tsql_intop(op, a, b, type): + - * on two integer types, in the type of higher precedence.
void fnIntOp(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // Only the first byte of op is read, and anything other than '+' or '-' multiplies.
    const char op = static_cast<char>(*sqlite3_value_text(argv[0]));
    const std::string_view type(reinterpret_cast<const char*>(sqlite3_value_text(argv[3])),
                                static_cast<size_t>(sqlite3_value_bytes(argv[3])));
    const IntegerRange* range = integerRange(type);
    const qint64 a = sqlite3_value_int64(argv[1]);
    const qint64 b = sqlite3_value_int64(argv[2]);
    qint64 v = 0;
    // The builtins report a 64-bit wrap in wrapped and still store the wrapped value in v.
    const bool wrapped = op == '+'   ? __builtin_add_overflow(a, b, &v)
                         : op == '-' ? __builtin_sub_overflow(a, b, &v)
                                     : __builtin_mul_overflow(a, b, &v);
    // A type name not in the table returns the 64-bit result unchecked.
    if (!range)
        return sqlite3_result_int64(ctx, v);
    // smallint 32767 + 1 gives 32768, above hi, so error 220 names 32768. A 64-bit wrap passes the
    // text overflow instead.
    if (wrapped || v < range->lo || v > range->hi)
        return integerOverflow(ctx, *range, wrapped ? QString("overflow") : QString::number(v));
    sqlite3_result_int64(ctx, v);
}

// conversion of a value stored into a column. flags: 1 = the value is a
// datetime, 2 = storing into a column (too long a string is an error).
void fnCast(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const std::string_view type(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                                static_cast<size_t>(sqlite3_value_bytes(argv[1])));
    const auto typeName = [&] { return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())); };
    const qint64 length = sqlite3_value_int64(argv[2]);
    const int scale = sqlite3_value_int(argv[3]);
    // A NULL style reads as 0. The datetime branch checks the argument's type again to tell a
    // given style 0 from none.
    const int style = sqlite3_value_type(argv[4]) == SQLITE_NULL ? 0 : sqlite3_value_int(argv[4]);
    const int flags = sqlite3_value_int(argv[5]);
    const bool fromDate = flags & 1;
    const bool storing = flags & 2;
    const int vt = sqlite3_value_type(argv[0]);
    const bool character = type == "char" || type == "varchar" || type == "nchar" || type == "nvarchar" ||
                           type == "text" || type == "ntext";
    if (character) {
        // char(n) and nchar(n) are padded with blanks to their length.
        const bool fixed = (type == "char" || type == "nchar") && length > 0;
        // leftJustified pads but never cuts, and s is already cut to length before it is padded.
        const auto padded = [&](const QString& v) { return fixed ? v.leftJustified(length, ' ') : v; };
        QString s;
        // 23 bytes is the yyyy-mm-dd hh:mm:ss.mmm form that fnGetDate writes.
        if (fromDate && (style == 0 || style == 100) && sqlite3_value_bytes(argv[0]) == 23) {
            // The common case (GetDate() into a text column) without QDateTime,
            // which asks the system for its time zone on every use.
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            int f[7] = {};
            // The month check keeps the kMonths index in bounds.
            if (sscanf(p, "%4d-%2d-%2d %2d:%2d:%2d.%3d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6]) == 7 &&
                f[1] >= 1 && f[1] <= 12) {
                char buf[40];
                // Midnight and noon show as 12. For example, 2024-03-05 14:07:09.123 becomes 'Mar
                // 5 2024  2:07PM', dropping the seconds and milliseconds.
                const int h12 = f[3] % 12 == 0 ? 12 : f[3] % 12;
                int n = snprintf(buf, sizeof buf, "%s %2d %d %2d:%02d%s", kMonths[f[1] - 1], f[2], f[0], h12, f[4],
                                 f[3] < 12 ? "AM" : "PM");
                // A shorter target cuts the formatted text without error.
                if (length > 0 && n > length)
                    n = static_cast<int>(length);
                sqlite3_result_text(ctx, buf, n, SQLITE_TRANSIENT);
                return;
            }
        }
        if (fromDate) {
            const auto dt = parseDateTime(textArg(argv[0]));
            // Text that is not a datetime is returned unchanged.
            if (!dt)
                return resultText(ctx, textArg(argv[0]));
            const auto f = formatDateTime(*dt, style);
            if (!f)
                return raiseServerError(ctx, sqlerr::invalidDateStyle(QString::number(style)));
            s = *f;
            if (length > 0)
                s = s.left(length); // a date is cut to fit, never refused
            return resultText(ctx, s);
        }
        // An integer too long for the target raises when storing and otherwise gives '*', so
        // CAST(12345 AS char(3)) is '*'.
        if (vt == SQLITE_INTEGER) {
            s = QString::number(sqlite3_value_int64(argv[0]));
            if (length > 0 && s.size() > length)
                return storing ? raiseServerError(ctx, sqlerr::wouldBeTruncated()) : resultText(ctx, "*");
            return resultText(ctx, padded(s));
        }
        if (vt == SQLITE_FLOAT) {
            // Reals are written with 15 significant digits.
            s = QString::number(sqlite3_value_double(argv[0]), 'g', 15);
        } else if (vt == SQLITE_BLOB) {
            // Blob bytes are read one character per byte.
            s = QString::fromLatin1(static_cast<const char*>(sqlite3_value_blob(argv[0])),
                                    sqlite3_value_bytes(argv[0]));
        } else {
            s = textArg(argv[0]);
        }
        if (length > 0 && s.size() > length) {
            // Only non-blank characters past the length fail a store: 'ab  ' into varchar(2) is
            // cut to 'ab' without error, while 'abc' is refused.
            if (storing && rtrimBlanks(s).size() > length)
                return raiseServerError(ctx, sqlerr::wouldBeTruncated());
            s = s.left(length);
        }
        return resultText(ctx, padded(s));
    }
    if (type == "datetime" || type == "smalldatetime") {
        if (vt == SQLITE_TEXT) {
            // CONVERT's style says in which order the text gives day, month and year.
            const bool styled = sqlite3_value_type(argv[4]) != SQLITE_NULL;
            if (styled && isHijriStyle(style))
                return raiseServerError(ctx, sqlerr::hijriStylesNotImplemented());
            // Without a style, SET DATEFORMAT's order applies. A given style maps to its own
            // order, or to nullopt when it is not an input style.
            const auto order = styled ? inputStyleOrder(style, dateOrderOf(ctx)) : dateOrderOf(ctx);
            if (!order)
                return raiseServerError(ctx, sqlerr::invalidDateInputStyle(QString::number(style)));
            const auto dt = readDateArg(ctx, textArg(argv[0]), *order);
            if (!dt)
                return;
            return resultText(ctx, storeDateTime(*dt));
        }
        if (vt == SQLITE_INTEGER || vt == SQLITE_FLOAT) { // days since 1900-01-01
            const double days = sqlite3_value_double(argv[0]);
            // datetime runs from 1753-01-01 (day -53690) to 9999-12-31 (day 2958463)
            if (!(days >= -53690.0 && days < 2958464.0))
                return raiseServerError(ctx, sqlerr::datetimeOverflow());
            const QDateTime base(QDate(1900, 1, 1), QTime(0, 0));
            // The fraction is part of a day, rounded to milliseconds: 1.25 becomes 1900-01-02
            // 06:00.
            const QDateTime dt = base.addMSecs(qint64(std::llround(days * 86400000.0)));
            if (!inDatetimeRange(dt)) // the 1/300 s rounding of 9999-12-31 23:59:59.999
                return raiseServerError(ctx, sqlerr::datetimeOverflow());
            return resultText(ctx, storeDateTime(dt));
        }
        // Only text and numbers reach this point successfully; any other type raises
        // imageToDatetime.
        return raiseServerError(ctx, sqlerr::imageToDatetime());
    }
    if (type == "binary" || type == "varbinary" || type == "image" || type == "timestamp") {
        QByteArray b;
        if (vt == SQLITE_BLOB)
            b = QByteArray(static_cast<const char*>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]));
        else
            b = QByteArray(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]));
        // Too long a value raises when storing and is cut otherwise. Shorter values are not
        // padded.
        if (length > 0 && b.size() > length) {
            if (storing)
                return raiseServerError(ctx, sqlerr::wouldBeTruncated());
            b = b.left(length);
        }
        sqlite3_result_blob(ctx, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        return;
    }
    // Passed through as text, unchanged.
    if (type == "uniqueidentifier")
        return resultText(ctx, textArg(argv[0]));
    // Numbers.
    double d = 0;
    qint64 i = 0;
    bool isInt = false;
    // d is always set; i holds the value only when isInt says it is exact.
    if (vt == SQLITE_INTEGER) {
        i = sqlite3_value_int64(argv[0]);
        d = double(i);
        isInt = true;
    } else if (vt == SQLITE_FLOAT) {
        d = sqlite3_value_double(argv[0]);
    } else if (vt == SQLITE_TEXT) {
        const QString s = textArg(argv[0]).trimmed();
        bool ok = false;
        i = s.toLongLong(&ok);
        if (ok) {
            d = double(i);
            isInt = true;
        } else {
            d = s.toDouble(&ok);
            // bit is an integer target here, though integerRange has no entry for it.
            const bool intTarget =
                type == "int" || type == "smallint" || type == "tinyint" || type == "bigint" || type == "bit";
            // The error path is taken when the text is no number, or when it is a non-integer
            // number like '1.5' bound for an integer type or bit.
            if (!ok || (intTarget && !s.isEmpty())) {
                // Blank text converts to 0, except for numeric and decimal, which raise a
                // conversion error.
                if (s.isEmpty() && type != "numeric" && type != "decimal") {
                    i = 0;
                    isInt = true;
                } else {
                    const QString src = fromDate ? "datetime" : "varchar";
                    // numeric, decimal, money, float and real raise errorConvertingDataType. The
                    // rest, such as int, raise conversionFailed naming the text.
                    if (type == "numeric" || type == "decimal" || type == "money" || type == "float" || type == "real")
                        return raiseServerError(ctx, sqlerr::errorConvertingDataType(src, typeName()));
                    return raiseServerError(ctx, sqlerr::conversionFailed(src, textArg(argv[0]), typeName()));
                }
            }
        }
    } else {
        // Blobs cannot become numbers.
        return raiseServerError(ctx, sqlerr::imageConversionNotAllowed(typeName()));
    }
    // Any nonzero value, integer or real, gives 1.
    if (type == "bit")
        return sqlite3_result_int(ctx, (isInt ? i != 0 : d != 0) ? 1 : 0);
    // real is returned as a double, with no narrowing.
    if (type == "float" || type == "real")
        return sqlite3_result_double(ctx, d);
    auto overflow = [&] { raiseServerError(ctx, sqlerr::arithmeticOverflow(typeName())); };
    if (const IntegerRange* range = integerRange(type)) {
        // Reals are truncated toward zero: 3.9 into tinyint gives 3, while 300 raises 220 naming
        // 300. For reals beyond 64 bits, the message shows d with 15 digits.
        const std::optional<qint64> v = isInt ? i : int64Of(std::trunc(d));
        if (!v || *v < range->lo || *v > range->hi)
            return integerOverflow(ctx, *range, v ? QString::number(*v) : QString::number(d, 'g', 15));
        return sqlite3_result_int64(ctx, *v);
    }
    // numeric, decimal, money: round to the scale. Whole numbers are kept as 64-bit
    // integers, so a wider precision still overflows past their range.
    if (scale == 0) {
        // Rounds half away from zero, with length as the precision. numeric(3,0) takes 999.4 as
        // 999, but 999.6 rounds to 1000, which is not below 10^3, so it overflows. A length of 0
        // or at least 19 only needs the 64-bit range.
        const std::optional<qint64> v = isInt ? i : int64Of(std::round(d));
        const bool fits = v && (length <= 0 || length >= 19 || std::fabs(double(*v)) < std::pow(10.0, double(length)));
        if (!fits)
            return overflow();
        return sqlite3_result_int64(ctx, *v);
    }
    // d is rounded to scale decimal places and kept as a double: 1.25 at scale 1 gives round(12.5)
    // / 10 = 1.3.
    const double f = std::pow(10.0, scale);
    sqlite3_result_double(ctx, std::round(d * f) / f);
}

} // namespace

void raiseServerError(sqlite3_context* ctx, int number, const QString& text) {
    // The error travels as ACC#number#text in the SQLite error message, from which takeServerError
    // recovers it.
    const QByteArray m = ("ACC#" + QString::number(number) + '#' + text).toUtf8();
    sqlite3_result_error(ctx, m.constData(), static_cast<int>(m.size()));
}

void raiseServerError(sqlite3_context* ctx, const Exception& error) {
    raiseServerError(ctx, error.number(), error.description());
}

// Without the ACC# prefix or a second '#', this returns false and leaves number and text
// untouched. It splits at the first '#' after the prefix, so text may contain '#'; a non-numeric
// number becomes 0.
bool takeServerError(const QString& message, int& number, QString& text) {
    if (!message.startsWith("ACC#"))
        return false;
    const int hash = message.indexOf('#', 4);
    if (hash < 0)
        return false;
    number = message.mid(4, hash - 4).toInt();
    text = message.mid(hash + 1);
    return true;
}

bool likeMatch(const QString& pattern, const QString& value, QChar escape) {
    // Both pattern and value start at index 0, and the whole value must match.
    return likeAt(pattern, 0, value, 0, escape);
}

namespace {

// args is an exact argument count, so a name with two arities appears in two rows.
struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    // Marks the function SQLITE_DETERMINISTIC for SQLite; it is off for getdate and newid, whose
    // results change from call to call.
    bool deterministic;
    bool readsDates; // reads text as a date, in the session's SET DATEFORMAT
};

// Registering like with 2 and 3 arguments replaces SQLite's own LIKE and LIKE ... ESCAPE.
const Fn kFunctions[] = {
    {"like", 2, fnLike, true, false},
    {"like", 3, fnLike, true, false},
    {"tsql_getdate", 0, fnGetDate, false, false},
    {"tsql_add", 2, fnAdd, true, false},
    {"tsql_substring", 3, fnSubstring, true, false},
    {"tsql_charindex", 2, fnCharIndex, true, false},
    {"tsql_charindex", 3, fnCharIndex, true, false},
    {"tsql_upper", 1, fnUpper, true, false},
    {"tsql_lower", 1, fnLower, true, false},
    {"tsql_len", 1, fnLen, true, false},
    {"tsql_datalength", 1, fnDataLength, true, false},
    {"tsql_datalength", 2, fnDataLength, true, false},
    {"tsql_divide", 2, fnDivide, true, false},
    {"tsql_modulo", 2, fnModulo, true, false},
    {"tsql_intop", 4, fnIntOp, true, false},
    {"tsql_left", 2, fnLeft, true, false},
    {"tsql_right", 2, fnRight, true, false},
    {"tsql_replace", 3, fnReplace, true, false},
    {"tsql_replicate", 2, fnReplicate, true, false},
    {"tsql_space", 1, fnSpace, true, false},
    {"tsql_newid", 0, fnNewId, false, false},
    {"tsql_isnumeric", 1, fnIsNumeric, true, false},
    {"tsql_cast", 6, fnCast, true, true},
    {"tsql_dateadd", 3, fnDateAdd, true, true},
    {"tsql_datetime_add_days", 2, fnDatetimeAddDays, true, true},
    {"tsql_datediff", 3, fnDateDiff, true, true},
    {"tsql_datepart", 2, fnDatePart, true, true},
};

void registerFunction(sqlite3* db, const Fn& f, const DateOrder* order) {
    // SQLite keeps order as user data with no destructor, so the DateOrder must outlive its use by
    // the connection. The const_cast only fits the void* parameter.
    sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0),
                               const_cast<DateOrder*>(order), f.fn, nullptr, nullptr, nullptr);
}

} // namespace

void registerFunctions(sqlite3* db) {
    // Every function starts with null user data, so date readers use MDY until useDateOrder runs.
    sqlite3_create_collation_v2(db, "TSQL_CI", SQLITE_UTF8, nullptr, collateCi, nullptr);
    for (const Fn& f : kFunctions)
        registerFunction(db, f, nullptr);
}

// Registering a name again with the same argument count replaces the earlier definition. Only
// readsDates rows are touched, and nullptr returns them to MDY.
void useDateOrder(sqlite3* db, const DateOrder* order) {
    for (const Fn& f : kFunctions)
        if (f.readsDates)
            registerFunction(db, f, order);
}

} // namespace ado::embedded
