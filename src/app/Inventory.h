#pragma once
// Before the switch-over: the terminals the desktop application holds, the users
// on each, and each user's data from the source database its ID names.
#include "RunEnvironment.h"
#include "platform/acsdk/AppAcServerLink.h"

class Inventory {
public:
    explicit Inventory(RunEnvironment& env) : env_(env) {}
    StageResult run();
    // For a rehearsal: the source databases have not been prepared, so the column the
    // preparation adds (the template count) is read only where it exists.
    void setReadsUnprepared(bool on) { readsUnprepared_ = on; }
    // Why run() ended the run (the text of its box); empty when it did not.
    const QString& failure() const { return failure_; }
    // Adds the user to RunUsers when its data can be read; false when it is left out for now.
    bool readUser(const QString& userId);

private:
    void readTerminals(acsdk::AppAcServerLink& link);
    void readUsersOf(acsdk::AppAcServerLink& link, const NodeRecord& node);
    StageResult fail(const QString& text);

    RunEnvironment& env_;
    QString failure_;
    bool readsUnprepared_ = false;
};
