#pragma once
// The Convert command: the run's stages in order, and every condition that ends it.
#include "ConversionLog.h"
#include "ConvertView.h"
#include "InventoryStore.h"
#include "RunContext.h"
#include "RunSummary.h"
#include "platform/ado/Connection.h"
#include <functional>

namespace acserver {
class cAcServer;
}

class ConversionRun {
public:
    enum class Outcome { NotRun, Finished, Ended, AlreadyRunning };

    explicit ConversionRun(ConvertView& view);

    // Runs the sequence to its end or to the first condition that ends it.
    // A press while a run is going on is refused.
    // When the last stored run passed its switch-over and did not finish, Convert resumes it.
    Outcome Convert();
    // Redoes the registration of the last stored run for what the service is missing
    // (what a verification finds), logged as the run logs it.
    Outcome Resume();
    Outcome lastOutcome() const { return lastOutcome_; }
    bool running() const { return running_; }

    void InsertTelvaneLog(QString& Text, qint16 InvalidFPError = 0) { log_.InsertTelvaneLog(Text, InvalidFPError); }
    void InsertTelvaneLog(const QString& Text, qint16 InvalidFPError = 0) {
        log_.InsertTelvaneLog(Text, InvalidFPError);
    }

    // The reader check (replaceable in tests).
    void setReaderCheck(std::function<bool()> check) { readerCheck_ = std::move(check); }

    const RunContext& context() const { return ctx_; }
    const RunSummary& summary() const { return summary_; }

private:
    // Runs `body` with the run's log sink, error traps and summary around it.
    Outcome guarded(Outcome (ConversionRun::*body)());
    Outcome run();
    Outcome resumeOnly();
    Outcome resume(const StoredInventory& inventory);
    Outcome finish(acserver::cAcServer& server);
    bool checkReader();
    // The SQL fields of the window, the master connection and the log; false when one fails (shown).
    bool openSqlAndLog();
    bool openMaster();
    bool prepareLog();
    // Ends the run where `stage` stopped it.
    Outcome endedAt(const QString& stage);
    void closeConnections();
    void reportSummary();

    ConvertView& view_;
    ConversionLog log_;
    RunContext ctx_;
    RunSummary summary_;
    ado::ConnectionPtr connMaster_;
    ado::ConnectionPtr connSource_;
    std::function<bool()> readerCheck_;
    bool running_ = false;
    bool logReady_ = false;
    qint32 runNo_ = 0;
    Outcome lastOutcome_ = Outcome::NotRun;
};
