/*
 * Connects to the access server as an app-kind client and keeps one status, a last code and its
 * text, shared by the link and every data object it hands out. Link calls and data calls both pass
 * their reply codes through appErrorText. That function prefers the text the server sent with a
 * failing reply and otherwise uses a fixed description. Data objects use the link's channel, so
 * they only work while the link is connected.
 */
#include "AppAcServerLink.h"
#include "ErrorCodes.h"

namespace acsdk {

using wire::Op;

namespace {
QString serverTextOf(const Channel::Reply& r) {
    // A failing reply counts as carrying the server's message only when its first value is a text.
    if (r.code != 0 && !r.values.empty())
        if (const QString* text = std::get_if<QString>(&r.values.front()))
            return *text;
    return {};
}
} // namespace

QString appErrorText(qint32 code, const QString& serverText) {
    if (code == 0)
        return {};
    QString text = serverText;
    if (text.isEmpty()) {
        switch (code) {
        case err::ConnectionFail: text = QStringLiteral("Connection to the access server failed"); break;
        case err::Timeout: text = QStringLiteral("The access server did not answer in time"); break;
        default: text = QStringLiteral("Access server error"); break;
        }
    }
    // The code is shown as unsigned upper-case hex, so a connection failure without server text
    // reads "Connection to the access server failed (0x20010101)".
    return QStringLiteral("%1 (0x%2)").arg(text, QString::number(quint32(code), 16).toUpper());
}

AppAcServerData::AppAcServerData(std::shared_ptr<Channel> channel, std::shared_ptr<AppLinkStatus> status)
    : channel_(std::move(channel)), status_(std::move(status)) {}

Channel::Reply AppAcServerData::call(Op op, std::vector<wire::Value> args) {
    Channel::Reply r = channel_->call(op, std::move(args));
    // Because the status is shared, an error met through a data object also shows in the link's
    // LastError.
    status_->lastError = r.code;
    status_->lastErrorText = appErrorText(r.code, serverTextOf(r));
    return r;
}

qint32 AppAcServerData::NodeCount() {
    Channel::Reply r = call(Op::AppNodeCount, {});
    if (r.code != 0)
        return 0;
    wire::Args a(r.values);
    const qint32 n = a.int32();
    return a.ok() ? n : 0;
}

void AppAcServerData::LoadNodes(qint32 start, qint32 count) {
    Channel::Reply r = call(Op::AppLoadNodes, {start, count});
    // Both lists are emptied before the code is checked, so a failed load leaves no terminals or
    // users from an earlier load.
    nodes_.clear();
    users_.clear();
    if (r.code != 0)
        return;
    wire::Args a(r.values);
    auto nodes = wire::readItems<AppNodeItem>(a, [](wire::Args& a) {
        AppNodeItem n;
        n.ID = a.int32();
        n.Name = a.text();
        n.Description = a.text();
        return n;
    });
    if (!nodes) {
        status_->lastError = err::General;
        status_->lastErrorText = appErrorText(err::General, QStringLiteral("Malformed terminal list"));
        return;
    }
    nodes_ = std::move(*nodes);
}

void AppAcServerData::LoadNodeUsers(qint32 terminalId, qint32 mode, const QString& filter, qint32 flags) {
    Channel::Reply r = call(Op::AppLoadNodeUsers, {terminalId, mode, filter, flags});
    nodes_.clear();
    users_.clear();
    if (r.code != 0)
        return;
    wire::Args a(r.values);
    auto users = wire::readItems<AppNodeUser>(a, [](wire::Args& a) { return AppNodeUser{a.text()}; });
    if (!users) {
        status_->lastError = err::General;
        status_->lastErrorText = appErrorText(err::General, QStringLiteral("Malformed user list"));
        return;
    }
    users_ = std::move(*users);
}

AppAcServerLink::AppAcServerLink()
    : channel_(std::make_shared<Channel>(Channel::ClientKind::App)), status_(std::make_shared<AppLinkStatus>()) {}

std::shared_ptr<AppAcServerData> AppAcServerLink::Data() {
    // Each read builds a new object with empty lists; data objects handed out earlier keep the
    // lists they loaded.
    return std::make_shared<AppAcServerData>(channel_, status_);
}

void AppAcServerLink::setStatus(qint32 code, const QString& serverText) {
    status_->lastError = code;
    status_->lastErrorText = appErrorText(code, serverText);
}

// The signed port is cast back to unsigned before open, so -25536 becomes 40000; the greeting's
// code, including a server refusal, becomes the status with no server text.
void AppAcServerLink::Connect(const QString& address, qint16 port) {
    // the port travels in a signed 16-bit value: ports above 32767 arrive negative
    setStatus(channel_->open(address, quint16(port)), {});
}

void AppAcServerLink::Disconnect() {
    channel_->close();
    setStatus(0, {});
}

void AppAcServerLink::LoginAdmin(const QString& adminId, const QString& password, qint32 authType) {
    Channel::Reply r = channel_->call(Op::LoginAdmin, {adminId, password, authType});
    setStatus(r.code, serverTextOf(r));
}

} // namespace acsdk
