/*
 * Creates the records of users to register and files each under "K" plus its UserID. add and
 * FindUser must build that key the same way, or lookups miss.
 */
#include "cUser.h"

namespace acserver {

std::shared_ptr<cUser> cUserCOL::add(const QString& UserID, const QString& UserName, qint16 UserPrivilege,
                                     const QString& UserPwd, const QString& UserFir, const QString& UserRf1,
                                     const QString& UserRf2, qint16 UserTemplateCount, qint16 UserAuthenticationType) {
    auto u = std::make_shared<cUser>();
    u->UserID = UserID;
    u->UserName = UserName;
    u->UserPrivilege = UserPrivilege;
    u->UserPwd = UserPwd;
    u->UserFir = UserFir;
    u->UserRf1 = UserRf1;
    u->UserRf2 = UserRf2;
    u->UserTemplateCount = UserTemplateCount;
    u->UserAuthenticationType = UserAuthenticationType;
    // Nothing is caught here. A repeated UserID lets CollectionError reach the caller, and the new
    // record is not kept.
    items_.add(u, QStringLiteral("K") + UserID);
    return u;
}

// Uses the same key add files under, e.g. UserID 42 is looked up as "K42".
std::shared_ptr<cUser> cUserCOL::FindUser(const QString& UserID) const {
    return items_.find(QStringLiteral("K") + UserID);
}

} // namespace acserver
