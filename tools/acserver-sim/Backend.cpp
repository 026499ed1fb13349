#include "Backend.h"
#include "platform/acsdk/ErrorCodes.h"

namespace sim {

using namespace acsdk;

Outcome greet(ClientSession& session, const wire::Message& hello, const QString& kind) {
    wire::Args a(hello.values);
    const QString magic = a.text();
    const qint32 version = a.int32();
    const QString clientKind = a.text();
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

} // namespace sim
