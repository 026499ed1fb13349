// embedded_session_peer: a second process for the session tests. It opens one
// connection and runs each line of its standard input as a batch.
//   embedded_session_peer CONNECTION-STRING   (the password is the first line of stdin)
// It prints "ready <spid>" once connected, then one line per batch: "ok" and the
// first result's cells ("|" between cells, ";" between rows), or "error <number> <text>".
#include "platform/ado/Connection.h"
#include "platform/ado/Error.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QString& line) {
    std::fputs((line + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString cells(const ado::RecordsetPtr& rs) {
    if (!rs || rs->State() != ado::ObjectState::Open)
        return {};
    QStringList rows;
    for (; !rs->Eof(); rs->MoveNext()) {
        QStringList row;
        for (int i = 0; i < rs->FieldCount(); ++i) {
            const QVariant v = rs->Fields(i).Value();
            row << (var::hasValue(v) ? v.toString().trimmed() : QString("NULL"));
        }
        rows << row.join('|');
    }
    return rows.join(';');
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: embedded_session_peer CONNECTION-STRING (password on stdin)\n", stderr);
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    auto conn = ado::Connection::create();
    conn->setCommandTimeout(0); // a wait ends only when what it waits for ends
    try {
        conn->Open(QString::fromLocal8Bit(argv[1]), {}, QString::fromStdString(password));
        say("ready " + cells(conn->Execute("select @@spid")));
    } catch (const ado::Exception& e) {
        say("error " + QString::number(e.number()) + ' ' + e.description());
        return 1;
    }
    for (std::string line; std::getline(std::cin, line);) {
        try {
            say("ok " + cells(conn->Execute(QString::fromStdString(line))));
        } catch (const ado::Exception& e) {
            say("error " + QString::number(e.number()) + ' ' + e.description());
        }
    }
    return 0;
}
