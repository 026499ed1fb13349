/*
 * Runs the client side of the request/reply protocol over a blocking TCP socket. open connects and
 * sends a hello. call writes one numbered request, then reads frames until the reply with that
 * number arrives; on the way it passes events to the event handler and queues replies that carry
 * other numbers. Any transport or framing failure, or a missed deadline, closes the socket and
 * clears the reader and the queue, so later calls fail at once until open is called again.
 */
#include "Channel.h"
#include "ErrorCodes.h"
#include "platform/core/Settings.h"
#include <QDeadlineTimer>
#include <QTcpSocket>

namespace acsdk {

using wire::Kind;
using wire::Message;
using wire::Op;

int defaultCallTimeoutMs() { return settings::value("AcServer/CallTimeoutMs", 30000).toInt(); }

Channel::Channel(ClientKind kind) : kind_(kind), timeoutMs_(defaultCallTimeoutMs()) {}

Channel::~Channel() { close(); }

bool Channel::isOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void Channel::close() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    reader_ = {};
    replies_.clear();
}

qint32 Channel::open(const QString& host, int port) {
    close();
    // Ports outside 1 to 65535 fail before any socket is created.
    if (port <= 0 || port > 65535)
        return err::ConnectionFail;
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(host, quint16(port));
    if (!socket_->waitForConnected(timeoutMs_)) {
        close();
        return err::ConnectionFail;
    }
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString kindText = kind_ == ClientKind::Manager ? QStringLiteral("manager") : QStringLiteral("app");
    Reply r = call(Op::Hello, {QString::fromLatin1(wire::kMagic), wire::kVersion, kindText});
    // Only transport failures during the hello close the connection; any other code, such as the
    // server's no-administrator answer, is returned with the connection left open.
    if (r.code == err::ConnectionFail || r.code == err::Timeout) {
        close();
        return err::ConnectionFail;
    }
    return r.code;
}

bool Channel::readInto(int waitMs) {
    if (!isOpen())
        return false;
    // Bytes already buffered are read without waiting; otherwise it waits up to waitMs, and poll's
    // 0 means no wait at all.
    if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(waitMs))
        return false;
    reader_.append(socket_->readAll());
    while (auto m = reader_.next())
        dispatch(*m);
    return !reader_.failed();
}

void Channel::dispatch(const Message& m) {
    if (m.kind == Kind::Event) {
        if (onEvent_)
            onEvent_(m);
    } else if (m.kind == Kind::Reply) {
        // Replies are queued rather than matched here, because one read may bring several frames;
        // the waiting call picks out its own by sequence number.
        replies_.push_back(m);
    }
}

void Channel::poll() {
    if (isOpen())
        readInto(0);
}

Channel::Reply Channel::call(Op op, std::vector<wire::Value> args) {
    if (!isOpen()) {
        close();
        return {err::ConnectionFail, {}};
    }
    Message request;
    request.kind = Kind::Request;
    request.seq = nextSeq_++;
    request.op = op;
    request.values = std::move(args);
    socket_->write(wire::encode(request));
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(timeoutMs_)) {
            close();
            return {err::ConnectionFail, {}};
        }
    }
    // The deadline covers only the wait for the reply; the write above has its own time-out for
    // each flush.
    QDeadlineTimer deadline(timeoutMs_);
    for (;;) {
        for (auto it = replies_.begin(); it != replies_.end(); ++it) {
            if (it->seq == request.seq) {
                Reply r{it->code, std::move(it->values)};
                replies_.erase(it);
                return r;
            }
        }
        if (!isOpen() || reader_.failed()) {
            close();
            return {err::ConnectionFail, {}};
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            close();
            return {err::Timeout, {}};
        }
        // A read that only found nothing in time loops back to the deadline check, so the call
        // ends with Timeout rather than ConnectionFail.
        if (!readInto(int(left)) && (!isOpen() || reader_.failed())) {
            close();
            return {err::ConnectionFail, {}};
        }
    }
}

} // namespace acsdk
