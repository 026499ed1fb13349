#pragma once
#include "SdkObject.h"
#include <vector>

namespace acsdk {

struct TerminalUserItem {
    QString UserID;
};

// The users placed on terminals. LoadTerminalUsers fills the list that the
// manager then enumerates.
class TerminalUserManager : public SdkObject {
public:
    using SdkObject::SdkObject;

    qint32 ListMode = 0;
    void LoadTerminalUsers(qint32 terminalId);
    const std::vector<TerminalUserItem>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    void AddTerminalUser(qint32 terminalId, const QString& userId, qint32 kind, bool sendNow);
    void RemoveTerminalUser(qint32 terminalId, const QString& userId);
    void ClearTerminalUsers(qint32 terminalId, qint32 kind);

private:
    std::vector<TerminalUserItem> items_;
};

} // namespace acsdk
