#pragma once
// The site the run's benchmarks work on: an embedded site in a temporary folder
// with its settings file, instant waits, terminal messages, and a generated
// layout written into its databases.
#include "app/DemoData.h"
#include "app/SiteAccessServer.h"
#include "platform/ado/embedded/EmbeddedProvider.h"
#include "platform/core/Secrets.h"
#include "platform/core/Settings.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include "sql/CSql.h"
#include <QTemporaryDir>
#include <cstdio>

struct GeneratedSite {
    QTemporaryDir dir;
    QString password = secrets::generatePassword();
    QString server;   // "embedded:<dir>"
    QString config;   // the site's settings file
    quint16 port = 0; // the access server's
    demo::SiteLayout layout;

    // Creates and fills the site; false (with the reason printed) when it cannot be opened.
    bool build(int employees, int databases, int terminals) {
        ado::embedded::createSite(dir.path(), password);
        server = "embedded:" + dir.path();
        config = dir.filePath("acconvert.ini");
        settings::setConfigFile(config);
        ui::setClock(std::make_shared<ui::ScaledClock>(0));
        ui::setMessageService(std::make_shared<ui::TerminalMessageService>());
        port = demo::SiteAccessServer::freePort();
        layout = demo::generatedLayout(employees, databases, terminals, port, secrets::generatePassword(), 20261213);
        auto master = ado::Connection::create();
        qint32 code = 0;
        QString text;
        if (!CSql().CreateDBConnection(master, server, "master", "sa", password, 10, code, text, 0)) {
            std::fprintf(stderr, "cannot open the site: %d %s\n", code, text.toUtf8().constData());
            return false;
        }
        demo::populate(master, layout);
        master->Close();
        return true;
    }
};
