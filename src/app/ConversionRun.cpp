/*
 * Drives one press of Convert or Resume. guarded resets the run's state, sends template-conversion
 * traces into the log, turns database and standard exceptions into an ended run, and always closes
 * connections and re-enables the button. run checks the reader, opens master and the log, then
 * goes through SourcePass, Inventory, SwitchOver and Registration. It stores progress in
 * InventoryStore so that a run stopped after its switch-over can be resumed later. Every early end
 * passes through endedAt, and the summary is written once, by finish or else by guarded.
 */
#include "ConversionRun.h"
#include "Inventory.h"
#include "ReaderCheck.h"
#include "Registration.h"
#include "ServiceCheck.h"
#include "SourcePass.h"
#include "SwitchOver.h"
#include "bio/ConvertFP.h"
#include "platform/ado/Error.h"
#include "platform/core/Text.h"
#include "platform/ui/MessageService.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"

// The reader check starts as HamsterPresent; setReaderCheck can replace it.
ConversionRun::ConversionRun(ConvertView& view) : view_(view), readerCheck_(HamsterPresent) {}

ConversionRun::Outcome ConversionRun::Convert() { return guarded(&ConversionRun::run); }

ConversionRun::Outcome ConversionRun::Resume() { return guarded(&ConversionRun::resumeOnly); }

ConversionRun::Outcome ConversionRun::guarded(Outcome (ConversionRun::*body)()) {
    // running_ stays set until cleanup is done, so a press during a run returns AlreadyRunning
    // without touching the state of the run in progress.
    if (running_)
        return Outcome::AlreadyRunning;
    running_ = true;
    // logReady_ stays false until openSqlAndLog has prepared the log, so a run that fails earlier
    // writes no summary into a log that does not exist.
    logReady_ = false;
    runNo_ = 0;
    view_.setConvertEnabled(false);
    ctx_ = RunContext{};
    summary_ = RunSummary{};
    // Template conversions write their trace into this run's log.
    const bio::ScopedConvertFPLog traceIntoLog([this](const QString& text) { log_.InsertTelvaneLog(text, 0); });
    Outcome outcome = Outcome::Ended;
    try {
        outcome = (this->*body)();
    } catch (const ado::Exception& e) {
        // A failure no stage tests ends the run with its number and text; what it
        // leaves behind, a second run repairs.
        ui::MsgBox(QString::number(e.number()) + " - " + e.description(), ui::vbCritical);
        outcome = endedAt(QStringLiteral("a database error: %1 - %2").arg(e.number()).arg(e.description()));
    } catch (const std::exception& e) {
        ui::MsgBox(QString::fromUtf8(e.what()), ui::vbCritical);
        outcome = endedAt(QStringLiteral("an error: ") + QString::fromUtf8(e.what()));
    }
    // logReady_ is still true only when the body stopped before finish cleared it. An ended run
    // gets its summary here, and a finished one does not get it twice.
    if (logReady_)
        reportSummary();
    closeConnections();
    running_ = false;
    view_.setConvertEnabled(true);
    lastOutcome_ = outcome;
    return outcome;
}

ConversionRun::Outcome ConversionRun::run() {
    if (!checkReader())
        return Outcome::Ended;
    if (!openSqlAndLog())
        return Outcome::Ended;
    // The later stages get 600-second commands, while opening master itself allowed only 10
    // seconds.
    connMaster_->setCommandTimeout(600);
    InventoryStore store(log_.connection());
    // This check needs the log's connection, so it comes after openSqlAndLog. A stored run that
    // never switched over, or that finished, is not resumed, and the sequence starts again from
    // the source pass.
    if (const auto last = store.last(); last && last->switchedOver && !last->finished)
        return resume(*last);

    RunEnvironment env{view_, log_, ctx_, summary_, connMaster_, connSource_};
    SourcePass(env).run();
    connMaster_->Close();

    if (Inventory(env).run() == StageResult::EndRun)
        return endedAt(QStringLiteral("the inventory"));
    // Kept before the switch-over: after it the desktop application can no longer be asked.
    runNo_ = store.save(ctx_);
    if (SwitchOver(env).run() == StageResult::EndRun)
        return endedAt(QStringLiteral("the switch-over"));
    // The three markers follow the stages. save comes after the inventory, markSwitchedOver after
    // the switch-over, and markFinished after the registration. A stop between the last two leaves
    // switchedOver set without finished, which the check above then resumes.
    store.markSwitchedOver(runNo_);
    Registration registration(env);
    if (registration.run() == StageResult::EndRun)
        return endedAt(QStringLiteral("the registration"));
    store.markFinished(runNo_);
    return finish(*registration.takeServer());
}

ConversionRun::Outcome ConversionRun::resumeOnly() {
    if (!openSqlAndLog())
        return Outcome::Ended;
    const auto last = InventoryStore(log_.connection()).last();
    if (!last) {
        ui::MsgBox(QStringLiteral("No run has stored its inventory in Telvane: there is nothing to resume."),
                   ui::vbCritical);
        return endedAt(QStringLiteral("the resume: no stored inventory"));
    }
    return resume(*last);
}

ConversionRun::Outcome ConversionRun::resume(const StoredInventory& inventory) {
    runNo_ = inventory.runNo;
    log_.InsertTelvaneLog(QStringLiteral("Retoma do Registo da Conversão %1").arg(runNo_));
    RunEnvironment env{view_, log_, ctx_, summary_, connMaster_, connSource_};
    const bool recalled = recallAccessServer(env);
    connMaster_->Close();
    if (!recalled) {
        ui::MsgBox(QStringLiteral("No source database gives the access server's address: the resume ends here."),
                   ui::vbCritical);
        return endedAt(QStringLiteral("the resume: no access-server address"));
    }
    // The node list is rebuilt from the stored terminals. NodeCount is taken before an empty list
    // gets one default node, so an inventory with no terminals gives NodeCount 0 but one
    // placeholder node.
    ctx_.NodeList.clear();
    for (const StoredTerminal& t : inventory.terminals)
        ctx_.NodeList.push_back({t.id, t.name, t.description, {}, {}});
    ctx_.NodeCount = static_cast<int>(ctx_.NodeList.size());
    if (ctx_.NodeList.empty())
        ctx_.NodeList.emplace_back();
    summary_.terminalsFound = ctx_.NodeCount;

    Registration registration(env);
    if (registration.openSession() == StageResult::EndRun)
        return endedAt(QStringLiteral("the registration"));
    // The first verification compares the stored inventory with the service, and its plan says
    // which users must be added or updated.
    const RepairPlan plan = Verification(env).run(inventory, *registration.server()).plan;

    // Users the plan adds or updates are read again from their employee rows (password, cards);
    // the others only need their terminals.
    Inventory reader(env);
    for (const StoredUser& u : inventory.users) {
        if (!isRegisteredUser(u))
            continue;
        ++summary_.usersFound;
        // Only users in the plan are read again with readUser. The others get a record with just
        // their ID, name and privilege. Either call returning false skips the user, though
        // usersFound has already counted it.
        const bool write = plan.usersToAdd.count(u.id) || plan.usersToUpdate.count(u.id);
        if (write ? !reader.readUser(u.id) : !ctx_.RunUsers.add(u.id, u.name, u.privilege, {}, {}, {}, {}, 0, 0))
            continue;
        // The stored terminal list replaces whatever the record carried.
        ctx_.RunUsers.FindUser(u.id)->TerminalList = u.terminals;
    }
    registration.carry(&plan);

    auto& server = *registration.server();
    InventoryStore store(log_.connection());
    // A second verification after carry decides the result. Only an empty plan marks the run
    // finished. Otherwise finish still disconnects and reports, but the outcome becomes Ended with
    // the shortfall named.
    const bool complete = Verification(env).run(inventory, server).plan.empty();
    if (complete)
        store.markFinished(runNo_);
    else
        endedAt(QStringLiteral("the resume: the service still misses part of the inventory"));
    const Outcome outcome = finish(*registration.takeServer());
    return complete ? outcome : Outcome::Ended;
}

ConversionRun::Outcome ConversionRun::finish(acserver::cAcServer& server) {
    log_.InsertTelvaneLog(QStringLiteral("Fim Registo dos Utilizadores nos Terminais"));
    server.AM_Disconnect();
    reportSummary();
    logReady_ = false; // the summary is written once
    log_.close();
    view_.setProgress(QStringLiteral("Terminado!"), 0, 0);
    ui::MsgBox(QStringLiteral("Terminou!"), ui::vbInformation);
    return Outcome::Finished;
}

ConversionRun::Outcome ConversionRun::endedAt(const QString& stage) {
    // Only the first stage named is kept. A later endedAt, such as one from a catch in guarded,
    // does not overwrite it.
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
    // Closes only the connections that exist and are open. guarded calls this after every body,
    // whichever way it ended.
    for (const auto& conn : {connSource_, connMaster_})
        if (conn && conn->State() == ado::ObjectState::Open)
            conn->Close();
}

bool ConversionRun::checkReader() {
    // Fails both when no check is set and when the check answers false.
    if (readerCheck_ && readerCheck_())
        return true;
    ui::MsgBox(QStringLiteral("Para Realizar a Conversão, tem que ter um Hamster Instalado!"), ui::vbCritical);
    return false;
}

bool ConversionRun::openSqlAndLog() {
    takeSqlFields(view_);
    if (!openMaster() || !prepareLog())
        return false;
    logReady_ = true;
    return true;
}

bool ConversionRun::openMaster() {
    // The master connection is reused across runs and reopened each time against master with a
    // 10-second timeout. On failure the global error fields give the message shown.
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
    // Uses the same server, login and password that openMaster just used, with the master
    // connection creating the Telvane database.
    if (log_.prepare(connMaster_, gSQLServer, gSQLLogin, gSQLPassword, gErrCode, gErrDescription))
        return true;
    ui::MsgBox(QString::number(gErrCode) + "\r" + gErrDescription, ui::vbCritical);
    return false;
}
