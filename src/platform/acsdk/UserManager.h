#pragma once
#include "SdkObject.h"
#include <QDate>
#include <QVariant>

namespace acsdk {

// The user record the server keeps, as the SDK's properties. FingerData is
// Null (no templates) or a QByteArray of TemplateCount templates.
struct UserFields {
    QString UserID;
    QString UserName; // at most 29 characters on the server
    qint32 UserFlagA = 0;
    QString UserTextA;
    qint32 Privilege = 0;
    qint32 AuthType = 0;
    QDate StartDate;
    QDate EndDate;
    QString CardNumber; // decimal text, empty for none
    qint32 UserFlagB = 0;
    qint32 TemplateCount = 0;
    QString UserKey;
    QString UserTextB;
    QString Password; // written only; SelectUser never reads a password back
    QVariant FingerData;
};

// Set the fields, then AddUser or UpdateUser; SelectUser fills them from the
// server (0x30010204 when there is no such user).
class UserManager : public SdkObject, public UserFields {
public:
    using SdkObject::SdkObject;
    void AddUser();
    void SelectUser(const QString& userId);
    void UpdateUser(const QString& userId);
    void UserPostUpdate(const QString& userId);
    void DeleteUser(const QString& userId, bool deleteFromTerminals);
};

} // namespace acsdk
