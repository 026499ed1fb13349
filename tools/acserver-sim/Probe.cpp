/*
 * Probes a server through the SDK, either as the desktop application or as the service's manager.
 * It connects, logs in as administrator, then lists the terminals with each one's users. Connect
 * and login failures end the probe with 1. Failures while listing are printed, the probe goes on,
 * and it returns 0.
 */
#include "Probe.h"
#include "platform/acsdk/AcServerErrorText.h"
#include "platform/acsdk/AccessManager.h"
#include "platform/acsdk/AppAcServerLink.h"
#include "platform/acsdk/ErrorCodes.h"

namespace sim {

namespace {

void printFailure(QTextStream& out, const QString& step, qint32 code) {
    out << step << " failed: " << acsdk::AcServerErrorText(code) << Qt::endl;
}

int probeApp(const ProbeRequest& r, QTextStream& out) {
    acsdk::AppAcServerLink link;
    link.Connect(r.host, qint16(r.port));
    // Calls report errors only through LastError, so it is read after each one.
    if (link.LastError() != 0) {
        printFailure(out, "Connect", link.LastError());
        return 1;
    }
    out << "Connected to " << r.host << ":" << r.port << " (desktop application)" << Qt::endl;
    link.LoginAdmin(r.adminId, r.password, r.authType);
    if (link.LastError() != 0) {
        printFailure(out, "LoginAdmin", link.LastError());
        link.Disconnect();
        return 1;
    }
    out << "Administrator " << r.adminId << " logged in" << Qt::endl;
    auto data = link.Data();
    // Asks for the count first, so that a single load covers every node.
    data->LoadNodes(0, data->NodeCount());
    if (link.LastError() != 0)
        printFailure(out, "LoadNodes", link.LastError());
    const std::vector<acsdk::AppNodeItem> nodes = data->Nodes();
    out << "Terminals: " << nodes.size() << Qt::endl;
    for (const acsdk::AppNodeItem& n : nodes) {
        // Each terminal's users are loaded into their own Data object.
        auto users = link.Data();
        users->LoadNodeUsers(n.ID, 1, "", 0);
        out << "  " << n.ID << " " << n.Name << " (" << n.Description << "): ";
        if (link.LastError() != 0) {
            printFailure(out, "LoadNodeUsers", link.LastError());
            continue;
        }
        out << users->NodeUsers().size() << " users";
        for (const acsdk::AppNodeUser& u : users->NodeUsers())
            out << " " << u.UserID;
        out << Qt::endl;
    }
    link.Disconnect();
    return 0;
}

int probeService(const ProbeRequest& r, QTextStream& out) {
    acsdk::AccessManager am;
    am.Connect(0, r.host, r.port);
    const qint32 connectCode = am.LastError();
    // AdminNotFound and UserNotFound on connect are printed but not fatal; the login is still
    // tried.
    if (connectCode != 0 && connectCode != acsdk::err::AdminNotFound && connectCode != acsdk::err::UserNotFound) {
        printFailure(out, "Connect", connectCode);
        return 1;
    }
    out << "Connected to " << r.host << ":" << r.port << " (service)" << Qt::endl;
    if (connectCode != 0)
        out << "Server answered: " << acsdk::AcServerErrorText(connectCode) << Qt::endl;
    am.LoginAdmin(r.adminId, r.password, r.authType);
    if (am.LastError() != 0) {
        printFailure(out, "LoginAdmin", am.LastError());
        am.Disconnect();
        return 1;
    }
    out << "Administrator " << r.adminId << " logged in" << Qt::endl;
    auto terminals = am.TerminalManager();
    terminals->Refresh();
    if (terminals->LastError() != 0)
        printFailure(out, "Refresh", terminals->LastError());
    out << "Terminals: " << terminals->items().size() << Qt::endl;
    auto terminalUsers = am.TerminalUserManager();
    // Set once, before the loop, for every load below.
    terminalUsers->ListMode = 1;
    for (const acsdk::TerminalItem& t : *terminals) {
        out << "  " << t.ID << " " << t.Name << " (" << t.Description << "): ";
        terminalUsers->LoadTerminalUsers(t.ID);
        if (terminalUsers->LastError() != 0) {
            printFailure(out, "LoadTerminalUsers", terminalUsers->LastError());
            continue;
        }
        out << terminalUsers->items().size() << " users";
        for (const acsdk::TerminalUserItem& u : *terminalUsers)
            out << " " << u.UserID;
        out << Qt::endl;
    }
    am.Disconnect();
    return 0;
}

} // namespace

int runProbe(const ProbeRequest& request, QTextStream& out) {
    // appMode chooses the application path; otherwise the service is probed.
    return request.appMode ? probeApp(request, out) : probeService(request, out);
}

} // namespace sim
