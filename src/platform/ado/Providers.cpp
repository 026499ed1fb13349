/*
 * Picks the session backend from the server text: an "embedded:" prefix or a site directory opens
 * an embedded session, and anything else opens an ODBC one.
 */
#include "Session.h"
#include "embedded/EmbeddedProvider.h"
#include "odbc/OdbcProvider.h"
#include <QFileInfo>

namespace ado {

bool isEmbeddedServer(const QString& server) {
    if (server.startsWith("embedded:", Qt::CaseInsensitive))
        return true;
    return embedded::isSiteDirectory(server);
}

std::unique_ptr<Session> openSession(const ConnectParams& params) {
    if (isEmbeddedServer(params.server)) {
        ConnectParams p = params;
        if (p.server.startsWith("embedded:", Qt::CaseInsensitive))
            p.server = p.server.mid(9);
        return embedded::openSession(p);
    }
    return odbc::openSession(params);
}

} // namespace ado
