#include "ConversionRun.h"
#include "ReaderCheck.h"
#include "bio/ConvertFP.h"
#include "platform/ui/MessageService.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"

ConversionRun::ConversionRun(ConvertView& view) : view_(view), readerCheck_(HamsterPresent) {}

ConversionRun::Outcome ConversionRun::Convert() {
    if (running_)
        return Outcome::AlreadyRunning;
    running_ = true;
    view_.setConvertEnabled(false);
    ctx_ = RunContext{};
    // Template conversions write their trace into this run's log.
    const bio::LogSink previousSink =
        bio::setConvertFPLog([this](const QString& text) { log_.InsertTelvaneLog(text, 0); });
    Outcome outcome = Outcome::Ended;
    try {
        outcome = run();
    } catch (const std::exception& e) {
        // A failure no stage tests still ends the run with a message, never silently.
        ui::MsgBox(QString::fromUtf8(e.what()), ui::vbCritical);
        outcome = Outcome::Ended;
    }
    bio::setConvertFPLog(previousSink);
    running_ = false;
    view_.setConvertEnabled(true);
    lastOutcome_ = outcome;
    return outcome;
}

ConversionRun::Outcome ConversionRun::run() {
    if (!checkReader())
        return Outcome::Ended;
    gSQLServer = view_.sqlServerText().trimmed();
    gSQLLogin = view_.sqlLoginText().trimmed();
    gSQLPassword = view_.sqlPasswordText().trimmed();
    if (!openMaster())
        return Outcome::Ended;
    if (!prepareLog())
        return Outcome::Ended;
    connMaster_->setCommandTimeout(600);
    // UNFINISHED: the source pass, inventory, switch-over and registration follow here.
    return Outcome::Finished;
}

bool ConversionRun::checkReader() {
    if (readerCheck_ && readerCheck_())
        return true;
    ui::MsgBox(QStringLiteral("Para Realizar a Conversão, tem que ter um Hamster Instalado!"), ui::vbCritical);
    return false;
}

bool ConversionRun::openMaster() {
    if (!connMaster_)
        connMaster_ = ado::Connection::create();
    if (connMaster_->State() == ado::ObjectState::Open)
        connMaster_->Close();
    if (sharedCSql().CreateDBConnection(connMaster_, gSQLServer, "master", gSQLLogin, gSQLPassword, 10, gErrCode,
                                        gErrDescription, 0))
        return true;
    ui::MsgBox(QString::number(gErrCode) + " - " + gErrDescription, ui::vbCritical,
               QStringLiteral("Dados de Login Incorrectos:"));
    return false;
}

bool ConversionRun::prepareLog() {
    if (log_.prepare(connMaster_, gSQLServer, gSQLLogin, gSQLPassword, gErrCode, gErrDescription))
        return true;
    ui::MsgBox(QString::number(gErrCode) + "\r" + gErrDescription, ui::vbCritical);
    return false;
}
