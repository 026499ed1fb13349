// The real-time capture under a burst: 10,000 authentications on 20 terminals,
// recorded by acserver-sim (service mode, embedded store) as fast as one
// terminal connection can send them, while cAcServer captures them with its
// timers. Measured: time from a row's insertion (the server's reply, sent
// after its commit) to its event, events per second, and whether every event
// came exactly once. Goal: none lost or repeated, median latency under one load
// interval plus 50 ms.
//
//   authlog_bench --benchmark_counters_tabular=true [--load-ms=N] [--clean-ms=N]
#include "acserver/cAcServer.h"
#include "platform/acsdk/Channel.h"
#include "platform/ado/Connection.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "support/SimulatorProcess.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Sends a burst of authentication records to the simulator from a worker thread while the main
// thread runs a cAcServer's real-time capture and notes when each event arrives. Server prepares
// the site, the administrator, kUsers users and kTerminals terminals once. The worker stores each
// row's reply time in a slot keyed by the index the server returns, counted from the first one.
// The capture handler reads that slot to count deliveries and record latency. After the burst the
// main thread keeps processing events for three more seconds so late repeats show up. Counters
// then report losses, repeats, percentiles and rates. main reads --load-ms and --clean-ms before
// the library sees the arguments.
constexpr int kEvents = 10000;
constexpr int kTerminals = 20;
constexpr int kUsers = 50;
const QString kPassword = "Bench-Pw#1";
const QString kAdminPassword = "bench-admin";
// loadMs and cleanMs become the first and third real-time intervals; main never lets either go
// below 10.
int loadMs = 200;  // --load-ms
int cleanMs = 250; // --clean-ms

// "00001" followed by i padded to five digits: 7 gives "0000100007".
QString userId(int i) { return QStringLiteral("00001%1").arg(i, 5, 10, QChar('0')); }

struct Server {
    QTemporaryDir dir;
    std::unique_ptr<testsupport::SimulatorProcess> sim;

    // Unlike a reused site, a fresh temporary site always needs the administrator, users 1..kUsers
    // and terminals 1..kTerminals added.
    Server() {
        testsupport::ensureCoreApplication();
        ado::embedded::createSite(dir.path(), kPassword);
        testsupport::SimulatorProcess::Options o;
        o.mode = "service";
        o.sqlServer = server();
        o.sqlPassword = kPassword;
        sim = std::make_unique<testsupport::SimulatorProcess>(o);
        QString why;
        if (!sim->start(&why)) {
            std::fprintf(stderr, "acserver-sim did not start: %s\n", qPrintable(why));
            std::exit(1);
        }
        acserver::cAcServer first;
        first.AM_ConnectToServer(0, "127.0.0.1", sim->port());
        first.User_AddUser(acserver::kRunAdministratorId, "Administrador Nitgen", kAdminPassword, "", {}, 0, "", "", "",
                           1, 2);
        first.AM_CheckAdmin(acserver::kRunAdministratorId, kAdminPassword, true);
        for (int i = 1; i <= kUsers; ++i)
            first.User_AddUser(userId(i), "Empregado", "", "", {}, 0, "", "", "", 2, 0);
        for (int t = 1; t <= kTerminals; ++t) {
            QString name = QStringLiteral("Porta %1").arg(t), description;
            first.Terminal_EnrolTerminal(t, name, description);
        }
    }
    // The embedded data source, shared by the simulator, the capture's auth-log database and
    // rowsLeft.
    QString server() const { return "embedded:" + dir.path(); }
};

Server& server() {
    static Server s;
    return s;
}

// Opens its own connection to count the rows left in Ardun_AuthLog after the run; quoteValue keeps
// the path a single connection-string value.
qint64 rowsLeft() {
    auto conn = ado::Connection::create();
    conn->setConnectionString("User ID=sa;Initial Catalog=NitgenAccessManager;Data Source=" +
                              ado::ConnectionString::quoteValue(server().server()));
    conn->Open(QString(), QString(), kPassword);
    auto rs = conn->Execute("Select Count(*) as N from Ardun_AuthLog");
    return rs->value("N").toLongLong();
}

void BM_CaptureBurst(benchmark::State& state) {
    Server& s = server();
    acserver::cAcServer capture;
    capture.AM_ConnectToServer(0, "127.0.0.1", s.sim->port());
    capture.AM_CheckAdmin(acserver::kRunAdministratorId, kAdminPassword, false);
    // The capture reads the auth log straight from the site with sa, and its three intervals are
    // {loadMs, 20, cleanMs}.
    capture.setAuthLogDatabase(s.server(), "sa", kPassword);
    capture.setAuthLogFilter("0", "0001", "");
    capture.setRealTimeIntervals({loadMs, 20, cleanMs});

    QElapsedTimer clock;
    clock.start();
    // (index - first index) -> insertion time and delivery count
    std::vector<std::atomic<qint64>> insertedAt(kEvents + 1);
    std::vector<int> deliveries(kEvents + 1, 0);
    std::vector<double> latencyMs;
    latencyMs.reserve(kEvents);
    std::atomic<qint32> firstIndex{0};
    int unknown = 0;
    qint64 lastEventNs = 0;
    QObject::connect(
        &capture, &acserver::cAcServer::TerminalRealTimeEvent,
        [&](qint32 index, qint32, const QString&, qint32, qint32, qint32, qint16, const QString&, const QDateTime&) {
            const qint64 now = clock.nsecsElapsed();
            // Maps an index to a slot: with a first index of 500, index 503 lands in slot 4. An
            // event out of range, or arriving before its slot has a time, counts as unknown.
            const qint32 slot = index - firstIndex.load() + 1;
            if (slot < 1 || slot > kEvents || insertedAt[std::size_t(slot)].load() == 0) {
                ++unknown;
                return;
            }
            // Only the first delivery of a slot adds a latency; later ones only raise its count.
            if (++deliveries[std::size_t(slot)] == 1)
                latencyMs.push_back(double(now - insertedAt[std::size_t(slot)].load()) / 1e6);
            lastEventNs = now;
        });
    capture.StartRealTimeEvent();
    capture.RealTimeCapture().loadTick(); // the start time is fixed before the burst

    std::atomic<int> sendFailures{0};
    qint64 burstStartNs = clock.nsecsElapsed();
    std::atomic<qint64> burstEndNs{0};
    for (auto _ : state) {
        // The worker sends on its own channel: call i uses terminal i%20+1 and user i%50+1, so
        // i=57 uses terminal 18 and user 8.
        std::thread terminals([&] {
            acsdk::Channel channel(acsdk::Channel::ClientKind::Manager);
            channel.open("127.0.0.1", s.sim->port());
            channel.call(acsdk::wire::Op::LoginAdmin, {acserver::kRunAdministratorId, kAdminPassword, qint32(2)});
            for (int i = 0; i < kEvents; ++i) {
                const auto r =
                    channel.call(acsdk::wire::Op::RecordAuth,
                                 {qint32(i % kTerminals + 1), userId(i % kUsers + 1), qint32(128), qint32(0)});
                const qint64 now = clock.nsecsElapsed();
                // A failed send leaves its slot empty, and only the first failure is printed.
                if (r.code != 0 || r.values.empty()) {
                    if (sendFailures++ == 0)
                        std::fprintf(stderr, "authentication %d not recorded: %08X\n", i, unsigned(r.code));
                    continue;
                }
                const qint32 index = std::get<qint32>(r.values[0]);
                // Only the reply to i=0 sets firstIndex; if that send fails, it stays 0 and slots
                // come from raw indices.
                if (i == 0)
                    firstIndex = index;
                // The time is stored after the reply, so a latency measures from the server's
                // answer to the event.
                const qint32 slot = index - firstIndex.load() + 1;
                if (slot >= 1 && slot <= kEvents)
                    insertedAt[std::size_t(slot)] = now;
            }
            // A nonzero burstEndNs tells the main loop that the worker has finished.
            burstEndNs = clock.nsecsElapsed();
        });
        QElapsedTimer waited;
        waited.start();
        // Waits until the worker is done and every event is either delivered or failed, giving up
        // after ten minutes.
        while ((burstEndNs.load() == 0 || int(latencyMs.size()) + sendFailures.load() < kEvents) &&
               waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // the capture's timers wake it
        terminals.join();
        // let the cleaner finish, then look for stragglers delivered twice
        for (QElapsedTimer settle; !settle.isValid() || settle.elapsed() < 3000;) {
            if (!settle.isValid())
                settle.start();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // the capture's timers wake it
        }
        // Manual time runs from before the burst to the last event seen, so that span is what the
        // library reports.
        state.SetIterationTime(double(lastEventNs - burstStartNs) / 1e9);
    }
    capture.StopRealTimeEvent();

    std::sort(latencyMs.begin(), latencyMs.end());
    // Takes element floor(p*(n-1)) of the sorted list: with 10,000 latencies, p=0.5 gives index
    // 4999 and p=0.95 gives 9499.
    auto pct = [&](double p) { return latencyMs.empty() ? 0.0 : latencyMs[std::size_t(p * (latencyMs.size() - 1))]; };
    int repeated = 0, lost = 0;
    for (int i = 1; i <= kEvents; ++i) {
        repeated += deliveries[std::size_t(i)] > 1 ? 1 : 0;
        lost += deliveries[std::size_t(i)] == 0 ? 1 : 0;
    }
    state.counters["events"] = double(latencyMs.size());
    state.counters["lost"] = lost;
    state.counters["repeated"] = repeated;
    state.counters["unknown"] = unknown;
    state.counters["send_failures"] = sendFailures.load();
    state.counters["rows_left"] = double(rowsLeft());
    state.counters["median_ms"] = pct(0.5);
    state.counters["p95_ms"] = pct(0.95);
    state.counters["max_ms"] = latencyMs.empty() ? 0.0 : latencyMs.back();
    // Divides kEvents by the burst time even when some sends failed.
    state.counters["inserts_per_s"] = double(kEvents) / (double(burstEndNs.load() - burstStartNs) / 1e9);
    state.counters["events_per_s"] = double(latencyMs.size()) / (double(lastEventNs - burstStartNs) / 1e9);
    state.counters["load_ms"] = loadMs;
    state.counters["clean_ms"] = cleanMs;
}

// One iteration, because the run itself is the burst and its time is set by hand.
BENCHMARK(BM_CaptureBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // A value that does not parse reads as 0 and is raised to 10, as is any value below 10
    // (--load-ms=5 gives 10).
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--load-ms=", 10) == 0)
            loadMs = std::max(10, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--clean-ms=", 11) == 0)
            cleanMs = std::max(10, std::atoi(argv[i] + 11));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
