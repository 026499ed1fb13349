// acconvert: the conversion tool. The form by default; --no-gui runs it from a terminal;
// "demo" creates and runs demo sites.
#include "app/ConversionRun.h"
#include "app/DemoData.h"
#include "app/DemoSite.h"
#include "app/HeadlessView.h"
#include "app/ProcessLauncher.h"
#include "app/Rehearsal.h"
#include "app/ServiceCheck.h"
#include "app/SiteAccessServer.h"
#include "app/SiteSqlServer.h"
#include "app/gui/frmConvert.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Secrets.h"
#include "platform/core/Settings.h"
#include "platform/nbio/Generator.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/widgets/QtMessageService.h"
#include "platform/ui/widgets/QtMousePointer.h"
#include "sql/CSql.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Writes one line in the local 8-bit encoding to standard error, apart from the standard output
// that the check commands use for their tables.
void printErr(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

// Declared ahead of its definition so that runHeadless can call it.
std::optional<QString> sqlPassword();

// Exit 2 when no password is available, before any connection; otherwise 0 only when the
// conversion reports Finished, else 1.
int runHeadless(const QString& server, const QString& login, bool remote) {
    const auto password = sqlPassword();
    if (!password)
        return 2;
    // Boxes are lines on standard error; only the operator's instructions wait for Enter.
    ui::setMessageService(std::make_shared<ui::TerminalMessageService>());
    HeadlessView view(server, login, *password, remote);
    ConversionRun run(view);
    return run.Convert() == ConversionRun::Outcome::Finished ? 0 : 1;
}

// The variable is tried first, then the prompt; on nullopt one line names both sources, and each
// caller returns exit 2.
std::optional<QString> sqlPassword() {
    const auto password = secrets::readPassword("SQLCMDPASSWORD", QStringLiteral("Password: "));
    if (!password)
        printErr("acconvert: no password: set SQLCMDPASSWORD or type it at the prompt");
    return password;
}

// One UTF-8 line per entry on standard output, for the tables that check and verify print.
void printLines(const QStringList& lines) {
    for (const QString& line : lines)
        std::printf("%s\n", line.toUtf8().constData());
}

// The rehearsal: exit 0 when nothing would make the run fail, 1 otherwise.
int runCheck(const QString& server, const QString& login, bool remote, const QString& jsonFile) {
    // Same password rule as the other commands: none gives exit 2.
    const auto password = sqlPassword();
    if (!password)
        return 2;
    ui::setMessageService(std::make_shared<ui::TerminalMessageService>());
    // Progress goes to standard error, so that standard output is the table alone.
    HeadlessView view(server, login, *password, remote,
                      [](const QString& line) { std::fputs(line.toUtf8().constData(), stderr); });
    // The table goes to standard output even when the JSON file below cannot be written.
    const RehearsalReport report = Rehearsal(view).run();
    printLines(report.table());
    // JSON is written only when --json was given; a failure to open or to write gives exit 2 even
    // if the rehearsal passed.
    if (!jsonFile.isEmpty()) {
        QFile out(jsonFile);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(report.toJson()) < 0) {
            printErr(QStringLiteral("acconvert: cannot write %1").arg(jsonFile));
            return 2;
        }
    }
    return report.passes() ? 0 : 1;
}

// The service against the stored inventory: exit 0 only when nothing differs.
int runVerify(const QString& server, const QString& login) {
    // Same password rule: none gives exit 2.
    const auto password = sqlPassword();
    if (!password)
        return 2;
    ui::setMessageService(std::make_shared<ui::TerminalMessageService>());
    HeadlessView view(server, login, *password, false,
                      [](const QString& line) { std::fputs(line.toUtf8().constData(), stderr); });
    const ServiceCheckResult check = checkService(view);
    // A non-empty failure means the comparison could not be made: one line on standard error, exit
    // 1, and no table.
    if (!check.failure.isEmpty()) {
        printErr("acconvert: " + check.failure);
        return 1;
    }
    // The inventory is read only after failure has been found empty.
    std::printf("Run %d: the service against its stored inventory\n", check.inventory->runNo);
    printLines(check.result.lines());
    return check.passes() ? 0 : 1;
}

// Like runHeadless, but it continues a broken registration through Resume and always uses a local
// service (remote is false).
int runResume(const QString& server, const QString& login) {
    const auto password = sqlPassword();
    if (!password)
        return 2;
    ui::setMessageService(std::make_shared<ui::TerminalMessageService>());
    HeadlessView view(server, login, *password, false);
    ConversionRun run(view);
    return run.Resume() == ConversionRun::Outcome::Finished ? 0 : 1;
}

// A new site's sa password: SQLCMDPASSWORD when set, else a generated one to show once.
struct SitePassword {
    QString value;
    bool generated;
};
// A non-empty SQLCMDPASSWORD is used and never echoed; an unset or empty one gives a generated
// password, flagged so that callers print it once.
SitePassword newSitePassword() {
    if (const char* env = std::getenv("SQLCMDPASSWORD"); env && *env)
        return {QString::fromLocal8Bit(env), false};
    return {secrets::generatePassword(), true};
}

// Exactly one argument, the folder; anything else gives exit 2.
int demoInit(const QStringList& args) {
    if (args.size() != 1) {
        printErr("usage: acconvert demo init DIR");
        return 2;
    }
    const auto [password, generated] = newSitePassword();
    try {
        // Any std::exception from creating the site becomes its message on standard error and exit
        // 1.
        const demo::SiteInfo site = demo::createSite(args.front(), password);
        std::printf("Demo site created in %s\n", site.directory.toLocal8Bit().constData());
        std::printf("  SQL server : %s\n  login      : sa\n  settings   : %s\n", site.server.toLocal8Bit().constData(),
                    site.configFile.toLocal8Bit().constData());
        if (generated)
            std::printf("  password   : %s   (shown once; keep it, it is stored only as a hash)\n",
                        password.toLocal8Bit().constData());
        return 0;
    } catch (const std::exception& e) {
        printErr(QStringLiteral("acconvert: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
}

// Where the run's trace is, and how an installer reads it.
void printLogLocation(const QString& server) {
    // The server name is printed twice, once in the description and once inside the ready-to-paste
    // acsql command.
    std::printf("\nThe run's log: database Telvane, table ConvLog, on %s\n"
                "  read it with: SQLCMDPASSWORD=... acsql -S '%s' -U sa -d Telvane -Q \"Select * From ConvLog\"\n",
                server.toUtf8().constData(), server.toUtf8().constData());
}

// dir defaults to "acconvert-demo" under the current directory.
struct DemoArgs {
    QString dir;
    bool gui = false;
    bool odbc = false; // through acsqld, unixODBC and FreeTDS, as at a real site
};

// Each argument must be --gui, --odbc, --dir DIR, or a bare folder, and the folder may be given
// only once in either form; "x --dir y", an unknown option, or a trailing --dir all give nullopt
// and so the usage line.
std::optional<DemoArgs> parseDemoRun(const QStringList& args) {
    DemoArgs out{QDir::current().absoluteFilePath("acconvert-demo")};
    bool dirGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--gui")
            out.gui = true;
        else if (args[i] == "--odbc")
            out.odbc = true;
        else if (args[i] == "--dir" && i + 1 < args.size() && !dirGiven)
            out.dir = QDir::current().absoluteFilePath(args[++i]), dirGiven = true;
        else if (!args[i].startsWith('-') && !dirGiven)
            out.dir = QDir::current().absoluteFilePath(args[i]), dirGiven = true;
        else
            return std::nullopt;
    }
    return out;
}

// Order: clear the folder, create and populate the site, start acsqld if --odbc, start the access
// server, run by form or terminal, stop both servers, print where the log is.
int demoRun(const QStringList& args) {
    const auto options = parseDemoRun(args);
    if (!options) {
        printErr("usage: acconvert demo run [DIR] [--gui] [--odbc]");
        return 2;
    }
    const QString& dir = options->dir;
    // A demo site is rebuilt on every run; any other folder is left alone.
    if (QFileInfo::exists(dir)) {
        // Only a folder that isEmbeddedServer accepts is removed; any other existing folder ends
        // with exit 2 and is left untouched.
        if (!ado::isEmbeddedServer(dir)) {
            printErr(QStringLiteral("acconvert: %1 exists and is not a demo site; choose another folder").arg(dir));
            return 2;
        }
        // Running servers from the earlier demo are stopped before their folder is deleted.
        demo::SiteAccessServer(dir, programFolder() + "/acserver-sim").stopAll(); // left by an earlier demo
        QDir(dir).removeRecursively();
    }
    const auto [password, generated] = newSitePassword();
    try {
        const demo::SiteInfo site = demo::createSite(dir, password);
        // From here on, settings are read from the new site's file for the rest of the process.
        settings::setConfigFile(site.configFile);
        std::printf("Demo site: %s\n  SQL server : %s\n  login      : sa\n", site.directory.toUtf8().constData(),
                    site.server.toUtf8().constData());
        if (generated)
            std::printf("  password   : %s   (generated for this demo; shown once)\n", password.toUtf8().constData());

        // The port is chosen first, because both the layout and the access server's configuration
        // take it.
        const quint16 port = demo::SiteAccessServer::freePort();
        const demo::SiteLayout layout = demo::demoLayout(port, secrets::generatePassword());
        {
            // The master connection lives only inside this block, so it is dropped once populate
            // is done and before any server starts.
            auto master = ado::Connection::create();
            qint32 code = 0;
            QString text;
            // On failure, the code and the text go into the exception, which ends the demo with
            // exit 1.
            if (!CSql().CreateDBConnection(master, site.server, "master", "sa", password, 10, code, text, 0))
                throw std::runtime_error(
                    QStringLiteral("cannot open the new site: %1 - %2").arg(code).arg(text).toStdString());
            demo::populate(master, layout);
        }
        // Everything that reaches SQL Server (this run, fidrelo, the service) uses runServer.
        demo::SiteSqlServer sqlServer(site.directory, programFolder() + "/acsqld");
        // Stays the site's own server unless --odbc replaces it with acsqld's name.
        QString runServer = site.server;
        QString why;
        if (options->odbc) {
            if (!sqlServer.start(&why))
                throw std::runtime_error(why.toStdString());
            runServer = sqlServer.serverName();
            std::printf("  through ODBC: %s (acsqld serving the site; unixODBC and FreeTDS)\n",
                        runServer.toUtf8().constData());
        }
        demo::SiteAccessServer accessServer(site.directory, programFolder() + "/acserver-sim");
        // The access server gets an empty ODBC server name unless --odbc is set.
        accessServer.configure(port, demo::simulatorSeed(layout), password, site.configFile,
                               options->odbc ? runServer : QString());
        if (!accessServer.startApplication(&why))
            throw std::runtime_error(why.toStdString());
        std::printf("  access server (desktop mode): 127.0.0.1:%u\n\n", port);
        // Flushed so that the site details appear before the run's own output.
        std::fflush(stdout);

        // Stays 1 unless the chosen run reports Finished.
        int status = 1;
        if (options->gui) {
            ui::setMessageService(std::make_shared<ui::QtMessageService>());
            ui::setPointerService(std::make_shared<ui::QtMousePointer>());
            frmConvert form;
            form.fill(runServer, "sa", password);
            form.show();
            // Blocks until the event loop quits; the outcome is then read from the form's run.
            QCoreApplication::exec();
            status = form.run().lastOutcome() == ConversionRun::Outcome::Finished ? 0 : 1;
        } else {
            ui::setMessageService(std::make_shared<ui::TerminalMessageService>());
            HeadlessView view(runServer, "sa", password, false);
            ConversionRun run(view);
            status = run.Convert() == ConversionRun::Outcome::Finished ? 0 : 1;
        }
        // Both servers are stopped after either path, before the summary lines.
        accessServer.stopAll();
        sqlServer.stop();
        // The log location names site.server, not runServer, even when ODBC was used.
        printLogLocation(site.server);
        std::printf("\n%s\n", status == 0 ? "Demo run finished." : "Demo run ended early (see the messages above).");
        return status;
    } catch (const std::exception& e) {
        printErr(QStringLiteral("acconvert: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
}

int demoTemplate(const QStringList& args) {
    int fingers = 2;
    // The seed is random unless --seed is given.
    quint32 seed = QRandomGenerator::system()->generate();
    // ok is reset for each argument, so any word other than "--fingers N" or "--seed S" gives the
    // usage line; "--fingers 11" parses but fails the 1-to-10 range and gives exit 2.
    for (int i = 0; i < args.size(); ++i) {
        bool ok = false;
        if (args[i] == "--fingers" && i + 1 < args.size())
            fingers = args[++i].toInt(&ok);
        else if (args[i] == "--seed" && i + 1 < args.size())
            seed = args[++i].toUInt(&ok);
        if (!ok || fingers < 1 || fingers > 10) {
            printErr("usage: acconvert demo template --fingers N (1 to 10) [--seed S]");
            return 2;
        }
    }
    std::printf("%s\n", nbio::generateTemplateText(fingers, seed).toUtf8().constData());
    return 0;
}

int demoMain(const QStringList& args) {
    // value(0) gives an empty verb when no word follows "demo", which falls through to the usage
    // line.
    const QString verb = args.value(0);
    if (verb == "template")
        return demoTemplate(args.mid(1));
    if (verb == "init")
        return demoInit(args.mid(1));
    if (verb == "run")
        return demoRun(args.mid(1));
    printErr("usage: acconvert demo init DIR | demo run [DIR] [--gui] [--odbc] | demo template --fingers N "
             "[--seed S]");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The demo commands and the terminal front end need no window system.
    bool headless = false;
    // The words that run without a window make headless true; demo, check, verify and resume count
    // only as the first argument.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--no-gui" || a == "--help" || a == "-h" || a == "--version" ||
            (i == 1 && (a == "demo" || a == "check" || a == "verify" || a == "resume")))
            headless = true;
    }
    // --gui anywhere wins, because "demo run --gui" needs a QApplication for the form.
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--gui")
            headless = false;
    // The application type must be fixed before any other Qt use; QApplication needs a window
    // system and QCoreApplication does not.
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName("acconvert");
    QCoreApplication::setApplicationVersion(ACC_VERSION);
    ui::setProgramTitle(QStringLiteral("acconvert"));

    QStringList args = QCoreApplication::arguments();
    // demo is dispatched before the parser, which would reject demo-only options such as --dir and
    // --odbc.
    if (args.size() > 1 && args.at(1) == "demo")
        return demoMain(args.mid(2));

    QCommandLineParser parser;
    parser.setApplicationDescription("Moves a site's access server from its desktop application to its "
                                     "service, with every terminal and user.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"no-gui", "Run in the terminal instead of the window."});
    parser.addOption({{"S", "server"}, "SQL Server name (embedded:<dir> for a demo site).", "server"});
    parser.addOption({{"U", "login"}, "SQL login.", "login"});
    parser.addOption({"remote", "The access server runs on another machine (\"Serviço Remoto\")."});
    parser.addOption({"config", "Settings file to use instead of the per-user one.", "file"});
    parser.addOption({"json", "check: also write the findings as JSON to this file.", "file"});
    parser.addPositionalArgument("command",
                                 "check (rehearse without changing anything), verify (the service against the "
                                 "stored inventory) or resume (finish a broken registration); none: the run.",
                                 "[check|verify|resume]");
    // process handles --help and --version itself and ends the program on an unknown option.
    parser.process(args);
    // Applied before any command, so every later settings read uses this file.
    if (parser.isSet("config"))
        settings::setConfigFile(parser.value("config"));

    const QStringList commands = parser.positionalArguments();
    if (!commands.isEmpty()) {
        const QString& command = commands.front();
        // Exactly one positional word, and it must be one of the three commands.
        if (commands.size() != 1 || !QStringList{"check", "verify", "resume"}.contains(command)) {
            printErr("usage: acconvert check|verify|resume -S server -U login [--remote] [--json FILE]");
            return 2;
        }
        // The server and login are required here; the password comes later from sqlPassword.
        if (!parser.isSet("S") || !parser.isSet("U")) {
            printErr(QStringLiteral("acconvert: %1 needs -S server and -U login (password from SQLCMDPASSWORD or a "
                                    "prompt)")
                         .arg(command));
            return 2;
        }
        // Only check uses --remote and --json; verify and resume ignore them.
        if (command == "check")
            return runCheck(parser.value("S"), parser.value("U"), parser.isSet("remote"), parser.value("json"));
        if (command == "verify")
            return runVerify(parser.value("S"), parser.value("U"));
        return runResume(parser.value("S"), parser.value("U"));
    }

    if (parser.isSet("no-gui")) {
        if (!parser.isSet("S") || !parser.isSet("U")) {
            printErr("acconvert: --no-gui needs -S server and -U login (password from SQLCMDPASSWORD or a "
                     "prompt)");
            return 2;
        }
        return runHeadless(parser.value("S"), parser.value("U"), parser.isSet("remote"));
    }

    // Without a command or --no-gui, the form opens and the exit code is the event loop's.
    ui::setMessageService(std::make_shared<ui::QtMessageService>());
    ui::setPointerService(std::make_shared<ui::QtMousePointer>());
    frmConvert form;
    form.show();
    return app->exec();
}
