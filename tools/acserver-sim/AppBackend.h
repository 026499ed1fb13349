#pragma once
// The access server as the desktop application: an administrator login and
// the terminals with their users, all from the seed; nothing is stored.
#include "Backend.h"
#include "Seed.h"

namespace sim {

class AppBackend : public Backend {
public:
    explicit AppBackend(Seed seed) : seed_(std::move(seed)) {}
    Outcome handle(ClientSession& session, const acsdk::wire::Message& request) override;
    QString modeName() const override { return QStringLiteral("app"); }

private:
    Outcome login(ClientSession& session, acsdk::wire::Args& a);
    Seed seed_;
};

} // namespace sim
