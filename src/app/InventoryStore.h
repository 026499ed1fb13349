#pragma once
// The run's inventory kept in Telvane, with the run's number, before the
// switch-over: the terminals, and the users with their terminal lists and
// template counts; never a password or a template. Verification and resume
// read it back. Every value travels as a parameter.
#include "RunContext.h"
#include "platform/ado/Connection.h"
#include <optional>
#include <vector>

struct StoredTerminal {
    qint32 id = 0;
    QString name;
    QString description;
};

struct StoredUser {
    QString id;
    QString name;
    qint16 privilege = 0;
    qint16 templateCount = 0;
    QString terminals; // terminal IDs, each followed by ";"
};

struct StoredInventory {
    qint32 runNo = 0;
    bool switchedOver = false;
    bool finished = false;
    std::vector<StoredTerminal> terminals;
    std::vector<StoredUser> users; // the administrator included, as the inventory holds it
};

class InventoryStore {
public:
    // conn: an open connection to Telvane.
    explicit InventoryStore(ado::ConnectionPtr conn) : conn_(std::move(conn)) {}

    // Creates the tables that are missing; raises ado::Exception on other failures.
    void prepare();
    // Stores the context's terminals and users under a new run number, which it returns.
    qint32 save(const RunContext& ctx);
    void markSwitchedOver(qint32 runNo);
    void markFinished(qint32 runNo);

    // The inventory of the last run that stored one; nothing when none did (or no table exists).
    std::optional<StoredInventory> last();

private:
    void setFlag(qint32 runNo, const char* column);

    ado::ConnectionPtr conn_;
};
