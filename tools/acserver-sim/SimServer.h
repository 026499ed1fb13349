#pragma once
// The simulator's listening side: one TCP port on 127.0.0.1, many clients,
// each request answered in turn by the backend, with the fault switches applied.
#include "Backend.h"
#include "Faults.h"
#include <QObject>
#include <QTcpServer>
#include <map>

class QTcpSocket;

namespace sim {

class SimServer : public QObject {
    Q_OBJECT
public:
    SimServer(Backend& backend, Faults faults, QObject* parent = nullptr);
    // Listens on 127.0.0.1; port 0 picks a free one. False with the reason in *error.
    bool listen(quint16 port, QString* error);
    quint16 port() const { return server_.serverPort(); }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const acsdk::wire::Message& request);

    // What each connection keeps between reads.
    struct Connection {
        acsdk::wire::FrameReader reader;
        ClientSession session;
    };

    Backend& backend_;
    Faults faults_;
    QTcpServer server_;
    std::map<QTcpSocket*, Connection> connections_;
};

} // namespace sim
