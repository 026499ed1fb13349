#pragma once
// After the switch-over: the administrators, every terminal of the inventory
// enrolled afresh, every user created with its converted template and put back
// on its terminals, all on the service through cAcServer.
#include "RunEnvironment.h"
#include "acserver/cAcServer.h"
#include <memory>

class Registration {
public:
    explicit Registration(RunEnvironment& env) : env_(env) {}
    StageResult run();
    // The connection that did the insertion; the finish disconnects and releases it.
    std::unique_ptr<acserver::cAcServer> takeServer() { return std::move(server_); }

private:
    bool connect(acserver::cAcServer& server);
    StageResult makeSureOfTheAdministrator();
    void registerTerminals();
    void createUsers();
    // The converted template of a user from its source database; false when it cannot be read.
    bool readTemplate(const acserver::cUser& user, QByteArray& block, qint16& count);
    void placeUsers();

    RunEnvironment& env_;
    std::unique_ptr<acserver::cAcServer> server_;
};
