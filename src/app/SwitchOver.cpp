/*
 * Stops the access server application and starts its service. It does this either by running the
 * two commands from the settings or, for a remote service, by asking the operator and checking
 * that the old server no longer answers. run returns GoOn to continue the run or EndRun to stop
 * it.
 */
#include "SwitchOver.h"
#include "ProcessLauncher.h"
#include "platform/acsdk/AppAcServerLink.h"
#include "platform/core/Settings.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"

namespace {

QString commandSetting(const char* key, const char* builtIn) {
    return settings::valueOrDefault(key, QString::fromLatin1(builtIn)).toString();
}

} // namespace

QString SwitchOver::stopCommand() { return commandSetting("SwitchOver/StopCommand", "tskill acserver"); }
QString SwitchOver::startCommand() {
    return commandSetting("SwitchOver/StartCommand", "net start AccessServerService");
}

StageResult SwitchOver::run() {
    if (env_.view.remoteService())
        return byTheOperator();
    // The stop and start commands run in order, with event-pumping pauses between them and after
    // the start.
    runCommand(stopCommand());
    ui::waitWhilePumping(5);
    runCommand(startCommand());
    ui::waitWhilePumping(30);
    return StageResult::GoOn;
}

void SwitchOver::runCommand(const QString& commandLine) {
    // Split like a shell line: the first word is the program and the rest are its arguments. For
    // example, "net start AccessServerService" runs net with two arguments.
    const auto words = splitShellWords(commandLine);
    if (!words || words->isEmpty()) {
        // A command that cannot be read is one that cannot be opened.
        showCannotOpen(commandLine);
        return;
    }
    const LaunchResult result = ShellExecuteAndWait(words->front(), true, nullptr, words->mid(1));
    // A nonzero exit code is only logged; the switch-over goes on.
    if (result && *result != 0)
        env_.write(QStringLiteral("Switch-over command %1 ended with code %2").arg(words->front()).arg(*result));
}

StageResult SwitchOver::byTheOperator() {
    const RunContext& ctx = env_.ctx;
    for (;;) {
        if (!env_.view.operatorConfirms(
                QStringLiteral("No Servidor do AccessServer, termine a Aplicação AccessServer e arranque o Serviço "
                               "AccessServerService.") +
                    "\r" + QStringLiteral("Quando Terminar Clique em Ok"),
                QStringLiteral("Siga as Instruções:"))) {
            ui::MsgBox(QStringLiteral("No answer from the operator: the access server was not switched over; the run "
                                      "ends here."),
                       ui::vbCritical);
            return StageResult::EndRun;
        }
        acsdk::AppAcServerLink link;
        // Connects to the address the source pass found. A failed connection means the old server
        // has stopped, which lets the run go on; a server that still answers sends the operator
        // round the loop again.
        link.Connect(ctx.address, ctx.port);
        if (link.LastError() != 0) {
            link.Disconnect();
            return StageResult::GoOn;
        }
        link.Disconnect();
        ui::MsgBox(QStringLiteral("O AccessServer aínda se encontra em funcionamento!"), ui::vbExclamation,
                   QStringLiteral("Pare o AccessServer!"));
    }
}
