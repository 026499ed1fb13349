#include "EmbeddedProvider.h"
#include "platform/ado/Error.h"
#include <QFileInfo>

namespace ado::embedded {

// UNFINISHED: replaced by the SQL Server stand-in on SQLite.
std::unique_ptr<Session> openSession(const ConnectParams&) {
    throw Exception(errc::ProviderNotAvailable, "The embedded server is not built yet.");
}

bool isSiteDirectory(const QString& path) { return QFileInfo(path + "/master.db").isFile(); }

} // namespace ado::embedded
