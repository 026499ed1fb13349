#pragma once
// The program's one settings file (INI). Default: the per-user location;
// `--config FILE` or ACCONVERT_CONFIG overrides. Passwords never go here.
#include <QString>
#include <QVariant>

namespace settings {

void setConfigFile(const QString& path);
QString configFile();
QVariant value(const QString& key, const QVariant& defaultValue = {});
// For settings that replace a built-in value: an entry left empty counts as missing,
// so that "Key=" in the file never turns into an empty key or password rule.
QVariant valueOrDefault(const QString& key, const QVariant& defaultValue);
void setValue(const QString& key, const QVariant& value); // for site creation and tests

} // namespace settings
