/*
 * Covers how a reader backend is picked and how the USB backend finds a reader. parseUsbIds reads
 * hexadecimal vendor:product pairs, and UsbReader scans a folder whose subfolders hold idVendor
 * and idProduct files. chooseReaderBackend looks at the ACCONVERT_READER environment variable
 * first, then the Reader/Backend setting, then Reader/UsbIds. Tests that change settings point
 * them at a temporary ini file and reset the path to empty at the end.
 */
#include "platform/nbio/ReaderBackend.h"
#include "platform/core/Settings.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nbio;

namespace {

// Writes a fake device folder root/name holding idVendor and idProduct files, each value followed
// by a newline. A failed ASSERT here returns only from this helper, not from the test.
void addUsbDevice(const QString& root, const QString& name, const QByteArray& vendor, const QByteArray& product) {
    QDir().mkpath(root + "/" + name);
    QFile v(root + "/" + name + "/idVendor");
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write(vendor + "\n");
    QFile p(root + "/" + name + "/idProduct");
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(product + "\n");
}

} // namespace

TEST(UsbIds, ParsesPairsAndSkipsMalformedOnes) {
    struct Case {
        const char* text;
        std::vector<UsbId> ids;
    };
    // Pairs are split by commas or blanks. In the fourth row zz:12 (not hex) and 12345:1 (five
    // digits) are dropped, while 1:2 survives the trailing semicolon. A dash in place of the colon
    // gives nothing.
    const Case cases[] = {
        {"", {}},
        {"1234:5678", {{0x1234, 0x5678}}},
        {"1234:5678, abcd:EF01", {{0x1234, 0x5678}, {0xABCD, 0xEF01}}},
        {"zz:12 12345:1 1:2;", {{0x0001, 0x0002}}},
        {"1234-5678 :", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseUsbIds(c.text), c.ids) << c.text;
}

TEST(UsbReader, FindsOnlyAListedVendorAndProduct) {
    QTemporaryDir sysfs;
    addUsbDevice(sysfs.path(), "1-1", "1d6b", "0002");
    addUsbDevice(sysfs.path(), "1-2", "16d1", "0402");
    QDir().mkpath(sysfs.path() + "/usb1"); // a folder without ids is passed over

    // A reader counts as attached when any listed pair matches any device folder. An empty list or
    // a missing root finds nothing.
    EXPECT_TRUE(UsbReader({{0x16d1, 0x0402}}, sysfs.path()).readerAttached());
    EXPECT_TRUE(UsbReader({{0x0001, 0x0001}, {0x1d6b, 0x0002}}, sysfs.path()).readerAttached());
    EXPECT_FALSE(UsbReader({{0x16d1, 0x0403}}, sysfs.path()).readerAttached());
    EXPECT_FALSE(UsbReader({}, sysfs.path()).readerAttached());
    EXPECT_FALSE(UsbReader({{0x16d1, 0x0402}}, sysfs.path() + "/missing").readerAttached());
}

TEST(ReaderChoice, EnvironmentThenSettingsThenUsbIdsElseNone) {
    struct Case {
        const char* env;     // nullptr: unset
        const char* backend; // nullptr: not in the settings
        const char* usbIds;
        const char* chosen;
    };
    // Fields are env, Reader/Backend, Reader/UsbIds and the expected name. The environment beats
    // the settings and is matched without regard to case. A usb choice without ids gives none, an
    // unknown backend name gives none rather than falling through to the ids, and ids alone select
    // usb.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "none"},          {"simulated", nullptr, nullptr, "simulated"},
        {"Simulated", nullptr, nullptr, "simulated"}, {nullptr, "simulated", nullptr, "simulated"},
        {"none", "simulated", nullptr, "none"},       {nullptr, nullptr, "16d1:0402", "usb"},
        {nullptr, "usb", "16d1:0402", "usb"},         {nullptr, "usb", nullptr, "none"},
        {nullptr, "bogus", "16d1:0402", "none"},      {"simulated", "none", "16d1:0402", "simulated"},
    };
    QTemporaryDir dir;
    // The variable is saved before the loop and put back after it, for the tests that follow.
    const QByteArray savedEnv = qgetenv("ACCONVERT_READER");
    for (const Case& c : cases) {
        // Each row gets its own ini file, named by its row index, so settings written for an
        // earlier row do not reach the next one.
        const QString ini = dir.filePath(QString("case%1.ini").arg(&c - cases));
        settings::setConfigFile(ini);
        if (c.backend)
            settings::setValue("Reader/Backend", c.backend);
        if (c.usbIds)
            settings::setValue("Reader/UsbIds", c.usbIds);
        if (c.env)
            qputenv("ACCONVERT_READER", c.env);
        else
            qunsetenv("ACCONVERT_READER");
        EXPECT_EQ(chooseReaderBackend()->name(), QString(c.chosen))
            << (c.env ? c.env : "-") << " " << (c.backend ? c.backend : "-") << " " << (c.usbIds ? c.usbIds : "-");
    }
    qputenv("ACCONVERT_READER", savedEnv);
    settings::setConfigFile({});
}

TEST(ReaderChoice, AListWrittenWithoutQuotesIsReadWhole) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("list.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The value is written unquoted with a comma. It is taken as a string list and joined with
    // commas again, so both pairs reach parseUsbIds.
    f.write("[Reader]\nUsbIds=0001:0002, 16d1:0402\n");
    f.close();
    settings::setConfigFile(ini);
    qunsetenv("ACCONVERT_READER");
    const auto ids = parseUsbIds(settings::value("Reader/UsbIds").toStringList().join(','));
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(chooseReaderBackend()->name(), QString("usb"));
    settings::setConfigFile({});
}
