#pragma once
// The access server as the service: users, terminals, terminal users, the
// server options and the authentication log, kept in a Store. Every
// administrator login is checked; while no administrator exists at all,
// calls are accepted without one so that the first can be created.
#include "Backend.h"
#include "Seed.h"
#include "Store.h"
#include <memory>

namespace sim {

class ServiceBackend : public ModeBackend {
public:
    // Loads the state from the store; the seed describes terminal hardware and
    // the authentication log of a service whose log is empty.
    ServiceBackend(std::unique_ptr<Store> store, Seed seed);
    QString modeName() const override { return QStringLiteral("service"); }
    const SimState& state() const { return state_; }

private:
    QString clientKind() const override { return QStringLiteral("manager"); }
    Outcome greeted() override;
    Outcome login(ClientSession& session, acsdk::wire::Args& a) override;
    Outcome serve(ClientSession& session, const acsdk::wire::Message& request, acsdk::wire::Args& a) override;
    Outcome dispatch(ClientSession& session, const acsdk::wire::Message& request, acsdk::wire::Args& a);
    Outcome readOptions();
    Outcome writeOptions(acsdk::wire::Args& a);
    Outcome addUser(acsdk::wire::Args& a);
    Outcome selectUser(acsdk::wire::Args& a);
    Outcome updateUser(acsdk::wire::Args& a);
    Outcome userPostUpdate(acsdk::wire::Args& a);
    Outcome deleteUser(acsdk::wire::Args& a);
    Outcome listTerminals();
    Outcome selectTerminal(acsdk::wire::Args& a);
    Outcome enrolTerminal(acsdk::wire::Args& a);
    Outcome updateTerminal(acsdk::wire::Args& a);
    Outcome resetNotice(acsdk::wire::Args& a);
    Outcome deleteTerminal(acsdk::wire::Args& a);
    Outcome updateFirmware(acsdk::wire::Args& a);
    Outcome synchronize(acsdk::wire::Args& a);
    Outcome loadTerminalUsers(acsdk::wire::Args& a);
    Outcome addTerminalUser(acsdk::wire::Args& a);
    Outcome removeTerminalUser(acsdk::wire::Args& a);
    Outcome clearTerminalUsers(acsdk::wire::Args& a);
    Outcome loadLog(acsdk::wire::Args& a);
    Outcome recordAuth(acsdk::wire::Args& a);

    // The checks a new or changed user record must pass; 0 when it does.
    qint32 checkUser(const acsdk::UserFields& f, const QString& existingId, QString* why) const;
    SimTerminal* terminal(qint32 id);

    std::unique_ptr<Store> store_;
    Seed seed_;
    SimState state_;
    qint32 syncEvents_ = 0;
};

} // namespace sim
