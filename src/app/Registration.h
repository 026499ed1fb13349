#pragma once
// After the switch-over: the administrators, every terminal of the inventory
// enrolled afresh, every user created with its converted template and put back
// on its terminals, all on the service through cAcServer.
#include "RunEnvironment.h"
#include "Verification.h"
#include "acserver/cAcServer.h"
#include <memory>

class Registration {
public:
    explicit Registration(RunEnvironment& env) : env_(env) {}
    StageResult run();
    // The first half of run(): the administrators, and the session that inserts, logged in.
    StageResult openSession();
    // The second half of run(), limited to what the plan names (a resume); nullptr does everything.
    void carry(const RepairPlan* plan = nullptr);
    acserver::cAcServer* server() const { return server_.get(); }
    // The connection that did the insertion; the finish disconnects and releases it.
    std::unique_ptr<acserver::cAcServer> takeServer() { return std::move(server_); }

private:
    bool connect(acserver::cAcServer& server);
    StageResult makeSureOfTheAdministrator();
    void registerTerminals(const RepairPlan* plan);
    void createUsers(const RepairPlan* plan);
    // The converted template of a user from its source database; false when it cannot be read.
    bool readTemplate(const acserver::cUser& user, QByteArray& block, qint16& count);
    void placeUsers(const RepairPlan* plan);

    RunEnvironment& env_;
    std::unique_ptr<acserver::cAcServer> server_;
};
