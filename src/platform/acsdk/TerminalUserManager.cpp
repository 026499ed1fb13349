/*
 * Sends the terminal-user operations over the SdkObject channel. Only LoadTerminalUsers reads a
 * reply, turning each value into one TerminalUserItem.
 */
#include "TerminalUserManager.h"
#include "ErrorCodes.h"

namespace acsdk {

using wire::Op;

void TerminalUserManager::LoadTerminalUsers(qint32 terminalId) {
    Channel::Reply r = call(Op::LoadTerminalUsers, {terminalId, ListMode});
    if (r.code != 0)
        return;
    wire::Args a(r.values);
    // The reply has no count: every value is a user ID text, read to the end. A non-text value
    // clears ok(), so the old list is kept and LastError becomes err::General.
    std::vector<TerminalUserItem> list;
    while (a.ok() && !a.atEnd())
        list.push_back({a.text()});
    if (!a.ok()) {
        setLastError(err::General);
        return;
    }
    items_ = std::move(list);
}

void TerminalUserManager::AddTerminalUser(qint32 terminalId, const QString& userId, qint32 kind, bool sendNow) {
    call(Op::AddTerminalUser, {terminalId, userId, kind, sendNow});
}

void TerminalUserManager::RemoveTerminalUser(qint32 terminalId, const QString& userId) {
    call(Op::RemoveTerminalUser, {terminalId, userId});
}

void TerminalUserManager::ClearTerminalUsers(qint32 terminalId, qint32 kind) {
    call(Op::ClearTerminalUsers, {terminalId, kind});
}

} // namespace acsdk
