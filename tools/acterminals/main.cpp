// acterminals: shows the terminals of a service-mode access server in a window,
// in the client's terminal list display (what an installer checks after a run).
//   acterminals --host H --port P [--admin ID] [--config FILE] [--screenshot FILE.png]
// Without --admin the session logs in with its built-in administrators (as the
// run's second connection does); with --admin the password comes from
// ACSERVER_ADMIN_PASSWORD or a prompt, never from the command line.
#include "acserver/cAcServer.h"
#include "listview/CListViewManager.h"
#include "platform/core/Secrets.h"
#include "platform/core/Settings.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/widgets/QtListView.h"
#include "platform/ui/widgets/QtMessageService.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

// Writes one line to stderr in the local 8-bit encoding.
void printErr(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

// The window: the server named at the top, the list, and a button that loads it again.
class TerminalsWindow : public QWidget {
public:
    // Builds the layout, then hands the list to the session and has it create the columns. Rows
    // appear only when load is called.
    TerminalsWindow(acserver::cAcServer& session, const QString& server) : session_(session) {
        setWindowTitle(QStringLiteral("Terminais - %1").arg(server));
        auto* layout = new QVBoxLayout(this);
        status_ = new QLabel(this);
        auto* tree = new QTreeWidget(this);
        list_ = new ui::QtListView(tree);
        auto* buttons = new QHBoxLayout;
        auto* reload = new QPushButton(QStringLiteral("&Actualizar"), this);
        auto* close = new QPushButton(QStringLiteral("&Fechar"), this);
        buttons->addStretch();
        buttons->addWidget(reload);
        buttons->addWidget(close);
        layout->addWidget(status_);
        layout->addWidget(tree);
        layout->addLayout(buttons);
        connect(reload, &QPushButton::clicked, this, [this] { load(); });
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        resize(760, 320);

        // The session keeps this list pointer, so the session's terminal calls fill the widget
        // directly.
        session_.setLvwTerminais(list_);
        session_.Terminal_CreateLvwCols();
    }

    // Asks the session to fill the list, then shows either the item count or the session's error
    // text. It is called once from main and again on each reload click.
    bool load() {
        const bool ok = session_.Terminal_LoadTerminaisToLvw();
        status_->setText(ok ? QStringLiteral("%1 terminais").arg(list_->itemCount())
                            : QStringLiteral("Erro: %1").arg(session_.ErrorDescription()));
        return ok;
    }

private:
    // A reference, so the session must outlive the window; main declares the session first.
    acserver::cAcServer& session_;
    ui::QtListView* list_;
    QLabel* status_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("acterminals");
    QCommandLineParser parser;
    parser.setApplicationDescription("Shows the terminals of a service-mode access server.");
    parser.addHelpOption();
    parser.addOption({"host", "Access server address.", "HOST", "127.0.0.1"});
    parser.addOption({"port", "Access server port.", "PORT", "7331"});
    parser.addOption({"admin", "Administrator ID (password from ACSERVER_ADMIN_PASSWORD or a prompt).", "ID"});
    parser.addOption({"config", "Settings file.", "FILE"});
    parser.addOption({"screenshot", "Write the filled window to FILE (PNG) and end.", "FILE"});
    parser.process(app);
    // The settings file is chosen before the message service is set and the session is created.
    if (parser.isSet("config"))
        settings::setConfigFile(parser.value("config"));
    ui::setMessageService(std::make_shared<ui::QtMessageService>());

    const QString host = parser.value("host");
    bool portOk = false;
    const int port = parser.value("port").toInt(&portOk);
    // toInt failures and values outside 1..65535 exit with 2, the code used for bad arguments.
    if (!portOk || port <= 0 || port > 65535) {
        printErr("acterminals: --port wants a number from 1 to 65535");
        return 2;
    }

    acserver::cAcServer session;
    // The connection is made before any login is tried; a failure exits with 1 and the session's
    // error text.
    if (!session.AM_ConnectToServer(0, host, port)) {
        printErr(QStringLiteral("acterminals: cannot connect: %1").arg(session.ErrorDescription()));
        return 1;
    }
    bool loggedIn = false;
    if (parser.isSet("admin")) {
        const auto password = secrets::readPassword("ACSERVER_ADMIN_PASSWORD", QStringLiteral("Password: "));
        if (!password) {
            printErr("acterminals: no password: set ACSERVER_ADMIN_PASSWORD or type it at the prompt");
            return 2;
        }
        // The password is read only when --admin is given.
        loggedIn = session.AM_CheckAdmin(parser.value("admin"), *password, true);
    } else {
        // Without --admin, the ID and password are empty and the flag is false.
        loggedIn = session.AM_CheckAdmin(QString(), QString(), false);
    }
    // A login reported as successful still fails here if the session is no longer connected.
    if (!loggedIn || !session.Connected()) {
        printErr(QStringLiteral("acterminals: login refused: %1").arg(session.ErrorDescription()));
        return 1;
    }

    TerminalsWindow window(session, QStringLiteral("%1:%2").arg(host).arg(port));
    // The list is loaded before the window is shown, so a screenshot includes the rows.
    const bool loaded = window.load();
    // The window must be shown and events processed before grab, so the widgets have been laid out
    // and painted. The exit status is 0 only when both the load and the save succeeded.
    if (parser.isSet("screenshot")) {
        window.show();
        QApplication::processEvents();
        const bool saved = window.grab().save(parser.value("screenshot"), "PNG");
        // The session is disconnected on both exit paths before main returns.
        session.AM_Disconnect();
        if (!saved)
            printErr("acterminals: cannot write " + parser.value("screenshot"));
        return saved && loaded ? 0 : 1;
    }
    window.show();
    const int code = app.exec();
    session.AM_Disconnect();
    return code;
}
