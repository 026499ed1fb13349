/*
 * Checks how settings::valueOrDefault and settings::value read an INI file named through
 * setConfigFile, with a fresh file in a temporary folder for each case. TearDown clears the config
 * file so later tests do not read this one.
 */
#include "platform/core/Settings.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test reads an INI file written as an installer would write it.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    void TearDown() override { settings::setConfigFile(QString()); }
    // Each call replaces the file and points the settings at it, so a loop can rewrite it between
    // cases.
    void write(const QByteArray& ini) {
        QFile f(dir_.filePath("acconvert.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        settings::setConfigFile(f.fileName());
    }
    QTemporaryDir dir_;
};

// The default applies when the key is absent, empty or two quotes; a single space or "0" is kept
// as a real value.
TEST_F(SettingsFile, EmptyOrMissingValueMeansTheDefault) {
    struct Case {
        const char* ini;
        const char* expected;
    };
    const Case cases[] = {
        {"", "7"},
        {"[StoredPasswords]\n", "7"},
        {"[StoredPasswords]\nKey=\n", "7"},
        {"[StoredPasswords]\nKey=\"\"\n", "7"},
        {"[StoredPasswords]\nKey=outra\n", "outra"},
        {"[StoredPasswords]\nKey=\" \"\n", " "}, // a blank is a value: only nothing at all is missing
        {"[StoredPasswords]\nKey=0\n", "0"},
    };
    for (const Case& c : cases) {
        write(c.ini);
        EXPECT_EQ(settings::valueOrDefault("StoredPasswords/Key", "7").toString(), QString(c.expected)) << c.ini;
    }
}

// Unlike valueOrDefault, value returns an empty entry as it is instead of the default.
TEST_F(SettingsFile, PlainValueKeepsAnEmptyEntry) {
    write("[Reader]\nBackend=\n");
    EXPECT_EQ(settings::value("Reader/Backend", "simulated").toString(), QString());
}

} // namespace
