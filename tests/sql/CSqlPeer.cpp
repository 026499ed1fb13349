// csql_peer: another workstation's process for the session tests. It sets the
// process-wide SQL settings and runs CSql's operations, one per line of stdin.
//   csql_peer SERVER LOGIN   (the password is the first line of stdin)
// Lines are words separated by tabs:
//   lock DB TABLE | unlock DB TABLE | check DB TABLE   -> "ok 1 MARKER" / "ok 0 MARKER"
//   connect DB WORKSTATION   (holds one more connection) -> "ok SPID"
//   alive                    (each held connection)     -> "ok 1 0 ..." (0: it failed)
//   kill DB                  (KillAllProcessesInCurrentMachine) -> "ok"
// A failure prints "error NUMBER TEXT". The operations run on the program's shared CSql,
// so that locks still held when the input ends are released on the way out.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

void say(const QString& line) {
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

class Peer {
public:
    QString run(const QStringList& w) {
        const QString verb = w.value(0);
        if ((verb == "lock" || verb == "unlock" || verb == "check") && w.size() == 3) {
            QString table = w[2];
            bool result = true;
            if (verb == "lock")
                result = sql_.ActivaLock(table, w[1]);
            else if (verb == "unlock")
                sql_.DesActivaLock(table, w[1]);
            else
                result = sql_.SQLCheckLock(table, w[1]);
            return QString("ok %1 ").arg(result ? 1 : 0) + table;
        }
        if (verb == "connect" && w.size() == 3) {
            auto conn = ado::Connection::create();
            conn->Open(CSql::BuildConnectionString(gSQLServer, w[1], gSQLLogin, 1) + ";Workstation ID=" + w[2], {},
                       gSQLPassword);
            held_.push_back(conn);
            return "ok " + conn->Execute("select @@spid")->Fields(0).Value().toString();
        }
        if (verb == "alive" && w.size() == 1) {
            QStringList flags;
            for (const auto& conn : held_) {
                try {
                    conn->Execute("select 1");
                    flags << "1";
                } catch (const ado::Exception&) {
                    flags << "0";
                }
            }
            return "ok " + flags.join(' ');
        }
        if (verb == "kill" && w.size() == 2) {
            sql_.KillAllProcessesInCurrentMachine(w[1]);
            return "ok";
        }
        return "error 0 unknown command";
    }

private:
    CSql& sql_ = sharedCSql();
    std::vector<ado::ConnectionPtr> held_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: csql_peer SERVER LOGIN (password on stdin)\n", stderr);
        return 2;
    }
    gSQLServer = QString::fromLocal8Bit(argv[1]);
    gSQLLogin = QString::fromLocal8Bit(argv[2]);
    std::string password;
    std::getline(std::cin, password);
    gSQLPassword = QString::fromStdString(password);
    say("ready");
    Peer peer;
    for (std::string line; std::getline(std::cin, line);) {
        try {
            say(peer.run(QString::fromStdString(line).split('\t')));
        } catch (const ado::Exception& e) {
            say("error " + QString::number(e.number()) + ' ' + e.description());
        }
    }
    return 0;
}
