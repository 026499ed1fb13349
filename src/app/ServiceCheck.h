#pragma once
// After a run: what the service holds, held against the inventory the run kept.
// Reads only: Telvane is opened, never created, and nothing is written anywhere.
#include "ConvertView.h"
#include "RunEnvironment.h"
#include "Verification.h"
#include <optional>

// The access server's settings (address, port, administrator) as the source
// pass leaves them: the last configuration row that gives an address; with the
// administrator's converted template when a run prepared that database.
// False when no database gives an address.
bool recallAccessServer(RunEnvironment& env);

struct ServiceCheckResult {
    QString failure; // why nothing could be compared; empty when the comparison ran
    std::optional<StoredInventory> inventory;
    VerificationResult result;
    bool passes() const { return failure.isEmpty() && result.differences.empty(); }
};

// The SQL server, login and password come from the view.
ServiceCheckResult checkService(ConvertView& view);
