/*
 * Opens a client session on an embedded site, which is a directory holding master.db. It rejects
 * integrated security, authenticates against master and resolves the database, using the login's
 * default when none is named. It then hands the master connection to an EmbeddedSession. Until the
 * session has been built, any failure gives the master connection back to the site before the
 * error propagates.
 */
#include "EmbeddedProvider.h"
#include "EmbeddedSession.h"
#include "ServerErrors.h"
#include "Site.h"
#include "platform/ado/Error.h"
#include <QFileInfo>
#include <QSysInfo>
#include <sqlite3.h>

namespace ado::embedded {

namespace {

// The client's names as the connection string gives them, else this machine's and program's.
ClientInfo clientOf(const ConnectParams& params) {
    ClientInfo c;
    c.hostname = params.workstation.isEmpty() ? QSysInfo::machineHostName() : params.workstation;
    c.program = params.application;
    if (c.program.isEmpty())
        c.program = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).fileName();
    c.netAddress = params.clientAddress;
    return c;
}

} // namespace

std::unique_ptr<Session> openSession(const ConnectParams& params) {
    if (!isSiteDirectory(params.server))
        throw Exception(errc::NetworkError, "SQL Server does not exist or access denied.");
    if (params.integratedSecurity)
        throw sqlerr::untrustedDomain();
    Site site(params.server);
    sqlite3* master = Site::acquire(site.masterPath());
    try {
        const LoginInfo login = site.authenticate(master, params.user, params.password);
        const QString name = params.database.isEmpty() ? login.defaultDatabase : params.database;
        const auto db = Site::findDatabase(master, site.dir(), name);
        if (!db || !Site::mayOpen(master, login, db->name))
            throw sqlerr::cannotOpenRequestedDatabase(name);
        return std::make_unique<EmbeddedSession>(site, login, master, *db, clientOf(params));
    } catch (...) {
        Site::release(site.masterPath(), master);
        throw;
    }
}

bool isSiteDirectory(const QString& path) { return !path.isEmpty() && QFileInfo(path + "/master.db").isFile(); }

void createSite(const QString& dir, const QString& saPassword) { Site::create(dir, saPassword); }

} // namespace ado::embedded
