// Dates in the embedded server, against SQL Server's documentation: "CAST and
// CONVERT (Transact-SQL)" (date and time styles), "SET DATEFORMAT (Transact-SQL)",
// "datetime (Transact-SQL)" (string formats, rounding of fractional seconds) and
// "Server configuration: two digit year cutoff" (2049).
#include "EmbeddedTestUtil.h"
#include <QDateTime>

using namespace embeddedtest;

namespace {

// Each test gets a fresh site and a connection c to a new database; session options a test sets,
// such as DATEFORMAT, stay on c for the rest of that test.
class EmbeddedDates : public ::testing::Test {
protected:
    void SetUp() override {
        site.createDatabase("Telvane");
        c = site.connect("Telvane");
    }
    // A datetime expression written out as style 121, yyyy-mm-dd hh:mi:ss.mmm.
    QString asText(const ado::ConnectionPtr& conn, const QString& datetimeExpr) const {
        // Style 121 writes every part including milliseconds, so comparing this text checks the
        // date and the rounding together; varchar(23) is exactly as long as 2026-12-13
        // 00:00:00.000.
        return scalar(conn, "select convert(varchar(23), " + datetimeExpr + ", 121)").toString();
    }
    // Uses the fixture's connection, so the result follows whatever DATEFORMAT that session has.
    QString asText(const QString& datetimeExpr) const { return asText(c, datetimeExpr); }

    testsupport::TempSite site;
    ado::ConnectionPtr c;
};

TEST_F(EmbeddedDates, ConvertReadsTextInTheOrderOfItsStyle) {
    struct Case {
        const char* text;
        int style;
        const char* want;
    };
    // Each case gives the text, the style that says how to read it, and the value expected back in
    // style 121. Time-only styles such as 108 and 114 land on 1900-01-01. Two-digit years in
    // styles 1, 2, 3 and 12 go through the cutoff, so 26 becomes 2026. In the last case, 15:5 is 5
    // ms, which is 1.5 three-hundredths of a second; that rounds to 2, written as .007.
    const Case cases[] = {
        {"12/13/2026", 101, "2026-12-13 00:00:00.000"},
        {"12/13/26", 1, "2026-12-13 00:00:00.000"},
        {"26.12.13", 2, "2026-12-13 00:00:00.000"},
        {"2026.12.13", 102, "2026-12-13 00:00:00.000"},
        {"13/12/2026", 103, "2026-12-13 00:00:00.000"},
        {"13/12/26", 3, "2026-12-13 00:00:00.000"},
        {"13.12.2026", 104, "2026-12-13 00:00:00.000"},
        {"13-12-2026", 105, "2026-12-13 00:00:00.000"},
        {"13 Dec 2026", 106, "2026-12-13 00:00:00.000"},
        {"Dec 13, 2026", 107, "2026-12-13 00:00:00.000"},
        {"10:30:15", 108, "1900-01-01 10:30:15.000"},
        {"Dec 13 2026 10:30:15:123PM", 109, "2026-12-13 22:30:15.123"},
        {"12-13-2026", 110, "2026-12-13 00:00:00.000"},
        {"2026/12/13", 111, "2026-12-13 00:00:00.000"},
        {"20261213", 112, "2026-12-13 00:00:00.000"},
        {"261213", 12, "2026-12-13 00:00:00.000"},
        {"13 Dec 2026 22:30:15:123", 113, "2026-12-13 22:30:15.123"},
        {"22:30:15:123", 114, "1900-01-01 22:30:15.123"},
        {"2026-12-13 10:30:15", 120, "2026-12-13 10:30:15.000"},
        {"2026-12-13 10:30:15.123", 121, "2026-12-13 10:30:15.123"},
        {"2026-12-13T10:30:15.123", 126, "2026-12-13 10:30:15.123"},
        {"2026-12-13T10:30:15", 126, "2026-12-13 10:30:15.000"},
        {"Dec 13 2026 10:30AM", 100, "2026-12-13 10:30:00.000"},
        {"Dec 13 2026 12:05AM", 0, "2026-12-13 00:05:00.000"},
        // The year cutoff: 49 is 2049, 50 is 1950.
        {"01/01/49", 1, "2049-01-01 00:00:00.000"},
        {"01/01/50", 1, "1950-01-01 00:00:00.000"},
        // A period before the fraction gives tenths, a colon thousandths.
        {"2026-12-13 10:30:15.5", 121, "2026-12-13 10:30:15.500"},
        {"Dec 13 2026 10:30:15:5AM", 109, "2026-12-13 10:30:15.007"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.text) + " style " + std::to_string(k.style));
        // SCOPED_TRACE names the failing text and style, since every case shares this one EXPECT.
        EXPECT_EQ(asText(QString("convert(datetime, '%1', %2)").arg(k.text).arg(k.style)), k.want);
    }
}

TEST_F(EmbeddedDates, TextThatIsNoDateOrOutOfRangeRaisesSqlServersErrors) {
    struct Case {
        const char* expr;
        int number;
    };
    // 242 marks text that is well formed but names no real date (2026 is no leap year, so February
    // 29 is refused), and 241 marks text that cannot be read at all. Only these two numbers also
    // have their message texts checked below.
    const Case cases[] = {
        {"convert(datetime, '12/13/2026', 103)", 242}, // 13 is no month in day/month/year
        {"convert(datetime, '31/04/2026', 103)", 242}, // April has 30 days
        {"convert(datetime, '2026-02-29')", 242},
        {"convert(datetime, '1752-12-31')", 242}, // datetime starts in 1753
        {"convert(datetime, 'not a date')", 241},
        {"convert(datetime, '2026-12-13 10:00:00.1234')", 241}, // datetime reads three digits
        {"convert(datetime, '2026-12-13 25:00')", 241},
        {"convert(datetime, '13/12/2026', 115)", 281},   // no such style
        {"convert(datetime, '13/12/2026', 131)", 50000}, // Hijri: refused plainly
        {"convert(datetime, '9999-12-31') + 1", 517},    // past datetime's last day
        {"dateadd(day, -1, convert(datetime, '1753-01-01'))", 517},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expr);
        QString text;
        // errorNumber returns the number of the error the lambda raises and, given a second
        // argument, its text; scalar needs a whole statement, hence the select prefix.
        EXPECT_EQ(errorNumber([&] { scalar(c, QString("select ") + k.expr); }, &text), k.number);
        if (k.number == 242) {
            EXPECT_EQ(text, "The conversion of a varchar data type to a datetime data type resulted in an "
                            "out-of-range value.");
        }
        if (k.number == 241) {
            EXPECT_EQ(text, "Conversion failed when converting date and/or time from character string.");
        }
    }
}

TEST_F(EmbeddedDates, SetDateFormatChangesHowNumericDatesAreRead) {
    struct Case {
        const char* format;
        const char* text;
        const char* want; // empty: 242
    };
    const Case cases[] = {
        {"mdy", "12/13/2026", "2026-12-13 00:00:00.000"},
        {"dmy", "13/12/2026", "2026-12-13 00:00:00.000"},
        {"dmy", "13.12.26", "2026-12-13 00:00:00.000"},
        {"dmy", "12/13/2026", ""},
        {"ymd", "2026/12/13", "2026-12-13 00:00:00.000"},
        {"ydm", "2026/13/12", "2026-12-13 00:00:00.000"},
        {"myd", "12/2026/13", "2026-12-13 00:00:00.000"},
        {"dym", "13/2026/12", "2026-12-13 00:00:00.000"},
        // ISO 8601 and the unseparated form read the same under every order.
        {"dmy", "20261213", "2026-12-13 00:00:00.000"},
        {"dmy", "2026-12-13T10:00:00", "2026-12-13 10:00:00.000"},
        {"ydm", "2026-12-13T10:00:00", "2026-12-13 10:00:00.000"},
        // Month names need no order.
        {"dmy", "Dec 13 2026", "2026-12-13 00:00:00.000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.format) + " " + k.text);
        // Each case sets its own order first, because the option stays on c from the case before
        // it.
        exec(c, QString("SET DATEFORMAT ") + k.format);
        const QString expr = QString("convert(datetime, '%1')").arg(k.text);
        if (*k.want)
            EXPECT_EQ(asText(expr), k.want);
        else
            EXPECT_EQ(errorNumber([&] { asText(expr); }), 242);
    }
    // A name that is not one of the six orders is refused with 2741.
    EXPECT_EQ(errorNumber([&] { exec(c, "SET DATEFORMAT xyz"); }), 2741);
}

TEST_F(EmbeddedDates, DateFormatBelongsToItsSessionAndReachesComparisonsAndColumns) {
    exec(c, "create table Visit (Id int not null, Day datetime null)");
    exec(c, "SET DATEFORMAT dmy");
    exec(c, "insert into Visit (Id, Day) values (1, '13/12/2026')");
    // The insert read its text under dmy, so the column holds 13 December.
    EXPECT_EQ(asText("(select Day from Visit)"), "2026-12-13 00:00:00.000");
    EXPECT_EQ(scalar(c, "select count(*) from Visit where Day = '13/12/2026'").toInt(), 1);
    // Under dmy '01/02/2026' is the first of February, so the month part is 2.
    EXPECT_EQ(scalar(c, "select DatePart(month, '01/02/2026')").toInt(), 2);
    // The option stays with the session through USE.
    exec(c, "USE master");
    // After USE master the session still reads day first, giving 1 February.
    EXPECT_EQ(asText("convert(datetime, '01/02/2026')"), "2026-02-01 00:00:00.000");

    // Another session, and a new one on a connection the closed ones left, read month first.
    auto other = site.connect("Telvane");
    // A second connection opened while c still reads dmy gets month first, 2 January, so the
    // option belongs to the session alone.
    EXPECT_EQ(asText(other, "convert(datetime, '01/02/2026')"), "2026-01-02 00:00:00.000");
    c->Close();
    other->Close();
    auto next = site.connect("Telvane");
    EXPECT_EQ(asText(next, "convert(datetime, '01/02/2026')"), "2026-01-02 00:00:00.000");
    // Month first, '13/12/2026' asks for month 13 and is refused with 242, which shows that no dmy
    // setting was carried over.
    EXPECT_EQ(errorNumber([&] { exec(next, "insert into Visit (Id, Day) values (2, '13/12/2026')"); }), 242);
}

TEST_F(EmbeddedDates, AddingANumberToADatetimeAddsDays) {
    struct Case {
        const char* expr;
        const char* want;
    };
    const char* const base = "convert(datetime, '2026-12-13 10:00')";
    // Whole numbers add days and fractions add parts of a day: 1.5 is 36 hours, so 10:00 on the
    // 13th minus 1.5 is 22:00 on the 11th; 0.25 is 6 hours, giving 16:00; +20 from 13 December
    // crosses the year into 2 January 2027.
    const Case cases[] = {
        {"%1 + 1", "2026-12-14 10:00:00.000"},    {"1 + %1", "2026-12-14 10:00:00.000"},
        {"%1 - 1", "2026-12-12 10:00:00.000"},    {"%1 - 1.5", "2026-12-11 22:00:00.000"},
        {"%1 + 0.25", "2026-12-13 16:00:00.000"}, {"%1 + 20", "2027-01-02 10:00:00.000"},
        {"%1 - 0", "2026-12-13 10:00:00.000"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expr);
        EXPECT_EQ(asText(QString(k.expr).arg(base)), k.want);
    }
    // The column keeps its type: a datetime column plus one, compared with a datetime.
    exec(c, "create table Visit (Id int not null, Day datetime null)");
    exec(c, "insert into Visit (Id, Day) values (1, '2026-12-13 10:00')");
    // Day + 1 stays a datetime, so the string is converted to a datetime for the comparison, and
    // 14 December 10:00 matches.
    EXPECT_EQ(scalar(c, "select count(*) from Visit where Day + 1 = '2026-12-14 10:00'").toInt(), 1);
    // Day - 1 is 12 December 10:00, which is not later than 13 December 00:00, so no row counts.
    EXPECT_EQ(scalar(c, "select count(*) from Visit where Day - 1 > '2026-12-13'").toInt(), 0);
    EXPECT_EQ(asText("(select Day - 0.5 from Visit)"), "2026-12-12 22:00:00.000");
}

TEST_F(EmbeddedDates, DatetimeRoundsToThreeHundredthsOfASecond) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Results are whole three-hundredths of a second, shown as milliseconds ending in 0, 3 or 7:
    // .999 rolls over into the next day, .995 to .998 all become .997, .001 is 0.3 of a step and
    // falls to .000, and .002 is 0.6 of a step and rises to .003.
    const Case cases[] = {
        // The documentation's table.
        {"01/01/98 23:59:59.999", "1998-01-02 00:00:00.000"},   {"01/01/98 23:59:59.995", "1998-01-01 23:59:59.997"},
        {"01/01/98 23:59:59.996", "1998-01-01 23:59:59.997"},   {"01/01/98 23:59:59.997", "1998-01-01 23:59:59.997"},
        {"01/01/98 23:59:59.998", "1998-01-01 23:59:59.997"},   {"01/01/98 23:59:59.992", "1998-01-01 23:59:59.993"},
        {"01/01/98 23:59:59.993", "1998-01-01 23:59:59.993"},   {"01/01/98 23:59:59.994", "1998-01-01 23:59:59.993"},
        {"01/01/98 23:59:59.990", "1998-01-01 23:59:59.990"},   {"01/01/98 23:59:59.991", "1998-01-01 23:59:59.990"},
        {"2026-12-13 10:00:00.999", "2026-12-13 10:00:01.000"}, {"2026-12-13 10:00:00.001", "2026-12-13 10:00:00.000"},
        {"2026-12-13 10:00:00.002", "2026-12-13 10:00:00.003"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(asText(QString("convert(datetime, '%1')").arg(k.text)), k.want);
    }
    // Adding 2 ms gives .002, which rounds to .003 just as the literal does.
    EXPECT_EQ(asText("dateadd(ms, 2, convert(datetime, '2026-12-13 10:00:00.000'))"), "2026-12-13 10:00:00.003");
    // Stored into a column, and a parameter bound by the client, are rounded the same way.
    exec(c, "create table Visit (Id int not null, Day datetime null)");
    exec(c, "insert into Visit (Id, Day) values (1, '2026-12-13 10:00:00.002')");
    EXPECT_EQ(asText("(select Day from Visit where Id = 1)"), "2026-12-13 10:00:00.003");
    ado::Command cmd;
    cmd.setActiveConnection(c);
    cmd.setCommandText("insert into Visit (Id, Day) values (2, ?)");
    // A QDateTime with 999 ms bound as adDBTimeStamp goes through the same rounding and lands on
    // the next whole second.
    cmd.appendParameter(cmd.CreateParameter("d", ado::adDBTimeStamp, ado::adParamInput, 0,
                                            QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0, 999))));
    cmd.Execute(nullptr, ado::adExecuteNoRecords);
    EXPECT_EQ(asText("(select Day from Visit where Id = 2)"), "2026-12-13 10:00:01.000");
    const int ms = scalar(c, "select datepart(ms, getdate())").toInt();
    // getdate() is held to the same steps, so its millisecond part must end in 0, 3 or 7; the
    // value is printed when it does not.
    EXPECT_TRUE(ms % 10 == 0 || ms % 10 == 3 || ms % 10 == 7) << ms;
}

TEST_F(EmbeddedDates, ConvertWritesTheDocumentedStyles) {
    struct Case {
        const char* time;
        int style;
        const char* want;
    };
    // 109 writes 22:30 as 10:30PM and pads day 3 to two characters with a space, 6 uses a
    // two-digit year, 114 keeps only the time with colon milliseconds, and 23 keeps only the date.
    const Case cases[] = {
        {"10:30:15.000", 126, "2026-12-03T10:30:15"}, // no fraction when the milliseconds are zero
        {"10:30:15.500", 126, "2026-12-03T10:30:15.500"},
        {"10:30:15.000", 121, "2026-12-03 10:30:15.000"},
        {"10:30:15.000", 106, "03 Dec 2026"},
        {"10:30:15.000", 6, "03 Dec 26"},
        {"10:30:15.000", 107, "Dec 03, 2026"},
        {"22:30:15.123", 113, "03 Dec 2026 22:30:15:123"},
        {"22:30:15.123", 114, "22:30:15:123"},
        {"22:30:15.123", 109, "Dec  3 2026 10:30:15:123PM"},
        {"22:30:15.000", 23, "2026-12-03"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.style) + " " + k.time);
        const QString sql =
            QString("select convert(varchar(30), convert(datetime, '2026-12-03 %1'), %2)").arg(k.time).arg(k.style);
        // varchar(30) is long enough for every style here, so no output is cut short.
        EXPECT_EQ(scalar(c, sql).toString(), k.want);
    }
}

} // namespace
