#pragma once
// The service read back through cAcServer and held against the stored inventory
// and the source rows: every terminal enrolled with the administrator on it, every
// user present with the template count and block its employee row holds, placed
// on exactly its terminals.
#include "InventoryStore.h"
#include "RunEnvironment.h"
#include "acserver/cAcServer.h"
#include <set>
#include <utility>
#include <vector>

struct Difference {
    enum class Kind {
        TerminalNotEnrolled,
        AdministratorNotPlaced,
        UserMissing,
        TemplateCountDiffers,
        BlockDiffers,
        NotPlaced,
        PlacedButNotInInventory,
        SourceRowUnreadable,
    };
    Kind kind;
    QString userId; // empty for a terminal's difference
    qint32 terminal = 0;
    QString detail;

    QString text() const;
};

// What a resume must redo so that the service holds the inventory.
struct RepairPlan {
    std::set<qint32> terminals;                      // to enrol (with the administrator)
    std::set<QString> usersToAdd;                    // absent from the service
    std::set<QString> usersToUpdate;                 // present with another template count or block
    std::set<std::pair<QString, qint32>> placements; // the administrator's included
    bool empty() const {
        return terminals.empty() && usersToAdd.empty() && usersToUpdate.empty() && placements.empty();
    }
};

struct VerificationResult {
    std::vector<Difference> differences;
    RepairPlan plan;
    int terminalsChecked = 0;
    int usersChecked = 0;
    QStringList lines() const;
};

class Verification {
public:
    // env: its source connection reads the employee rows.
    explicit Verification(RunEnvironment& env) : env_(env) {}
    // server: connected and logged in on the service.
    VerificationResult run(const StoredInventory& inventory, acserver::cAcServer& server);

private:
    struct Expected {
        bool readable = false;
        qint16 count = 0;
        QByteArray block; // empty when the service is to hold no template
    };
    std::map<QString, Expected> expectedTemplates(const StoredInventory& inventory);
    void checkTerminals(const StoredInventory& inventory, acserver::cAcServer& server, VerificationResult& out);
    void checkUsers(const StoredInventory& inventory, acserver::cAcServer& server, VerificationResult& out);

    RunEnvironment& env_;
};

// A stored user that the registration puts on the service.
bool isRegisteredUser(const StoredUser& user);
// The terminal IDs of a terminal list ("3;7;").
std::vector<qint32> terminalsOf(const QString& terminalList);
