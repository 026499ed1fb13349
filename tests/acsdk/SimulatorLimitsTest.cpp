// What a client that never greets or never logs in may take of the simulator:
// against a real acserver-sim with its default limits, and the server class
// alone with a short idle time-out.
#include "SimServer.h"
#include "platform/acsdk/AppAcServerLink.h"
#include "platform/acsdk/Protocol.h"
#include "support/SimulatorProcess.h"
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace acsdk;
using testsupport::SimulatorProcess;

namespace {

const char* const kSeed = R"({"admin": {"id": "9999999999", "password": "s3cret", "authType": 2},
                              "terminals": [{"id": 3, "name": "Entrada", "users": ["9999999999"]}]})";

constexpr int kWaitMs = 20000; // how long a test waits for the server to act, at most

std::unique_ptr<QTcpSocket> connectTo(quint16 port) {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(s->waitForConnected(kWaitMs));
    return s;
}

// Waits until the server closes the connection; false if it stays open.
bool closedByServer(QTcpSocket& s) {
    return QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
}

// The greeting a client sends first; the reply's code, or nullopt when none comes.
std::optional<qint32> greet(QTcpSocket& s) {
    wire::Message hello;
    hello.seq = 1;
    hello.op = wire::Op::Hello;
    hello.values = {QString::fromLatin1(wire::kMagic), wire::kVersion, QStringLiteral("app")};
    s.write(wire::encode(hello));
    wire::FrameReader reader;
    std::optional<wire::Message> reply;
    // no reply in time shows as nullopt
    static_cast<void>(QTest::qWaitFor(
        [&] {
            reader.append(s.readAll());
            reply = reader.next();
            return reply.has_value() || s.state() != QAbstractSocket::ConnectedState;
        },
        kWaitMs));
    if (!reply)
        return std::nullopt;
    return reply->code;
}

// A frame header announcing n bytes, and then n bytes of nothing in particular.
QByteArray bigFrame(quint32 n) {
    QByteArray b(4, Qt::Uninitialized);
    b[0] = char(n >> 24);
    b[1] = char(n >> 16);
    b[2] = char(n >> 8);
    b[3] = char(n);
    return b + QByteArray(int(n), 'x');
}

class SimulatorLimits : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureCoreApplication();
        SimulatorProcess::Options o;
        o.seedJson = kSeed;
        sim = std::make_unique<SimulatorProcess>(o);
        QString why;
        ASSERT_TRUE(sim->start(&why)) << why.toStdString();
    }
    // A full client: connects and logs the administrator in.
    void expectServed() {
        AppAcServerLink link;
        link.Connect("127.0.0.1", qint16(sim->port()));
        ASSERT_EQ(link.LastError(), 0) << link.LastErrorText().toStdString();
        link.LoginAdmin("9999999999", "s3cret", 2);
        EXPECT_EQ(link.LastError(), 0) << link.LastErrorText().toStdString();
    }
    std::unique_ptr<SimulatorProcess> sim;
};

} // namespace

TEST_F(SimulatorLimits, ALargeFrameBeforeTheGreetingClosesTheConnection) {
    auto s = connectTo(sim->port());
    s->write(bigFrame(1u << 20).left(64 * 1024)); // the start of a 1 MiB frame
    EXPECT_TRUE(closedByServer(*s));
    expectServed();
}

TEST_F(SimulatorLimits, SilentConnectionsGiveWayToClientsThatGreet) {
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 100; ++i)
        silent.push_back(connectTo(sim->port()));
    expectServed();
    auto greeted = connectTo(sim->port());
    EXPECT_EQ(greet(*greeted), std::optional<qint32>(0));
    // the server keeps no more than its cap of them open
    int closed = 0;
    const bool enoughClosed = QTest::qWaitFor(
        [&] {
            closed = 0;
            for (const auto& s : silent)
                closed += s->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
            return closed >= 100 - 63;
        },
        kWaitMs);
    EXPECT_TRUE(enoughClosed) << closed << " closed";
    EXPECT_EQ(greeted->state(), QAbstractSocket::ConnectedState) << "a client that greeted is not dropped for them";
}

namespace {

// Answers the greeting and echoes the rest: enough to see the server side alone.
class EchoBackend : public sim::Backend {
public:
    sim::Outcome handle(sim::ClientSession& session, const wire::Message& request) override {
        if (request.op == wire::Op::Hello)
            return sim::greet(session, request, QStringLiteral("app"));
        return sim::Outcome{0, request.values, {}, false};
    }
    QString modeName() const override { return QStringLiteral("echo"); }
};

} // namespace

TEST(SimulatorIdleTimeout, TheSwitchSetsTheIdleTimeOutAndIsChecked) {
    testsupport::ensureCoreApplication();
    SimulatorProcess::Options o;
    o.seedJson = kSeed;
    o.extraArgs = {"--idle-timeout", "1"};
    SimulatorProcess sim(o);
    QString why;
    ASSERT_TRUE(sim.start(&why)) << why.toStdString();
    auto s = connectTo(quint16(sim.port()));
    EXPECT_TRUE(closedByServer(*s)) << "a silent connection outlived a 1 s idle time-out";

    for (const char* bad : {"0", "86401", "x"}) {
        const auto r = SimulatorProcess::run({"run", "--port", "0", "--idle-timeout", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.err.contains("--idle-timeout")) << r.err.toStdString();
    }
}

TEST(SimServerLimits, IdleConnectionsAreClosedGreetedOrNot) {
    testsupport::ensureCoreApplication();
    EchoBackend backend;
    sim::ConnectionLimits limits;
    limits.idleTimeoutMs = 200;
    sim::SimServer server(backend, sim::Faults{}, limits);
    QString why;
    ASSERT_TRUE(server.listen(0, &why)) << why.toStdString();
    auto silent = connectTo(server.port());
    auto greeted = connectTo(server.port());
    EXPECT_EQ(greet(*greeted), std::optional<qint32>(0));
    EXPECT_TRUE(closedByServer(*silent));
    EXPECT_TRUE(closedByServer(*greeted));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 0; }, kWaitMs));
}

TEST(SimServerLimits, AtTheCapWithEveryoneGreetedANewConnectionIsRefused) {
    testsupport::ensureCoreApplication();
    EchoBackend backend;
    sim::ConnectionLimits limits;
    limits.maxConnections = 3;
    sim::SimServer server(backend, sim::Faults{}, limits);
    QString why;
    ASSERT_TRUE(server.listen(0, &why)) << why.toStdString();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectTo(server.port()));
        ASSERT_EQ(greet(*clients.back()), std::optional<qint32>(0));
    }
    auto late = connectTo(server.port());
    EXPECT_TRUE(closedByServer(*late));
    EXPECT_EQ(greet(*late), std::nullopt);
    EXPECT_EQ(server.connectionCount(), 3);
    clients.front()->disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2; }, kWaitMs));
    auto next = connectTo(server.port());
    EXPECT_EQ(greet(*next), std::optional<qint32>(0)) << "a place that came free is taken again";
}
