#pragma once
// A person to register on the access server, and the collection of them
// (keyed "K" followed by the user ID).
#include "KeyedCollection.h"
#include <QString>

namespace acserver {

class cUser {
public:
    QString UserID;
    QString UserName;
    qint16 UserPrivilege = 0;
    QString UserPwd;
    QString UserFir;
    QString UserRf1;
    QString UserRf2;
    qint16 UserTemplateCount = 0;
    qint16 UserAuthenticationType = 0;
    QString TerminalList; // terminal IDs, each followed by ";"
};

class cUserCOL {
public:
    // A second record with the same UserID raises CollectionError (DuplicateKey).
    std::shared_ptr<cUser> add(const QString& UserID, const QString& UserName, qint16 UserPrivilege,
                               const QString& UserPwd, const QString& UserFir, const QString& UserRf1,
                               const QString& UserRf2, qint16 UserTemplateCount, qint16 UserAuthenticationType);
    // A missing entry raises CollectionError.
    std::shared_ptr<cUser> Item(int position) const { return items_.at(position); }
    std::shared_ptr<cUser> Item(const QString& key) const { return items_.at(key); }
    int Count() const { return items_.Count(); }
    void Remove(int position) { items_.remove(position); }
    void Remove(const QString& key) { items_.remove(key); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // nullptr when there is none.
    std::shared_ptr<cUser> FindUser(const QString& UserID) const;

private:
    KeyedCollection<cUser> items_;
};

} // namespace acserver
