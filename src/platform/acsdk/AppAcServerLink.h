#pragma once
// The connector to the access server while it runs as the desktop
// application: connect, administrator login, and its terminals and their
// users through a data object.
#include "Channel.h"
#include <memory>
#include <vector>

namespace acsdk {

struct AppNodeItem {
    qint32 ID = 0;
    QString Name;
    QString Description;
};

struct AppNodeUser {
    QString UserID;
};

// The link's last error, shared with the data objects it hands out.
struct AppLinkStatus {
    qint32 lastError = 0;
    QString lastErrorText;
};

// After LoadNodes it enumerates terminals (Nodes); after LoadNodeUsers, the
// users of one terminal (NodeUsers). LastError belongs to the link.
class AppAcServerData {
public:
    AppAcServerData(std::shared_ptr<Channel> channel, std::shared_ptr<AppLinkStatus> status);
    qint32 NodeCount();
    void LoadNodes(qint32 start, qint32 count);
    void LoadNodeUsers(qint32 terminalId, qint32 mode, const QString& filter, qint32 flags);
    const std::vector<AppNodeItem>& Nodes() const { return nodes_; }
    const std::vector<AppNodeUser>& NodeUsers() const { return users_; }

private:
    Channel::Reply call(wire::Op op, std::vector<wire::Value> args);

    std::shared_ptr<Channel> channel_;
    std::shared_ptr<AppLinkStatus> status_;
    std::vector<AppNodeItem> nodes_;
    std::vector<AppNodeUser> users_;
};

class AppAcServerLink {
public:
    AppAcServerLink();
    AppAcServerLink(const AppAcServerLink&) = delete;
    AppAcServerLink& operator=(const AppAcServerLink&) = delete;

    qint32 LastError() const { return status_->lastError; }
    QString LastErrorText() const { return status_->lastErrorText; }
    std::shared_ptr<AppAcServerData> Data(); // a fresh data object at each read

    void Connect(const QString& address, qint16 port);
    void Disconnect();
    void LoginAdmin(const QString& adminId, const QString& password, qint32 authType);

    void setTimeoutMs(int ms) { channel_->setTimeoutMs(ms); }

private:
    void setStatus(qint32 code, const QString& serverText);

    std::shared_ptr<Channel> channel_;
    std::shared_ptr<AppLinkStatus> status_;
};

// The text the link gives for a code it met: the server's own text when it
// sent one, else a description of the client-side failure.
QString appErrorText(qint32 code, const QString& serverText);

} // namespace acsdk
