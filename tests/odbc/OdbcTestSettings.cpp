/*
 * Points the process-wide settings at a file in a temporary directory for this object's lifetime,
 * writing only the ODBC keys given, and restores the previous file when destroyed.
 */
#include "OdbcTestSettings.h"
#include "platform/core/Settings.h"

namespace odbctest {

OdbcTestSettings::OdbcTestSettings(const QString& driver, const QString& attributes)
    : previous_(settings::configFile()) {
    settings::setConfigFile(dir_.filePath("acconvert.ini"));
    if (!driver.isEmpty())
        settings::setValue("Odbc/Driver", driver);
    // The check is isNull, not isEmpty, so an explicit "" still writes an empty Odbc/Attributes.
    if (!attributes.isNull())
        settings::setValue("Odbc/Attributes", attributes);
}

OdbcTestSettings::~OdbcTestSettings() { settings::setConfigFile(previous_); }

} // namespace odbctest
