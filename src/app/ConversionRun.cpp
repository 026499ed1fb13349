#include "ConversionRun.h"
#include "Inventory.h"
#include "ReaderCheck.h"
#include "Registration.h"
#include "SourcePass.h"
#include "SwitchOver.h"
#include "bio/ConvertFP.h"
#include "platform/ado/Error.h"
#include "platform/core/Text.h"
#include "platform/ui/MessageService.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"

ConversionRun::ConversionRun(ConvertView& view) : view_(view), readerCheck_(HamsterPresent) {}

ConversionRun::Outcome ConversionRun::Convert() {
    if (running_)
        return Outcome::AlreadyRunning;
    running_ = true;
    logReady_ = false;
    view_.setConvertEnabled(false);
    ctx_ = RunContext{};
    summary_ = RunSummary{};
    // Template conversions write their trace into this run's log.
    const bio::LogSink previousSink =
        bio::setConvertFPLog([this](const QString& text) { log_.InsertTelvaneLog(text, 0); });
    Outcome outcome = Outcome::Ended;
    try {
        outcome = run();
    } catch (const ado::Exception& e) {
        // A failure no stage tests ends the run with its number and text; what it
        // leaves behind, a second run repairs.
        ui::MsgBox(QString::number(e.number()) + " - " + e.description(), ui::vbCritical);
        outcome = endedAt(QStringLiteral("a database error: %1 - %2").arg(e.number()).arg(e.description()));
    } catch (const std::exception& e) {
        ui::MsgBox(QString::fromUtf8(e.what()), ui::vbCritical);
        outcome = endedAt(QStringLiteral("an error: ") + QString::fromUtf8(e.what()));
    }
    if (logReady_)
        reportSummary();
    closeConnections();
    bio::setConvertFPLog(previousSink);
    running_ = false;
    view_.setConvertEnabled(true);
    lastOutcome_ = outcome;
    return outcome;
}

ConversionRun::Outcome ConversionRun::run() {
    if (!checkReader())
        return Outcome::Ended;
    // Blanks are spaces: a tab or line end belongs to the value.
    gSQLServer = textutil::trimBlanks(view_.sqlServerText());
    gSQLLogin = textutil::trimBlanks(view_.sqlLoginText());
    gSQLPassword = textutil::trimBlanks(view_.sqlPasswordText());
    if (!openMaster())
        return Outcome::Ended;
    if (!prepareLog())
        return Outcome::Ended;
    logReady_ = true;
    connMaster_->setCommandTimeout(600);

    RunEnvironment env{view_, log_, ctx_, summary_, connMaster_, connSource_};
    SourcePass(env).run();
    connMaster_->Close();

    if (Inventory(env).run() == StageResult::EndRun)
        return endedAt(QStringLiteral("the inventory"));
    if (SwitchOver(env).run() == StageResult::EndRun)
        return endedAt(QStringLiteral("the switch-over"));
    Registration registration(env);
    if (registration.run() == StageResult::EndRun)
        return endedAt(QStringLiteral("the registration"));

    log_.InsertTelvaneLog(QStringLiteral("Fim Registo dos Utilizadores nos Terminais"));
    auto server = registration.takeServer();
    server->AM_Disconnect();
    server.reset();
    reportSummary();
    logReady_ = false; // the summary is written once
    log_.close();
    view_.setProgress(QStringLiteral("Terminado!"), 0, 0);
    ui::MsgBox(QStringLiteral("Terminou!"), ui::vbInformation);
    return Outcome::Finished;
}

ConversionRun::Outcome ConversionRun::endedAt(const QString& stage) {
    if (summary_.endedAt.isEmpty())
        summary_.endedAt = stage;
    return Outcome::Ended;
}

void ConversionRun::reportSummary() {
    const QStringList lines = summary_.lines();
    for (const QString& line : lines)
        log_.InsertTelvaneLog(line);
    view_.showSummary(lines);
}

void ConversionRun::closeConnections() {
    for (const auto& conn : {connSource_, connMaster_})
        if (conn && conn->State() == ado::ObjectState::Open)
            conn->Close();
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
