#pragma once
// Answers the requests of one client. The network side (SimServer) frames
// them, applies the fault switches and writes what the backend answers.
#include "platform/acsdk/Protocol.h"
#include <QString>
#include <vector>

namespace sim {

struct ClientSession {
    bool greeted = false;
    bool loggedIn = false;
};

struct Outcome {
    qint32 code = 0;
    std::vector<acsdk::wire::Value> values;
    std::vector<acsdk::wire::Message> events; // pushed before the reply
    bool closeAfterReply = false;
};

// A failure reply: the code and a short text for logs and LastErrorText.
inline Outcome failure(qint32 code, const QString& text) { return Outcome{code, {text}, {}, false}; }

class Backend {
public:
    virtual ~Backend() = default;
    virtual Outcome handle(ClientSession& session, const acsdk::wire::Message& request) = 0;
    virtual QString modeName() const = 0;
};

// What both modes share: the greeting, echo, discard and the administrator's
// login; every other request goes to serve().
class ModeBackend : public Backend {
public:
    Outcome handle(ClientSession& session, const acsdk::wire::Message& request) final;

protected:
    virtual QString clientKind() const = 0; // the client kind the greeting must name
    // What a good greeting answers (the service refuses while it has no administrator).
    virtual Outcome greeted() { return {}; }
    virtual Outcome login(ClientSession& session, acsdk::wire::Args& a) = 0;
    virtual Outcome serve(ClientSession& session, const acsdk::wire::Message& request, acsdk::wire::Args& a) = 0;
};

// Checks the greeting that opens every connection; `kind` is the client kind
// this mode serves ("manager" for the service, "app" for the application).
Outcome greet(ClientSession& session, const acsdk::wire::Message& hello, const QString& kind);

} // namespace sim
