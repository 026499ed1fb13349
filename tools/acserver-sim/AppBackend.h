#pragma once
// The access server as the desktop application: an administrator login and
// the terminals with their users, all from the seed; nothing is stored.
#include "Backend.h"
#include "Seed.h"

namespace sim {

class AppBackend : public ModeBackend {
public:
    explicit AppBackend(Seed seed) : seed_(std::move(seed)) {}
    QString modeName() const override { return QStringLiteral("app"); }

private:
    QString clientKind() const override { return QStringLiteral("app"); }
    Outcome login(ClientSession& session, acsdk::wire::Args& a) override;
    Outcome serve(ClientSession& session, const acsdk::wire::Message& request, acsdk::wire::Args& a) override;
    Seed seed_;
};

} // namespace sim
