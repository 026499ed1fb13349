#include "OdbcProvider.h"
#include "platform/ado/Error.h"

namespace ado::odbc {

// UNFINISHED: replaced by the unixODBC provider.
std::unique_ptr<Session> openSession(const ConnectParams&) {
    throw Exception(errc::ProviderNotAvailable, "The ODBC provider is not built yet.");
}

} // namespace ado::odbc
