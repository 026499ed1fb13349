#include "SimServer.h"
#include "platform/acsdk/ErrorCodes.h"
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace sim {

using namespace acsdk;

SimServer::SimServer(Backend& backend, Faults faults, ConnectionLimits limits, QObject* parent)
    : QObject(parent), backend_(backend), faults_(std::move(faults)), limits_(limits) {
    connect(&server_, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
}

SimServer::~SimServer() {
    // the listening server deletes the sockets after connections_ is gone: their
    // disconnected signals must no longer reach this object
    for (const auto& entry : connections_)
        QObject::disconnect(entry.first, nullptr, this, nullptr);
}

bool SimServer::listen(quint16 port, QString* error) {
    if (server_.listen(QHostAddress::LocalHost, port))
        return true;
    *error = QString("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server_.errorString());
    return false;
}

void SimServer::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (connectionCount() >= limits_.maxConnections && !makeRoom()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(limits_.idleTimeoutMs);
        connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket); });
        idle->start();
        connections_[socket] = Connection{{}, {}, idle, arrivals_++, 0};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.erase(socket);
            socket->deleteLater();
        });
    }
}

void SimServer::drop(QTcpSocket* socket) {
    socket->abort();
    connections_.erase(socket);
    socket->deleteLater();
}

// At the cap, the oldest connection that has not greeted yet gives way: a client
// that greets at once is served however many silent ones came before it.
bool SimServer::makeRoom() {
    QTcpSocket* oldest = nullptr;
    quint64 opened = 0;
    for (const auto& [socket, c] : connections_) {
        if (!c.session.greeted && (!oldest || c.opened < opened)) {
            oldest = socket;
            opened = c.opened;
        }
    }
    if (!oldest)
        return false;
    drop(oldest);
    return true;
}

void SimServer::onReadyRead(QTcpSocket* socket) {
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    it->second.idle->start();
    const QByteArray bytes = socket->readAll();
    if (!it->second.session.greeted) {
        // before its greeting a connection may not make the server hold a large frame
        it->second.bytesBeforeGreeting += bytes.size();
        if (it->second.bytesBeforeGreeting > limits_.maxBytesBeforeGreeting) {
            drop(socket);
            return;
        }
    }
    it->second.reader.append(bytes);
    // a request may close the connection: look it up again after each one
    while ((it = connections_.find(socket)) != connections_.end() &&
           socket->state() == QAbstractSocket::ConnectedState) {
        auto m = it->second.reader.next();
        if (!m) {
            if (it->second.reader.failed())
                drop(socket); // the stream cannot be trusted past a bad frame
            break;
        }
        if (m->kind == wire::Kind::Request)
            answer(socket, *m);
    }
}

void SimServer::answer(QTcpSocket* socket, const wire::Message& request) {
    if (faults_.shouldDrop(request.op)) {
        drop(socket);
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
