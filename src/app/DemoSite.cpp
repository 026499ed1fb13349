/*
 * Creates a demo site on disk. It checks that the folder is new or empty and creates it. It then
 * has the embedded provider build a SQL Server site there with the sa password, and writes the
 * site's settings file beside it. Every failure becomes a std::runtime_error whose text names the
 * folder or file, so a caller can show it as it stands.
 */
#include "DemoSite.h"
#include "platform/ado/Error.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <stdexcept>

namespace demo {

SiteInfo createSite(const QString& dir, const QString& saPassword) {
    const QString path = QFileInfo(dir).absoluteFilePath();
    QDir d(path);
    // Hidden entries count as content, so a folder holding only dot files is refused; a folder
    // that does not exist passes this check and is created below.
    if (d.exists() && !d.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        throw std::runtime_error(
            QStringLiteral("%1 exists and is not empty; choose a new folder").arg(path).toStdString());
    if (!QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("cannot create %1").arg(path).toStdString());
    try {
        ado::embedded::createSite(path, saPassword);
    } catch (const ado::Exception& e) {
        throw std::runtime_error(QStringLiteral("cannot create the site in %1: %2 - %3")
                                     .arg(path)
                                     .arg(e.number())
                                     .arg(e.description())
                                     .toStdString());
    }
    // Both strings come from the absolute folder, e.g. /tmp/demo gives the server
    // embedded:/tmp/demo and the settings file /tmp/demo/acconvert.ini.
    SiteInfo site{path, "embedded:" + path, path + "/acconvert.ini"};
    QSettings ini(site.configFile, QSettings::IniFormat);
    // A demo has a simulated reader and runs its fixed waits sixty times faster.
    ini.setValue("Reader/Backend", "simulated");
    ini.setValue("TimeScale", 60);
    // sync() writes the file now, so status() reports a write failure before the site is returned.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw std::runtime_error(QStringLiteral("cannot write %1").arg(site.configFile).toStdString());
    return site;
}

} // namespace demo
