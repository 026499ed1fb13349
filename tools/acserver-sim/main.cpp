// acserver-sim: plays the site's access server on 127.0.0.1, as the desktop
// application (seed file) or as the service (state in the site's database).
#include "AppBackend.h"
#include "AuthCommand.h"
#include "Faults.h"
#include "FollowLog.h"
#include "Probe.h"
#include "ServiceBackend.h"
#include "SimServer.h"
#include "SqlStore.h"
#include "platform/ado/Error.h"
#include "platform/core/Secrets.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Only the signal handler writes this flag, and other code polls it. volatile sig_atomic_t is the
// type a handler may write, which is why the handler does nothing else.
volatile std::sig_atomic_t stopRequested = 0;
void onStopSignal(int) { stopRequested = 1; }

// One stderr stream, created on first use, is shared by every error message.
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// These defaults mirror the ones declared in parse, which assigns every field from the parser
// before any command runs.
struct Options {
    QString command = "run";
    QString mode = "app";
    int port = 7331;
    QString host = "127.0.0.1";
    QString seed;
    QString sqlServer;
    QString sqlLogin = "sa";
    QString sqlPasswordFile;
    bool detach = false;
    QString pidFile;
    QString admin;
    qint32 authType = 2;
    QString user;
    qint32 terminal = 0;
    qint32 logType = 128;
    qint32 functionKey = 0;
    QString company;
    QString code;
    QString terminals;
    int intervalMs = 1000;
    int count = 0;
    sim::Faults faults;
    sim::ConnectionLimits limits;
};

// Returns false after printing why; --help prints the help and exits the process with status 0.
// Numeric options are checked and bounded here, so the commands can use them as they are.
bool parse(const QStringList& args, Options& o) {
    QCommandLineParser p;
    p.setApplicationDescription(
        "Access-server simulator. Commands: run (default), stop, dump, probe, auth, follow-log.");
    p.addHelpOption();
    p.addPositionalArgument("command", "run, stop, dump, probe, auth or follow-log");
    p.addOptions({
        {"mode", "app (desktop application) or service", "mode", "app"},
        {"port", "TCP port on 127.0.0.1 (0 picks a free one)", "port", "7331"},
        {"host", "server address (probe)", "host", "127.0.0.1"},
        {"seed", "JSON seed file", "file"},
        {"sql-server", "SQL server of the service's database (password from SQLCMDPASSWORD)", "server"},
        {"sql-login", "SQL login", "login", "sa"},
        {"sql-password-file", "file holding the SQL password (readable by its owner only)", "file"},
        {"detach", "run in the background"},
        {"pid-file", "pid file of a detached simulator", "file"},
        {"admin", "administrator ID (probe; password from ACSERVER_ADMIN_PASSWORD)", "id"},
        {"auth-type", "administrator authentication type (probe)", "n", "2"},
        {"user", "user who authenticates (auth)", "id"},
        {"terminal", "terminal that records the authentication (auth)", "id"},
        {"log-type", "log type of the authentication (auth): 128 fingerprint, 3 card, 4 password", "n", "128"},
        {"function-key", "function key pressed on the terminal (auth)", "n", "0"},
        {"company", "first character of the user IDs to follow (follow-log; with --code)", "c"},
        {"code", "characters 2 to 5 of the user IDs to follow (follow-log; with --company)", "code"},
        {"terminals", "terminal IDs to follow, each followed by ';' (follow-log)", "list"},
        {"interval", "milliseconds between two reads of the log (follow-log)", "ms", "1000"},
        {"count", "stop after that many authentications (follow-log; 0: until stopped)", "n", "0"},
        {"drop-after", "drop the connection on request N+1 of the process", "n"},
        {"drop-count", "with --drop-after, how many requests in a row are dropped", "n", "1"},
        {"drop-on", "drop the connection on operation OP, TIMES times after SKIP answered ones", "OP[:TIMES[:SKIP]]"},
        {"refuse-user", "answer every request about user ID with CODE", "ID:CODE"},
        {"latency", "milliseconds to wait before each answer", "ms", "0"},
        {"idle-timeout", "seconds a connection may send nothing before it is closed (1 to 86400)", "s", "300"},
    });
    if (!p.parse(args)) {
        err() << p.errorText() << Qt::endl;
        return false;
    }
    if (p.isSet("help")) {
        QTextStream(stdout) << p.helpText();
        std::exit(0);
    }
    const QStringList pos = p.positionalArguments();
    // At most one positional argument is allowed and it must be a known command; none means run.
    if (pos.size() > 1 ||
        (pos.size() == 1 && !QStringList{"run", "stop", "dump", "probe", "auth", "follow-log"}.contains(pos[0]))) {
        err() << "unknown command: " << pos.join(' ') << Qt::endl;
        return false;
    }
    if (!pos.isEmpty())
        o.command = pos[0];
    o.mode = p.value("mode");
    if (o.mode != "app" && o.mode != "service") {
        err() << "--mode must be app or service" << Qt::endl;
        return false;
    }
    bool ok = false;
    o.port = p.value("port").toInt(&ok);
    if (!ok || o.port < 0 || o.port > 65535) {
        err() << "--port must be a number from 0 to 65535" << Qt::endl;
        return false;
    }
    o.host = p.value("host");
    o.seed = p.value("seed");
    o.sqlServer = p.value("sql-server");
    o.sqlLogin = p.value("sql-login");
    o.sqlPasswordFile = p.value("sql-password-file");
    o.detach = p.isSet("detach");
    o.pidFile = p.value("pid-file");
    o.admin = p.value("admin");
    // These are converted without a check, so text that is not a number yields 0; auth refuses 0
    // for --terminal.
    o.authType = p.value("auth-type").toInt();
    o.user = p.value("user");
    o.terminal = p.value("terminal").toInt();
    o.logType = p.value("log-type").toInt();
    o.functionKey = p.value("function-key").toInt();
    o.company = p.value("company");
    o.code = p.value("code");
    o.terminals = p.value("terminals");
    o.intervalMs = p.value("interval").toInt(&ok);
    // Intervals below 10 ms are refused, which stops follow-log from polling in a tight loop.
    if (!ok || o.intervalMs < 10) {
        err() << "--interval must be at least 10 milliseconds" << Qt::endl;
        return false;
    }
    o.count = p.value("count").toInt(&ok);
    if (!ok || o.count < 0) {
        err() << "--count must be 0 or more" << Qt::endl;
        return false;
    }
    QString why;
    // --drop-on and --refuse-user may repeat. Faults parses each value, and parsing stops at the
    // first bad one with its reason.
    for (const QString& value : p.values("drop-on"))
        if (!o.faults.addDropOn(value, &why)) {
            err() << why << Qt::endl;
            return false;
        }
    for (const QString& value : p.values("refuse-user"))
        if (!o.faults.addRefuseUser(value, &why)) {
            err() << why << Qt::endl;
            return false;
        }
    // --drop-count is read only together with --drop-after. For example, --drop-after 5
    // --drop-count 2 passes N = 5 and K = 2 to setDropAfter.
    if (p.isSet("drop-after")) {
        const qint64 n = p.value("drop-after").toLongLong(&ok);
        bool countOk = false;
        const qint64 count = p.value("drop-count").toLongLong(&countOk);
        if (!ok || n < 0 || !countOk || count < 1) {
            err() << "--drop-after wants N >= 0 and --drop-count K >= 1" << Qt::endl;
            return false;
        }
        o.faults.setDropAfter(n, count);
    }
    const int latency = p.value("latency").toInt(&ok);
    if (!ok || latency < 0) {
        err() << "--latency must be a number of milliseconds" << Qt::endl;
        return false;
    }
    o.faults.setLatencyMs(latency);
    const int idle = p.value("idle-timeout").toInt(&ok);
    if (!ok || idle < 1 || idle > 86400) {
        err() << "--idle-timeout must be a number of seconds from 1 to 86400" << Qt::endl;
        return false;
    }
    // Seconds become milliseconds; the 86400 cap keeps the product, at most 86,400,000, within
    // int.
    o.limits.idleTimeoutMs = idle * 1000;
    return true;
}

// Without --seed an empty Seed is used; nullopt comes back only when a named file fails to load,
// after its reason is printed.
std::optional<sim::Seed> readSeed(const Options& o) {
    if (o.seed.isEmpty())
        return sim::Seed{};
    QString why;
    auto seed = sim::loadSeed(o.seed, &why);
    if (!seed)
        err() << why << Qt::endl;
    return seed;
}

// The SQL password from --sql-password-file, SQLCMDPASSWORD or a prompt; nullopt after printing why.
std::optional<QString> sqlPassword(const Options& o) {
    // A named file takes precedence; SQLCMDPASSWORD or the prompt is consulted only when no file
    // is given.
    std::optional<QString> password;
    if (!o.sqlPasswordFile.isEmpty()) {
        QString why;
        password = secrets::readPasswordFile(o.sqlPasswordFile, &why);
        if (!password) {
            err() << why << Qt::endl;
            return std::nullopt;
        }
    } else {
        password = secrets::readPassword("SQLCMDPASSWORD", "SQL password: ");
    }
    if (!password)
        err() << "no SQL password (set SQLCMDPASSWORD or give --sql-password-file)" << Qt::endl;
    return password;
}

// Opens the service's store; nullptr after printing why.
std::unique_ptr<sim::Store> openStore(const Options& o) {
    if (o.sqlServer.isEmpty()) {
        err() << "the service mode needs --sql-server" << Qt::endl;
        return nullptr;
    }
    const std::optional<QString> password = sqlPassword(o);
    if (!password)
        return nullptr;
    try {
        // The constructor also creates the database and tables when missing, so this handler
        // covers failures in connecting and in creating alike.
        return std::make_unique<sim::SqlStore>(sim::SqlLogin{o.sqlServer, o.sqlLogin, *password});
    } catch (const ado::Exception& e) {
        err() << "cannot open the database " << sim::SqlStore::kDatabase << " on " << o.sqlServer << ": " << e.number()
              << " " << e.description() << Qt::endl;
        return nullptr;
    }
}

// App mode needs only the seed. Service mode also needs the store, and ServiceBackend's
// constructor reads the state from it, which can throw.
std::unique_ptr<sim::Backend> makeBackend(const Options& o) {
    auto seed = readSeed(o);
    if (!seed)
        return nullptr;
    if (o.mode == "app")
        return std::make_unique<sim::AppBackend>(std::move(*seed));
    auto store = openStore(o);
    if (!store)
        return nullptr;
    try {
        return std::make_unique<sim::ServiceBackend>(std::move(store), std::move(*seed));
    } catch (const ado::Exception& e) {
        err() << "cannot read the service's state: " << e.number() << " " << e.description() << Qt::endl;
        return nullptr;
    }
}

// Prints the state as JSON without starting a server. In app mode it is built from the seed's
// terminals only, each user placed with kind 0; in service mode it is loaded from the database.
int dump(const Options& o) {
    auto seed = readSeed(o);
    if (!seed)
        return 1;
    sim::SimState state;
    if (o.mode == "app") {
        for (const sim::SeedTerminal& t : seed->terminals) {
            state.terminals[t.terminal.id] = t.terminal;
            for (const QString& id : t.users)
                state.place(t.terminal.id, {id, 0});
        }
    } else {
        auto store = openStore(o);
        if (!store)
            return 1;
        try {
            store->load(state);
        } catch (const ado::Exception& e) {
            err() << "cannot read the service's state: " << e.number() << " " << e.description() << Qt::endl;
            return 1;
        }
    }
    QJsonObject json = state.toJson();
    json.insert("mode", o.mode);
    QTextStream(stdout) << QJsonDocument(json).toJson(QJsonDocument::Indented);
    return 0;
}

// Sends SIGTERM to the PID in the file and waits up to about ten seconds (100 polls of 100 ms) for
// the process to exit, then falls back to SIGKILL.
int stop(const Options& o) {
    if (o.pidFile.isEmpty()) {
        err() << "stop needs --pid-file" << Qt::endl;
        return 1;
    }
    QFile f(o.pidFile);
    if (!f.open(QIODevice::ReadOnly)) {
        err() << "no simulator recorded in " << o.pidFile << Qt::endl;
        return 1;
    }
    bool ok = false;
    const pid_t pid = pid_t(f.readAll().trimmed().toLongLong(&ok));
    f.close();
    // pid <= 1 is refused because kill treats 0 and negative IDs as process groups, and 1 is init.
    if (!ok || pid <= 1) {
        err() << o.pidFile << " does not hold a process ID" << Qt::endl;
        return 1;
    }
    // A failing kill is taken to mean the process is already gone, so the leftover file is
    // removed.
    if (::kill(pid, SIGTERM) != 0) {
        QFile::remove(o.pidFile); // stale: the simulator is gone already
        err() << "simulator " << pid << " was not running" << Qt::endl;
        return 1;
    }
    // kill with signal 0 only tests whether the process still exists.
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
        ::usleep(100 * 1000);
    // The file is removed here only after SIGKILL; a simulator that exits on SIGTERM removes it
    // itself at the end of serve.
    if (::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        QFile::remove(o.pidFile);
    }
    QTextStream(stdout) << "acserver-sim " << pid << " stopped" << Qt::endl;
    return 0;
}

// The administrator's password from ACSERVER_ADMIN_PASSWORD or a prompt; says why when there is none.
std::optional<QString> adminPassword() {
    auto password = secrets::readPassword("ACSERVER_ADMIN_PASSWORD", "Administrator password: ");
    if (!password)
        err() << "no administrator password (set ACSERVER_ADMIN_PASSWORD)" << Qt::endl;
    return password;
}

int probe(const Options& o) {
    if (o.admin.isEmpty()) {
        err() << "probe needs --admin" << Qt::endl;
        return 1;
    }
    const auto password = adminPassword();
    if (!password)
        return 1;
    QTextStream out(stdout);
    return sim::runProbe({o.host, o.port, o.mode == "app", o.admin, *password, o.authType}, out);
}

int auth(const Options& o) {
    // A terminal ID of 0, which is also what unparsed --terminal text becomes, counts as missing.
    if (o.admin.isEmpty() || o.user.isEmpty() || o.terminal <= 0) {
        err() << "auth needs --admin, --user and --terminal" << Qt::endl;
        return 1;
    }
    const auto password = adminPassword();
    if (!password)
        return 1;
    QTextStream out(stdout);
    return sim::runAuth({o.host, o.port, o.admin, *password, o.user, o.terminal, o.logType, o.functionKey}, out);
}

int followLog(const Options& o) {
    // --company and --code must come together or not at all: the test is true when exactly one of
    // them is empty.
    if (o.sqlServer.isEmpty() || o.company.isEmpty() != o.code.isEmpty()) {
        err() << "follow-log needs --sql-server, and --company with --code or neither" << Qt::endl;
        return 1;
    }
    // The administrator password is optional here. It is asked for only when --admin is given;
    // otherwise an empty string is passed on.
    std::optional<QString> adminPassword;
    if (!o.admin.isEmpty()) {
        adminPassword = secrets::readPassword("ACSERVER_ADMIN_PASSWORD", "Administrator password: ");
        if (!adminPassword) {
            err() << "no administrator password (set ACSERVER_ADMIN_PASSWORD)" << Qt::endl;
            return 1;
        }
    }
    const std::optional<QString> password = sqlPassword(o);
    if (!password)
        return 1;
    // The handlers are installed after the prompts, so Ctrl-C during a prompt still ends the
    // process the default way. runFollowLog is given the flag to poll.
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    QTextStream out(stdout);
    return sim::runFollowLog({o.host, o.port, o.admin, adminPassword.value_or(QString()), o.sqlServer, o.sqlLogin,
                              *password, o.company, o.code, o.terminals, o.intervalMs, o.count},
                             out, &stopRequested);
}

// In the detached child: the line for the parent goes through the pipe.
int serve(const Options& o, int readyFd) {
    // Sends the one status line either down the pipe to a detaching parent or, in the foreground
    // (readyFd -1), to stdout. The parent reads until end-of-file, so the descriptor is closed
    // right after writing. Every path through serve calls this exactly once.
    auto report = [readyFd](const QString& line) {
        if (readyFd >= 0) {
            const QByteArray bytes = (line + '\n').toUtf8();
            [[maybe_unused]] auto n = ::write(readyFd, bytes.constData(), size_t(bytes.size()));
            ::close(readyFd);
        } else {
            QTextStream(stdout) << line << Qt::endl;
        }
    };
    auto backend = makeBackend(o);
    if (!backend) {
        report("error: the simulator did not start");
        return 1;
    }
    sim::SimServer server(*backend, o.faults, o.limits);
    QString why;
    if (!server.listen(quint16(o.port), &why)) {
        err() << why << Qt::endl;
        report("error: " + why);
        return 1;
    }
    // The PID file is written only after listen succeeds, so stop never finds a file for a
    // simulator that failed to start. A file that cannot be opened is silently skipped.
    if (!o.pidFile.isEmpty()) {
        QFile f(o.pidFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::number(qint64(::getpid())) + '\n');
    }
    // The handler only sets a flag; this 100 ms timer checks it inside the event loop and quits
    // there, since Qt calls are not safe inside a signal handler.
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    watch.start(100);
    // The listening line goes out after the PID file is written, so a parent that reads it can
    // rely on both.
    report(QString("acserver-sim listening on 127.0.0.1:%1 (%2 mode)").arg(server.port()).arg(backend->modeName()));
    const int rc = QCoreApplication::exec();
    // Runs after the event loop ends, so a clean stop leaves no stale PID file.
    if (!o.pidFile.isEmpty())
        QFile::remove(o.pidFile);
    return rc;
}

// Forks a detached simulator and prints its listening line; the child goes on serving.
int detachAndServe(int argc, char** argv, const Options& o) {
    // The parent keeps the read end and the child keeps the write end. Each closes the other's
    // end, so the parent sees end-of-file once the child has reported or exited.
    int fds[2];
    if (::pipe(fds) != 0) {
        err() << "cannot create a pipe" << Qt::endl;
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        err() << "cannot fork" << Qt::endl;
        return 1;
    }
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        // The child starts its own session and points stdin, stdout and stderr at /dev/null, so it
        // outlives the terminal and writes nothing to it; messages from err() go there too.
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            ::close(devNull);
        }
        // The application object is created only in the child, after fork. _Exit ends the child
        // without running exit handlers or flushing stdio buffers inherited from before the fork.
        QCoreApplication app(argc, argv);
        std::_Exit(serve(o, fds[1]));
    }
    ::close(fds[1]);
    QByteArray line;
    char buf[256];
    // Reads until the child closes its end, either after reporting or by exiting.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        line.append(buf, n);
    ::close(fds[0]);
    line = line.trimmed();
    QTextStream(stdout) << QString::fromUtf8(line) << Qt::endl;
    // The result is 0 only when the child reported the listening line; an error line or silence
    // gives 1.
    return line.startsWith("acserver-sim listening") ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    Options o;
    if (!parse(args, o))
        return 2;
    // Detaching happens before any QCoreApplication exists, because the child creates its own
    // after fork.
    if (o.command == "run" && o.detach)
        return detachAndServe(argc, argv, o);
    QCoreApplication app(argc, argv);
    if (o.command == "stop")
        return stop(o);
    if (o.command == "dump")
        return dump(o);
    if (o.command == "probe")
        return probe(o);
    if (o.command == "auth")
        return auth(o);
    if (o.command == "follow-log")
        return followLog(o);
    // run without --detach serves in the foreground and reports to stdout.
    return serve(o, -1);
}
