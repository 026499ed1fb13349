#pragma once
#include "platform/ado/Session.h"

namespace ado::odbc {

// Driver name and extra attributes come from the settings (Odbc/Driver, Odbc/Attributes).
std::unique_ptr<Session> openSession(const ConnectParams& params);

} // namespace ado::odbc
