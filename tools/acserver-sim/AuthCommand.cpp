/*
 * Connects as a manager client and logs in as administrator, unless the greeting reports that
 * there is none. It then asks the service to record one authentication and prints the log index
 * returned. A failing step prints its name and the SDK's error text and yields 1.
 */
#include "AuthCommand.h"
#include "platform/acsdk/AcServerErrorText.h"
#include "platform/acsdk/Channel.h"
#include "platform/acsdk/ErrorCodes.h"

namespace sim {

namespace {

int failed(QTextStream& out, const QString& step, qint32 code) {
    out << step << " failed: " << acsdk::AcServerErrorText(code) << Qt::endl;
    return 1;
}

} // namespace

int runAuth(const AuthRequest& r, QTextStream& out) {
    using acsdk::wire::Op;
    acsdk::Channel channel(acsdk::Channel::ClientKind::Manager);
    const qint32 greeting = channel.open(r.host, r.port);
    // AdminNotFound from the greeting is accepted, and the login below is then skipped.
    if (greeting != 0 && greeting != acsdk::err::AdminNotFound)
        return failed(out, "Connect", greeting);
    const qint32 adminAuthType = 2;
    if (greeting == 0) {
        const auto login = channel.call(Op::LoginAdmin, {r.adminId, r.password, adminAuthType});
        if (login.code != 0)
            return failed(out, "LoginAdmin", login.code);
    }
    const auto reply = channel.call(Op::RecordAuth, {r.terminalId, r.userId, r.logType, r.functionKey});
    if (reply.code != 0)
        return failed(out, "RecordAuth", reply.code);
    acsdk::wire::Args a(reply.values);
    out << "terminal " << r.terminalId << " recorded user " << r.userId << " (log index " << a.int32() << ")"
        << Qt::endl;
    return 0;
}

} // namespace sim
