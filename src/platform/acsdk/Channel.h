#pragma once
// One client connection to the access server: connect with a hello, then
// synchronous calls with a time-out. Every SDK object of one connection
// shares its channel. A lost or refused connection is reported as
// err::ConnectionFail; a call that gets no reply in time as err::Timeout,
// and the connection is closed since the stream can no longer be trusted.
#include "Protocol.h"
#include <QString>
#include <functional>
#include <memory>

class QTcpSocket;

namespace acsdk {

class Channel {
public:
    enum class ClientKind { Manager, App };
    struct Reply {
        qint32 code = 0;
        std::vector<wire::Value> values;
    };

    explicit Channel(ClientKind kind);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Connects and greets the server; the result is the server's code for the
    // greeting (0, or a reason such as "no administrator"), or ConnectionFail.
    qint32 open(const QString& host, int port);
    void close();
    bool isOpen() const;

    Reply call(wire::Op op, std::vector<wire::Value> args = {});

    // Events the server pushes arrive during calls and on poll().
    void setEventHandler(std::function<void(const wire::Message&)> handler) { onEvent_ = std::move(handler); }
    void poll();

    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    int timeoutMs() const { return timeoutMs_; }

private:
    bool readInto(int waitMs);
    void dispatch(const wire::Message& m);

    ClientKind kind_;
    std::unique_ptr<QTcpSocket> socket_;
    wire::FrameReader reader_;
    std::vector<wire::Message> replies_;
    std::function<void(const wire::Message&)> onEvent_;
    quint32 nextSeq_ = 1;
    int timeoutMs_;
};

// The time-out of one call (setting AcServer/CallTimeoutMs, 30 s by default).
int defaultCallTimeoutMs();

} // namespace acsdk
