#pragma once
// The JSON seed (docs/acserver-sim.md): the desktop application's
// administrator and its terminals with their users, and the hardware that
// each terminal reports in either mode.
#include "SimModel.h"
#include <QString>
#include <optional>

namespace sim {

struct SeedAdmin {
    QString id;
    QString passwordHash;
    std::optional<qint32> authType; // checked at login when given
};

struct SeedTerminal {
    SimTerminal terminal;
    QStringList users;
};

struct Seed {
    std::optional<SeedAdmin> admin;
    std::vector<SeedTerminal> terminals;
    std::vector<LogRecord> authLog; // given to a service whose log is empty

    const SeedTerminal* terminal(qint32 id) const;
};

// Reads and checks a seed file; on failure returns nullopt with the reason in *error.
std::optional<Seed> loadSeed(const QString& path, QString* error);

} // namespace sim
