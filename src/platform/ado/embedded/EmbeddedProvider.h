#pragma once
#include "platform/ado/Session.h"

namespace ado::embedded {

// params.server is the site directory (without the "embedded:" prefix).
std::unique_ptr<Session> openSession(const ConnectParams& params);
bool isSiteDirectory(const QString& path);

// Makes a new site in dir (created when missing): master with the login sa,
// a member of sysadmin, whose password is saPassword. Raises ado::Exception
// when dir already holds a site.
void createSite(const QString& dir, const QString& saPassword);

} // namespace ado::embedded
