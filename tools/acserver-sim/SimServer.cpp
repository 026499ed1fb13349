#include "SimServer.h"
#include "platform/acsdk/ErrorCodes.h"
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

namespace sim {

using namespace acsdk;

namespace {
// What each connection keeps between reads.
struct ConnectionState : QObject {
    wire::FrameReader reader;
    ClientSession session;
};
} // namespace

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
        auto* state = new ConnectionState;
        state->setParent(socket);
        state->setObjectName("state");
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SimServer::onReadyRead(QTcpSocket* socket) {
    auto* state = socket->findChild<ConnectionState*>("state", Qt::FindDirectChildrenOnly);
    if (!state)
        return;
    state->reader.append(socket->readAll());
    QPointer<QTcpSocket> guard(socket);
    while (guard && socket->state() == QAbstractSocket::ConnectedState) {
        auto m = state->reader.next();
        if (!m)
            break;
        if (m->kind != wire::Kind::Request)
            continue;
        answer(socket, *m);
    }
    if (guard && state->reader.failed())
        socket->abort(); // the stream cannot be trusted past a bad frame
}

void SimServer::answer(QTcpSocket* socket, const wire::Message& request) {
    auto* state = socket->findChild<ConnectionState*>("state", Qt::FindDirectChildrenOnly);
    if (faults_.shouldDrop(request.op)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (faults_.latencyMs() > 0)
        QThread::msleep(ulong(faults_.latencyMs()));

    Outcome out;
    if (!state->session.greeted && request.op != wire::Op::Hello) {
        out = failure(err::InvalidParam, "greet first");
        out.closeAfterReply = true;
    } else if (auto code = faults_.refusalFor(request)) {
        out = failure(*code, "refused by the simulator's switch");
    } else {
        out = backend_.handle(state->session, request);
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
