#pragma once
// The simulator's listening side: one TCP port on 127.0.0.1, many clients,
// each request answered in turn by the backend, with the fault switches applied.
#include "Backend.h"
#include "Faults.h"
#include <QObject>
#include <QTcpServer>
#include <map>

class QTcpSocket;
class QTimer;

namespace sim {

// What connections may take of the server, so that clients that never greet or
// never log in cannot wear it out.
struct ConnectionLimits {
    int idleTimeoutMs = 300'000;          // a connection that sends nothing for this long is closed
    int maxConnections = 64;              // open at once
    qint64 maxBytesBeforeGreeting = 4096; // a greeting takes a few dozen bytes
};

class SimServer : public QObject {
    Q_OBJECT
public:
    SimServer(Backend& backend, Faults faults, ConnectionLimits limits = {}, QObject* parent = nullptr);
    ~SimServer() override;
    // Listens on 127.0.0.1; port 0 picks a free one. False with the reason in *error.
    bool listen(quint16 port, QString* error);
    quint16 port() const { return server_.serverPort(); }
    int connectionCount() const { return int(connections_.size()); }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const acsdk::wire::Message& request);
    void drop(QTcpSocket* socket);
    bool makeRoom();

    // What each connection keeps between reads.
    struct Connection {
        acsdk::wire::FrameReader reader;
        ClientSession session;
        QTimer* idle = nullptr; // owned by the socket
        quint64 opened = 0;     // order of arrival
        qint64 bytesBeforeGreeting = 0;
    };

    Backend& backend_;
    Faults faults_;
    ConnectionLimits limits_;
    QTcpServer server_;
    std::map<QTcpSocket*, Connection> connections_;
    quint64 arrivals_ = 0;
};

} // namespace sim
