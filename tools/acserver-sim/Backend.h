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

// Checks the greeting that opens every connection; `kind` is the client kind
// this mode serves ("manager" for the service, "app" for the application).
Outcome greet(ClientSession& session, const acsdk::wire::Message& hello, const QString& kind);

} // namespace sim
