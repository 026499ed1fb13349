#include "OdbcProvider.h"
#include "OdbcConnectionString.h"
#include "OdbcDiagnostics.h"
#include "OdbcSession.h"
#include "platform/ado/Error.h"
#include "platform/core/Settings.h"

namespace ado::odbc {

namespace {

// Where Debian and friends put the FreeTDS driver, for when odbcinst.ini does not name it.
const QStringList kFreeTdsLibraries = {
    "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
    "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
    "/usr/lib/odbc/libtdsodbc.so",
    "/usr/local/lib/libtdsodbc.so",
};

} // namespace

std::unique_ptr<Session> openSession(const ConnectParams& params) {
    if (params.integratedSecurity)
        throw Exception(errc::InvalidArgument, "Integrated security is not available on this platform; give a SQL "
                                               "Server login and password.");
    // An empty setting means the default, as for every setting that stands for a built-in value.
    const QString driverSetting = settings::valueOrDefault("Odbc/Driver", "FreeTDS").toString();
    const QString attributes =
        settings::valueOrDefault("Odbc/Attributes", "TDS_Version=7.4;ClientCharset=UTF-8").toString();

    ConnectionStringBuilder cs;
    cs.add("DRIVER", resolveDriver(driverSetting, OdbcSession::registeredDrivers(), kFreeTdsLibraries));
    cs.add(parseAttributes(attributes));
    cs.add(serverAttributes(params.server));
    if (!params.database.isEmpty())
        cs.add("DATABASE", params.database);
    cs.add("UID", params.user);
    // FreeTDS sends the machine's name and its own when these are not given.
    if (!params.workstation.isEmpty())
        cs.add("WSID", params.workstation);
    if (!params.application.isEmpty())
        cs.add("APP", params.application);
    try {
        return std::make_unique<OdbcSession>(cs.text(), params.password, params.loginTimeoutSec, params.database);
    } catch (const Exception& e) {
        throw Exception(withConnectionHint(e.error(), params.server));
    }
}

} // namespace ado::odbc
