/*
 * Serves the desktop application's side of the simulated access server from a fixed seed. login
 * checks an administrator against the seed and sets the session's loggedIn flag. serve requires
 * that flag for its three requests: node count, a range of nodes, and one terminal's users.
 * Nothing in the seed changes.
 */
#include "AppBackend.h"
#include "PasswordHash.h"
#include "platform/acsdk/ErrorCodes.h"

namespace sim {

using namespace acsdk;
using wire::Op;

Outcome AppBackend::login(ClientSession& session, wire::Args& a) {
    const QString id = a.text();
    const QString password = a.text();
    // All three arguments are read before a.ok() is checked, so one check covers a short or
    // mistyped request.
    const qint32 authType = a.int32();
    if (!a.ok())
        return failure(err::InvalidParam, "malformed login");
    // A failed attempt also logs out a session that was already logged in.
    session.loggedIn = false;
    if (!seed_.admin || seed_.admin->id != id)
        return failure(err::UserNotFound, "no such administrator");
    if (!verifyPassword(password, seed_.admin->passwordHash))
        return failure(err::AuthFail, "wrong administrator password");
    // The authentication type is compared only when the seed names one.
    if (seed_.admin->authType && *seed_.admin->authType != authType)
        return failure(err::InvalidAuthType, "wrong authentication type");
    session.loggedIn = true;
    return {};
}

Outcome AppBackend::serve(ClientSession& session, const wire::Message& request, wire::Args& a) {
    if (request.op != Op::AppNodeCount && request.op != Op::AppLoadNodes && request.op != Op::AppLoadNodeUsers)
        return failure(err::NotSupported, "not served by the desktop application");
    if (!session.loggedIn)
        return failure(err::NotLogin, "log in first");

    Outcome out;
    switch (request.op) {
    case Op::AppNodeCount: out.values.push_back(qint32(seed_.terminals.size())); break;
    case Op::AppLoadNodes: {
        const qint32 start = a.int32(), count = a.int32();
        if (!a.ok() || start < 0 || count < 0)
            return failure(err::InvalidParam, "bad node range");
        // 64-bit arithmetic keeps start+count from overflowing, and the range is clipped to the
        // seed. With 3 terminals, start 2 and count 5 give index 2 only, as three values: id,
        // name, description.
        for (qint64 i = start; i < qint64(start) + count && i < qint64(seed_.terminals.size()); ++i) {
            const SimTerminal& t = seed_.terminals[std::size_t(i)].terminal;
            out.values.insert(out.values.end(), {t.id, t.name, t.description});
        }
        break;
    }
    case Op::AppLoadNodeUsers: {
        const qint32 terminalId = a.int32();
        if (!a.ok())
            return failure(err::InvalidParam, "bad terminal ID");
        const SeedTerminal* t = seed_.terminal(terminalId);
        if (!t)
            return failure(err::NodeNotRegistered, QString("no terminal %1").arg(terminalId));
        for (const QString& id : t->users)
            out.values.push_back(id);
        break;
    }
    default: break;
    }
    return out;
}

} // namespace sim
