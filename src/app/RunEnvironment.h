#pragma once
// What every stage of the run reaches: the window, the log, the shared context,
// the summary and the form's connections. The run owns them; a stage borrows them.
#include "ConversionLog.h"
#include "ConvertView.h"
#include "RunContext.h"
#include "RunSummary.h"
#include "platform/ado/Connection.h"

struct RunEnvironment {
    ConvertView& view;
    ConversionLog& log;
    RunContext& ctx;
    RunSummary& summary;
    ado::ConnectionPtr& connMaster;
    ado::ConnectionPtr& connSource;

    void caption(const QString& text, int done = 0, int total = 0) { view.setProgress(text, done, total); }
    void write(const QString& text, qint16 invalidFPError = 0) { log.InsertTelvaneLog(text, invalidFPError); }
    // Closes connSource when it is open (it is pointed at one database after another).
    void closeSource();
    // Points connSource at database with the run's SQL settings; false with gErrCode / gErrDescription.
    bool openSource(const QString& database, qint32 timeout);
};

// How a stage left the run.
enum class StageResult { GoOn, EndRun };
