// The run's template pass, timed: fidrelo started once per employee of an
// embedded site (2,000 by default, FIDRELO_BENCH_EMPLOYEES to change;
// FIDRELO_BENCH_KEEP_SITE=1 keeps the site for inspection), beside the bare
// cost of starting and reaping a trivial program (/bin/true, and one that
// loads only Qt Core), all through the same spawn, stdin pipe and wait.
// A second pass runs with the site's login hash cut to one iteration, to tell
// fidrelo's own cost from the embedded server's password check, which every
// new process pays in full.
#include "platform/ado/Command.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "platform/ado/embedded/Site.h"
#include "platform/nbio/Generator.h"
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const QString kPassword = "Bench#Pass1";

struct Site {
    QTemporaryDir dir;
    QString server;
    int employees = 2000;
};

Site* site = nullptr;
bool failed = false;

ado::ConnectionPtr connect(const QString& database) {
    ado::ConnectionString cs;
    cs.set("Data Source", site->server);
    cs.set("Initial Catalog", database);
    cs.set("User ID", "sa");
    auto c = ado::Connection::create();
    c->Open(cs.toString(), "sa", kPassword);
    return c;
}

QString employeeCode(int i) { return QString("%1").arg(i + 1, 5, 10, QChar(u'0')); }

void createSite() {
    ado::embedded::createSite(site->dir.path(), kPassword);
    site->server = "embedded:" + site->dir.path();
    auto master = connect("master");
    master->Execute("CREATE DATABASE ArdunPonto0001");
    auto db = connect("ArdunPonto0001");
    // The employee code is the table's key, as at the sites.
    db->Execute("CREATE TABLE Empregados (Codigo varchar(10) NOT NULL CONSTRAINT PK_Empregados PRIMARY KEY, Nome "
                "varchar(40) NULL, Impressao1 text NULL, byteImpressao1 image NULL, Impressao1TemplateCount smallint "
                "NULL)");
    db->BeginTrans();
    for (int i = 0; i < site->employees; ++i) {
        ado::Command cmd;
        cmd.setActiveConnection(db);
        cmd.setCommandText("INSERT INTO Empregados (Codigo, Nome, Impressao1) VALUES (?, ?, ?)");
        const QString text = nbio::generateTemplateText(1 + i % 10, static_cast<quint32>(i));
        cmd.appendParameter(cmd.CreateParameter({}, ado::adVarWChar, ado::adParamInput, 10, employeeCode(i)));
        cmd.appendParameter(
            cmd.CreateParameter({}, ado::adVarWChar, ado::adParamInput, 40, "Empregado " + employeeCode(i)));
        cmd.appendParameter(cmd.CreateParameter({}, ado::adLongVarWChar, ado::adParamInput, text.size(), text));
        cmd.Execute(nullptr, ado::adExecuteNoRecords);
    }
    db->CommitTrans();
}

// Starts a program with one argument, writes a line on its standard input, waits for its end.
int spawnAndWait(const std::string& program, const std::string& argument, const std::string& stdinLine) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string arg = argument;
    char* argv[] = {const_cast<char*>(program.c_str()), arg.data(), nullptr};
    // The child gets SIGPIPE back, which this process ignores (a child may end without reading).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipeSignal);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        return -1;
    }
    // A program that does not read its input may have ended already (EPIPE); not a failure here.
    [[maybe_unused]] const ssize_t written = write(fds[1], stdinLine.data(), stdinLine.size());
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every employee must hold a block and its count after the timed pass.
bool everyEmployeeConverted() {
    auto db = connect("ArdunPonto0001");
    auto rs = db->Execute("SELECT COUNT(*) FROM Empregados WHERE Impressao1TemplateCount > 0 AND byteImpressao1 IS "
                          "NOT NULL");
    const int done = rs->Fields(0).Value().toInt();
    std::printf("employees converted: %d of %d\n", done, site->employees);
    return done == site->employees;
}

void clearConverted() {
    connect("ArdunPonto0001")->Execute("UPDATE Empregados SET byteImpressao1 = NULL, Impressao1TemplateCount = NULL");
}

// Stores sa's password hash again with one iteration, straight into the site's catalog.
void cheapenLoginHash() {
    sqlite3* db = nullptr;
    const QByteArray path = (site->dir.path() + "/master.db").toUtf8();
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", path.constData());
        std::exit(2);
    }
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db, "SELECT password_salt FROM __acc_logins WHERE name = 'sa'", -1, &read, nullptr);
    QByteArray salt;
    if (sqlite3_step(read) == SQLITE_ROW)
        salt = QByteArray(static_cast<const char*>(sqlite3_column_blob(read, 0)), sqlite3_column_bytes(read, 0));
    sqlite3_finalize(read);
    const QByteArray hash = ado::embedded::passwordHash(kPassword, salt, 1);
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(db, "UPDATE __acc_logins SET password_hash = ?, iterations = 1 WHERE name = 'sa'", -1, &write,
                       nullptr);
    sqlite3_bind_blob(write, 1, hash.constData(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(write) == SQLITE_DONE && sqlite3_changes(db) == 1;
    sqlite3_finalize(write);
    sqlite3_close(db);
    if (!ok) {
        std::fprintf(stderr, "cannot store the one-iteration hash\n");
        std::exit(2);
    }
}

void BareStart(benchmark::State& state, const std::string& program) {
    for (auto _ : state)
        if (spawnAndWait(program, "x", "x\n") != 0) {
            state.SkipWithError("the trivial program failed");
            break;
        }
}

void FidreloPerEmployee(benchmark::State& state, bool oneIterationHash) {
    if (oneIterationHash)
        cheapenLoginHash();
    clearConverted();
    const std::string program = ACC_BIN_DIR "/fidrelo";
    const std::string password = kPassword.toStdString() + "\n";
    const std::string prefix = QString("%1;sa;;ArdunPonto0001;empregados;Codigo;").arg(site->server).toStdString();
    const std::string suffix = ";impressao1;byteimpressao1;impressao1templatecount";
    int i = 0;
    for (auto _ : state) {
        const std::string params = prefix + employeeCode(i++ % site->employees).toStdString() + suffix;
        if (spawnAndWait(program, params, password) != 0) {
            state.SkipWithError("fidrelo failed");
            break;
        }
    }
    if (!everyEmployeeConverted())
        failed = true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    Site s;
    site = &s;
    if (const char* n = std::getenv("FIDRELO_BENCH_EMPLOYEES"))
        s.employees = std::max(1, std::atoi(n));
    if (std::getenv("FIDRELO_BENCH_KEEP_SITE")) {
        s.dir.setAutoRemove(false);
        std::printf("site kept in %s\n", qPrintable(s.dir.path()));
    }
    createSite();
    benchmark::RegisterBenchmark("BareStart", BareStart, std::string("/bin/true"))
        ->Iterations(s.employees)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // The share of fidrelo's start that is only loading Qt Core.
    benchmark::RegisterBenchmark("BareStart/QtCoreOnly", BareStart,
                                 std::string(ACC_BIN_DIR "/fidrelo_bench_trivial_qt"))
        ->Iterations(s.employees)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FidreloPerEmployee", FidreloPerEmployee, false)
        ->Iterations(s.employees)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FidreloPerEmployee/LoginHashOneIteration", FidreloPerEmployee, true)
        ->Iterations(s.employees)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
