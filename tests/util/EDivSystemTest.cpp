// EDiv's system settings: locale items, GUIDs, free space, colours.
#include "platform/ui/MessageService.h"
#include "util/EDiv.h"
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace localeitem;

// Get_locale reads the current default QLocale on each call, so changing the default changes the
// answers; LOCALE_SMONTHNAME1 + 2 is the third month. Set_locale keeps an override for the whole
// process, seen even by a new EDiv, but leaves QLocale itself alone. An unknown item cannot be set
// and reads back as "". The test puts back both the override and the default locale at the end.
TEST(EDivSystem, LocaleItemsFollowTheLocaleAndSetLocaleStaysInTheProcess) {
    EDiv e;
    QLocale::setDefault(QLocale("pt_PT"));
    EXPECT_EQ(e.Get_locale(LOCALE_SDECIMAL).toString(), ",");
    EXPECT_EQ(e.Get_locale(LOCALE_SISO639LANGNAME).toString(), "pt");
    EXPECT_EQ(e.Get_locale(LOCALE_SISO3166CTRYNAME).toString(), "PT");
    EXPECT_EQ(e.Get_locale(LOCALE_SMONTHNAME1 + 2).toString().toLower(), "março");
    EXPECT_EQ(e.Get_locale(0x7777).toString(), "") << "an unknown item";
    QLocale::setDefault(QLocale("en_US"));
    EXPECT_EQ(e.Get_locale(LOCALE_SDECIMAL).toString(), ".");
    EXPECT_EQ(e.Get_locale(LOCALE_SDAYNAME1).toString(), "Monday");

    e.Set_locale(LOCALE_SDECIMAL, "#");
    e.Set_locale(0x7777, "x");
    EXPECT_EQ(EDiv().Get_locale(LOCALE_SDECIMAL).toString(), "#") << "for the whole process";
    EXPECT_EQ(e.Get_locale(0x7777).toString(), "");
    EXPECT_EQ(QLocale().decimalPoint(), ".") << "the locale itself is untouched";
    e.Set_locale(LOCALE_SDECIMAL, ".");
    QLocale::setDefault(QLocale::c());
}

// A GUID has 38 characters: 32 upper-case hex digits grouped 8-4-4-4-12, four dashes and two
// braces. The two calls must give different values.
TEST(EDivSystem, GuidsAreNewUpperCaseAndBraced) {
    EDiv e;
    const QString a = e.GetGUID(), b = e.GetGUID();
    EXPECT_EQ(a.size(), 38);
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$").match(a).hasMatch())
        << a.toStdString();
    EXPECT_NE(a, b);
}

// Unit 0 is bytes, 1 divides by 1024 and 2 by 1024000, so 1048576000 bytes give 1024000 and 1024;
// any other unit gives 0. An unknown path reports 0.
TEST(EDivSystem, FreeSpaceUnits) {
    EXPECT_EQ(freeSpaceInUnit(1048576000, 2), 1024.0);
    EXPECT_EQ(freeSpaceInUnit(1048576000, 1), 1024000.0);
    EXPECT_EQ(freeSpaceInUnit(1048576000, 0), 1048576000.0);
    EXPECT_EQ(freeSpaceInUnit(1048576000, 3), 0.0);
    EDiv e;
    const double bytes = e.FreeSpace(QDir::tempPath(), 0);
    EXPECT_GT(bytes, 0);
    // A 1% margin allows the free space to change between the two calls.
    EXPECT_NEAR(e.FreeSpace(QDir::tempPath(), 2), bytes / 1024000.0, bytes / 1024000.0 * 0.01);
    EXPECT_EQ(e.FreeSpace("/no/such/volume/here", 0), 0);
}

// The paper list is a fixed string of code:name pairs, each ending in a semicolon.
// FastPSizeofString returns 0, and it shows a critical box only in builds without NDEBUG.
TEST(EDivSystem, PaperListColoursAndTheFixedAnswers) {
    EDiv e;
    EXPECT_EQ(e.FillListaPrinterPaperSize(),
              "9:A4 210x297mm;40:Letter 8.5x12;1:Letter 8.5x11;3:Tabloid 11x17;11:A5 148x210;256:Definido;");
    EXPECT_FALSE(e.SetImpressoraDefault("any"));
    auto boxes = std::make_shared<ui::RecordingMessageService>();
    {
        ui::ScopedMessageService guard(boxes);
        EXPECT_EQ(e.FastPSizeofString(QVariant(), "x"), 0);
    }
#ifdef NDEBUG
    EXPECT_TRUE(boxes->entries().empty()) << "the delivered program stays silent";
#else
    ASSERT_EQ(boxes->entries().size(), 1u);
    EXPECT_EQ(boxes->entries()[0].text, "Esta Função Foi Descontinuada Desde o Uso do VsPrinter!");
    EXPECT_EQ(boxes->entries()[0].style, ui::vbCritical);
#endif
    // Colours are packed with red in the low byte as r + 256g + 65536b, so VERMELHO is 255 and
    // AZUL is 192*65536 = 12582912.
    auto rgb = [](int r, int g, int b) { return r + 256 * g + 65536 * b; };
    EXPECT_EQ(e.PRETO(), rgb(0, 0, 0));
    EXPECT_EQ(e.BRANCO(), rgb(255, 255, 255));
    EXPECT_EQ(e.VERMELHO(), rgb(255, 0, 0));
    EXPECT_EQ(e.VERDE(), rgb(0, 255, 0));
    EXPECT_EQ(e.VERDE_ESCURO(), rgb(0, 128, 0));
    EXPECT_EQ(e.AZUL(), rgb(0, 0, 192));
    EXPECT_EQ(e.AMARELO(), rgb(255, 255, 0));
    EXPECT_EQ(e.MAGNENTA(), rgb(255, 0, 255));
    EXPECT_EQ(e.CINZENTO(), rgb(192, 192, 192));
}
