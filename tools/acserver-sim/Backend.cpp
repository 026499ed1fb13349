/*
 * Dispatches each request for a mode backend. Greeting, echo and discard are handled here; the
 * administrator's login and everything else go to the mode's overrides. greet checks magic,
 * protocol version and client kind, in that order. Any mismatch sets closeAfterReply, so the
 * connection ends after the reply.
 */
#include "Backend.h"
#include "platform/acsdk/ErrorCodes.h"

namespace sim {

using namespace acsdk;

Outcome greet(ClientSession& session, const wire::Message& hello, const QString& kind) {
    wire::Args a(hello.values);
    const QString magic = a.text();
    const qint32 version = a.int32();
    const QString clientKind = a.text();
    // One ok() check after all three reads covers a short or mistyped greeting.
    if (!a.ok() || magic != QLatin1String(wire::kMagic)) {
        Outcome o = failure(err::InvalidParam, "not an access-server client");
        o.closeAfterReply = true;
        return o;
    }
    if (version != wire::kVersion) {
        Outcome o = failure(err::InvalidRmVersion, QString("protocol version %1 is not served").arg(version));
        o.closeAfterReply = true;
        return o;
    }
    if (clientKind != kind) {
        Outcome o = failure(err::NotSupported, "this access server does not serve that client");
        o.closeAfterReply = true;
        return o;
    }
    session.greeted = true;
    return {};
}

Outcome ModeBackend::handle(ClientSession& session, const wire::Message& request) {
    switch (request.op) {
    case wire::Op::Hello: {
        Outcome o = greet(session, request, clientKind());
        // A good greeting's answer comes from greeted(), which a mode may override to refuse
        // anyway.
        return o.code == 0 ? greeted() : o;
    }
    // Echo answers code 0 with the request's values unchanged.
    case wire::Op::Echo: return Outcome{0, request.values, {}, false};
    case wire::Op::Discard: return {};
    default: break;
    }
    wire::Args a(request.values);
    if (request.op == wire::Op::LoginAdmin)
        return login(session, a);
    return serve(session, request, a);
}

} // namespace sim
