// Cost of registering users on the service through cAcServer, against a real
// acserver-sim on loopback with its embedded store. Beside it: a bare request
// and reply of the same size through the same connection kind, and the store's
// own write of the same record. The goal: one call costs at most three bare
// round trips plus the store's write.
//
//   acserver_bench --benchmark_counters_tabular=true
#include "acserver-sim/SqlStore.h"
#include "acserver/cAcServer.h"
#include "platform/acsdk/Channel.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "platform/core/Variant.h"
#include "support/SimulatorProcess.h"
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// Measures registering users through cAcServer against a simulator that runs once per process on
// loopback, and sets it beside a bare request of the same size and beside the store's own writes.
// server() builds the shared Server on first use. It creates an embedded site in a temporary
// directory, starts the simulator on it and makes sure the run administrator exists. It then keeps
// one logged-in session with terminal kTerminal enrolled. BM_AddUser creates ids B000000000
// upward, and BM_AddUserToTerminal places those same ids, so it depends on BM_AddUser having
// already run kCalls iterations in this process. The two store cases each make their own site and
// never touch the simulator.
constexpr int kCalls = 10000;
constexpr int kTemplateBytes = 8080;
constexpr qint32 kTerminal = 1;
const QString kPassword = "Bench-Pw#1";
const QString kAdminPassword = "bench-admin";

// Every call gives identical bytes because byte i is i*13 wrapped to a char (i=20 gives 260,
// stored as 4), so the bare call, BM_AddUser and the store insert all carry the same payload.
QByteArray templateBlock() {
    QByteArray block(kTemplateBytes, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 13);
    return block;
}

// "B" plus i zero-padded to nine digits, e.g. 42 gives "B000000042", so ids keep one length and
// sort in creation order.
QString userId(int i) { return QStringLiteral("B%1").arg(i, 9, 10, QChar('0')); }

// One site and one simulator for the whole program, with the administrators made.
struct Server {
    // Declared first, so it is destroyed after session and sim when the static Server goes away at
    // exit.
    QTemporaryDir dir;
    std::unique_ptr<testsupport::SimulatorProcess> sim;
    std::unique_ptr<acserver::cAcServer> session;

    Server() {
        testsupport::ensureCoreApplication();
        // The same kPassword is handed to the simulator below as its SQL password, so both sides
        // open the site with it.
        ado::embedded::createSite(dir.path(), kPassword);
        testsupport::SimulatorProcess::Options o;
        o.mode = "service";
        o.sqlServer = "embedded:" + dir.path();
        o.sqlPassword = kPassword;
        sim = std::make_unique<testsupport::SimulatorProcess>(o);
        QString why;
        // Nothing can be measured without the simulator, so a failed start ends the whole process.
        if (!sim->start(&why)) {
            std::fprintf(stderr, "acserver-sim did not start: %s\n", qPrintable(why));
            std::exit(1);
        }
        // A throwaway connection used only to bootstrap the administrator. If the first check
        // fails, the administrator is created with kAdminPassword and checked again, so an
        // existing administrator is left as it is.
        acserver::cAcServer first;
        first.AM_ConnectToServer(0, "127.0.0.1", sim->port());
        if (!first.AM_CheckAdmin(acserver::kRunAdministratorId, kAdminPassword, true)) {
            first.User_AddUser(acserver::kRunAdministratorId, "Administrador Nitgen", kAdminPassword, "", {}, 0, "", "",
                               "", 1, 2);
            first.AM_CheckAdmin(acserver::kRunAdministratorId, kAdminPassword, true);
        }
        first.AM_Disconnect();
        // The session the cases share. Success is judged by Connected() afterwards rather than by
        // the check's return value.
        session = std::make_unique<acserver::cAcServer>();
        session->AM_ConnectToServer(0, "127.0.0.1", sim->port());
        session->AM_CheckAdmin(acserver::kRunAdministratorId, kAdminPassword, false);
        if (!session->Connected()) {
            std::fprintf(stderr, "no login: %s\n", qPrintable(session->ErrorDescription()));
            std::exit(1);
        }
        QString name = "Bench", description = " ";
        // Enrols kTerminal once, so BM_AddUserToTerminal has a terminal to place users on.
        session->Terminal_EnrolTerminal(kTerminal, name, description);
    }
};

Server& server() {
    // A function-local static: built exactly once by whichever case runs first, then reused by the
    // others.
    static Server s;
    return s;
}

// The bare round trip: the same request size (the user record with its block)
// answered with nothing, through a logged-in connection of the same kind.
void BM_BareRoundTrip(benchmark::State& state) {
    // A separate channel of the Manager kind logs in as the same administrator, so the simulator
    // treats it like the session's connection.
    acsdk::Channel channel(acsdk::Channel::ClientKind::Manager);
    channel.open("127.0.0.1", server().sim->port());
    channel.call(acsdk::wire::Op::LoginAdmin, {acserver::kRunAdministratorId, kAdminPassword, qint32(2)});
    // Fifteen values shaped like a user record, with the template block last. They are built once,
    // so every iteration sends the same bytes.
    std::vector<acsdk::wire::Value> values{QStringLiteral("B000000000"),
                                           QStringLiteral("Bench user name"),
                                           qint32(0),
                                           QString(),
                                           qint32(2),
                                           qint32(1),
                                           QStringLiteral("1990-01-01"),
                                           QStringLiteral("2999-12-31"),
                                           QStringLiteral("16777221"),
                                           qint32(0),
                                           qint32(4),
                                           QStringLiteral("B000000000"),
                                           QString(),
                                           QString(),
                                           templateBlock()};
    for (auto _ : state) {
        auto r = channel.call(acsdk::wire::Op::Discard, values);
        if (r.code != 0)
            state.SkipWithError("the bare call failed");
    }
}

// Only a result of exactly true counts; false or an empty optional skips the case and stops the
// loop.
void BM_AddUser(benchmark::State& state) {
    acserver::cAcServer& s = *server().session;
    const QByteArray block = templateBlock();
    int i = 0;
    for (auto _ : state) {
        const QString id = userId(i);
        // The pre-increment makes cards run 1..kCalls while ids run 0..kCalls-1: iteration 0 sends
        // B000000000 with card "1".
        const QString card2 = QString::number(++i); // each user its own card
        if (s.User_AddUser(id, "Bench user name", "", "", block, 4, "1", card2, "", 2, 1) !=
            std::optional<bool>(true)) {
            state.SkipWithError(qPrintable("User_AddUser failed: " + s.ErrorDescription()));
            break;
        }
    }
}

void BM_AddUserToTerminal(benchmark::State& state) {
    acserver::cAcServer& s = *server().session;
    // kCalls-1 gives "B000009999", which exists only if BM_AddUser completed all its iterations.
    if (s.User_CheckUserInDB(userId(kCalls - 1)) != std::optional<bool>(true)) {
        state.SkipWithError("run BM_AddUser first: it creates the users placed here");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // Places users on kTerminal in the order BM_AddUser created them, one per iteration.
        if (!s.User_AddUserToTerminal(userId(i++), kTerminal)) {
            state.SkipWithError(qPrintable("User_AddUserToTerminal failed: " + s.ErrorDescription()));
            break;
        }
    }
}

// The store's write of the same record, without the network and the simulator's checks.
void BM_StoreInsertUser(benchmark::State& state) {
    // A fresh site per case, so these rows never mix with the simulator's.
    QTemporaryDir dir;
    ado::embedded::createSite(dir.path(), kPassword);
    sim::SqlStore store(sim::SqlLogin{"embedded:" + dir.path(), "sa", kPassword});
    // One record reused for every insert; the fixed fields match what BM_AddUser sends (privilege
    // 2, auth type 1, four templates, the same block), and only id, key and card change.
    sim::SimUser u;
    u.fields.UserName = "Bench user name";
    u.fields.Privilege = 2;
    u.fields.AuthType = 1;
    u.fields.StartDate = QDate(1990, 1, 1);
    u.fields.EndDate = QDate(2999, 12, 31);
    u.fields.TemplateCount = 4;
    u.fields.FingerData = templateBlock();
    int i = 0;
    for (auto _ : state) {
        u.fields.UserID = userId(i);
        u.fields.UserKey = u.fields.UserID;
        // Cards start at 16777217 on iteration 0 and rise by one, so no two inserts share a card.
        u.fields.CardNumber = QString::number(16777216 + ++i);
        store.insertUser(u);
    }
}

// Writes only terminal rows, with ids from userId and the value 2, into a site of its own.
void BM_StorePlaceUser(benchmark::State& state) {
    QTemporaryDir dir;
    ado::embedded::createSite(dir.path(), kPassword);
    sim::SqlStore store(sim::SqlLogin{"embedded:" + dir.path(), "sa", kPassword});
    int i = 0;
    for (auto _ : state)
        store.addTerminalUser(kTerminal, sim::TerminalUser{userId(i++), 2});
}

} // namespace

BENCHMARK(BM_BareRoundTrip)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
// Cases run in registration order, which is what lets BM_AddUserToTerminal find the users
// BM_AddUser made.
BENCHMARK(BM_AddUser)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddUserToTerminal)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreInsertUser)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorePlaceUser)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
