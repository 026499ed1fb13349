#include "SimServer.h"
#include "platform/acsdk/ErrorCodes.h"
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

namespace sim {

using namespace acsdk;

SimServer::SimServer(Backend& backend, Faults faults, QObject* parent)
    : QObject(parent), backend_(backend), faults_(std::move(faults)) {
    connect(&server_, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
}

bool SimServer::listen(quint16 port, QString* error) {
    if (server_.listen(QHostAddress::LocalHost, port))
        return true;
    *error = QString("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server_.errorString());
    return false;
}

void SimServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connections_[socket] = Connection{};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.erase(socket);
            socket->deleteLater();
        });
    }
}

void SimServer::onReadyRead(QTcpSocket* socket) {
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    it->second.reader.append(socket->readAll());
    // a request may close the connection: look it up again after each one
    while ((it = connections_.find(socket)) != connections_.end() &&
           socket->state() == QAbstractSocket::ConnectedState) {
        auto m = it->second.reader.next();
        if (!m) {
            if (it->second.reader.failed()) {
                socket->abort(); // the stream cannot be trusted past a bad frame
                connections_.erase(socket);
                socket->deleteLater();
            }
            break;
        }
        if (m->kind == wire::Kind::Request)
            answer(socket, *m);
    }
}

void SimServer::answer(QTcpSocket* socket, const wire::Message& request) {
    if (faults_.shouldDrop(request.op)) {
        socket->abort();
        connections_.erase(socket);
        socket->deleteLater();
        return;
    }
    if (faults_.latencyMs() > 0)
        QThread::msleep(ulong(faults_.latencyMs()));

    ClientSession& session = connections_[socket].session;
    Outcome out;
    if (!session.greeted && request.op != wire::Op::Hello) {
        out = failure(err::InvalidParam, "greet first");
        out.closeAfterReply = true;
    } else if (auto code = faults_.refusalFor(request)) {
        out = failure(*code, "refused by the simulator's switch");
    } else {
        out = backend_.handle(session, request);
    }

    QByteArray bytes;
    for (wire::Message& e : out.events)
        bytes += wire::encode(e);
    wire::Message reply;
    reply.kind = wire::Kind::Reply;
    reply.seq = request.seq;
    reply.op = request.op;
    reply.code = out.code;
    reply.values = std::move(out.values);
    bytes += wire::encode(reply);
    socket->write(bytes);
    if (out.closeAfterReply)
        socket->disconnectFromHost();
}

} // namespace sim
