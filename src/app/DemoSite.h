#pragma once
// A demo site: an embedded SQL Server in a folder, with its settings file beside it.
#include <QString>

namespace demo {

struct SiteInfo {
    QString directory;
    QString server;     // "embedded:<directory>"
    QString configFile; // the site's settings file
};

// Creates a new site in dir (which must not exist or be empty) with the login sa.
// Raises std::runtime_error with a clear text on failure.
SiteInfo createSite(const QString& dir, const QString& saPassword);

} // namespace demo
