/*
 * Keeps one lazily opened INI store for the whole process, guarded by a mutex; setConfigFile drops
 * the store, so the next read or write reopens it at the new path.
 */
#include "Settings.h"
#include <QDir>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace settings {

namespace {
QMutex mutex;
QString explicitPath;
std::unique_ptr<QSettings> store;

// Callers must hold mutex; the store opens at whatever path configFile() gives at that moment.
QSettings& open() {
    if (!store) {
        const QString path = configFile();
        store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return *store;
}
} // namespace

void setConfigFile(const QString& path) {
    QMutexLocker lock(&mutex);
    explicitPath = path;
    store.reset();
}

QString configFile() {
    if (!explicitPath.isEmpty())
        return explicitPath;
    const QByteArray env = qgetenv("ACCONVERT_CONFIG");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // With no explicit path, no ACCONVERT_CONFIG and an empty config location, the result is
    // $HOME/.config/acconvert/acconvert.ini.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + "/.config";
    return dir + "/acconvert/acconvert.ini";
}

QVariant value(const QString& key, const QVariant& defaultValue) {
    QMutexLocker lock(&mutex);
    return open().value(key, defaultValue);
}

QVariant valueOrDefault(const QString& key, const QVariant& defaultValue) {
    const QVariant v = value(key);
    // An empty string counts as missing too, so a file line "Key=" yields defaultValue.
    if (!v.isValid() || v.isNull() || v.toString().isEmpty())
        return defaultValue;
    return v;
}

void setValue(const QString& key, const QVariant& v) {
    QMutexLocker lock(&mutex);
    open().setValue(key, v);
    // Synced at once so the file on disk holds each change.
    open().sync();
}

} // namespace settings
