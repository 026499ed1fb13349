#pragma once
// Before the switch-over: the terminals the desktop application holds, the users
// on each, and each user's data from the source database its ID names.
#include "RunEnvironment.h"
#include "platform/acsdk/AppAcServerLink.h"

class Inventory {
public:
    explicit Inventory(RunEnvironment& env) : env_(env) {}
    StageResult run();

private:
    void readTerminals(acsdk::AppAcServerLink& link);
    void readUsersOf(acsdk::AppAcServerLink& link, const NodeRecord& node);
    // Adds the user to RunUsers when its data can be read; false when it is left out for now.
    bool readUser(const QString& userId);

    RunEnvironment& env_;
};
