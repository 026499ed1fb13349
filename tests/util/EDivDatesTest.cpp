// EDiv's calendar names and dates.
#include "util/EDiv.h"
#include <QDateTime>
#include <gtest/gtest.h>

// Out-of-range numbers give the number followed by a fixed text instead of throwing. MesesStr, by
// contrast, throws EDivError for 0 and 13.
TEST(EDivDates, MonthAndWeekdayNames) {
    EDiv e;
    EXPECT_EQ(e.Meses(3, true), "Março");
    EXPECT_EQ(e.Meses(3), "Mar");
    EXPECT_EQ(e.Meses(12, true), "Dezembro");
    EXPECT_EQ(e.Meses(13, true), "13 - Não Definido");
    EXPECT_EQ(e.Meses(0), "0 - Não Definido");
    EXPECT_EQ(e.Dias(1, true), "Domingo");
    EXPECT_EQ(e.Dias(7), "Sáb");
    EXPECT_EQ(e.Dias(3, true), "Terça Feira");
    EXPECT_EQ(e.Dias(0), "0 - Não Defenido");
    EXPECT_EQ(e.Dias(8, true), "8 - Não Defenido");
    EXPECT_EQ(e.MesesStr(5), "Maio");
    EXPECT_THROW(e.MesesStr(13), EDivError);
    EXPECT_THROW(e.MesesStr(0), EDivError);
}

// A date needs - or / separators, and surrounding spaces are trimmed. Anything that is not a real
// calendar date, such as 30 February, gives an empty string.
TEST(EDivDates, DataExtensoOnlyForADate) {
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {"2024-03-05", "05 de Março de 2024"},
        {" 2024/12/31 ", "31 de Dezembro de 2024"},
        {"20240305", ""},   // no separators
        {"2024-13-05", ""}, // no month 13
        {"2024-02-30", ""},
        {"abcd-ef-gh", ""},
        {"", ""},
    };
    EDiv e;
    for (const Case& c : cases)
        EXPECT_EQ(e.DataExtenso(c.in), c.out) << c.in.toStdString();
}

// Only the time of day counts: hours times 60 plus minutes, with seconds dropped. So 13:45:59
// gives 13*60+45 = 825, 23:59 gives 1439, and text that cannot be read gives 0.
TEST(EDivDates, DataToMinutes) {
    EDiv e;
    EXPECT_EQ(e.DataToMinutes(QDateTime(QDate(2026, 1, 2), QTime(13, 45, 59))), 825);
    EXPECT_EQ(e.DataToMinutes(QTime(0, 1)), 1);
    EXPECT_EQ(e.DataToMinutes(QString("13:45")), 825);
    EXPECT_EQ(e.DataToMinutes(QString("2026-01-02T23:59:00")), 1439);
    EXPECT_EQ(e.DataToMinutes(QString("later")), 0);
}
