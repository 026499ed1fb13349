/*
 * Maps UserManager's operations onto wire calls. The inherited UserFields are sent by AddUser and
 * UpdateUser through userToWire, and filled by SelectUser through userFromWire.
 */
#include "UserManager.h"
#include "UserWire.h"

namespace acsdk {

using wire::Op;

void UserManager::AddUser() { call(Op::AddUser, userToWire(*this)); }

void UserManager::SelectUser(const QString& userId) {
    Channel::Reply r = call(Op::SelectUser, {userId});
    UserFields f;
    // When the server returns an error code, f stays default, so the fields are cleared as well.
    // When the values fail to parse, the partly filled f is reset.
    if (r.code == 0 && !userFromWire(r.values, f)) {
        setLastError(err::General);
        f = UserFields{};
    }
    // a failed selection leaves no earlier user's data behind
    static_cast<UserFields&>(*this) = f;
}

void UserManager::UpdateUser(const QString& userId) {
    // The target user ID goes first, followed by the record's fifteen values, which include the
    // record's own UserID.
    std::vector<wire::Value> args{userId};
    for (auto& v : userToWire(*this))
        args.push_back(std::move(v));
    call(Op::UpdateUser, std::move(args));
}

void UserManager::UserPostUpdate(const QString& userId) { call(Op::UserPostUpdate, {userId}); }

void UserManager::DeleteUser(const QString& userId, bool deleteFromTerminals) {
    call(Op::DeleteUser, {userId, deleteFromTerminals});
}

} // namespace acsdk
