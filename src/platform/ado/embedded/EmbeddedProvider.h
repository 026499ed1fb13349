#pragma once
#include "platform/ado/Session.h"

namespace ado::embedded {

// params.server is the site directory (without the "embedded:" prefix).
std::unique_ptr<Session> openSession(const ConnectParams& params);
bool isSiteDirectory(const QString& path);

} // namespace ado::embedded
