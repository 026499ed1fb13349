#pragma once
// What every stage of the run reaches: the window, the log, the shared context
// and the form's connections. The run owns them; a stage only borrows them.
#include "ConversionLog.h"
#include "ConvertView.h"
#include "RunContext.h"
#include "platform/ado/Connection.h"

struct RunEnvironment {
    ConvertView& view;
    ConversionLog& log;
    RunContext& ctx;
    ado::ConnectionPtr& connMaster;
    ado::ConnectionPtr& connSource;
};
