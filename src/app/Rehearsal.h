#pragma once
// The run's first steps (reader check, master, source pass, inventory) without
// changing anything anywhere: no Telvane, no columns, no fidrelo, no
// configuration row, no call that changes the access server. Every template is
// checked here, in-process, by the library fidrelo uses.
#include "ConvertView.h"
#include "RehearsalReport.h"
#include "RunContext.h"
#include "RunEnvironment.h"
#include <functional>

// Why the service would refuse to enrol a terminal (it takes IDs above 0 and needs a
// name); empty when it would not.
QString terminalRefusal(const NodeRecord& node);

class Rehearsal {
public:
    explicit Rehearsal(ConvertView& view);
    // The reader check (replaceable in tests).
    void setReaderCheck(std::function<bool()> check) { readerCheck_ = std::move(check); }

    RehearsalReport run();
    const RunContext& context() const { return ctx_; }

private:
    void checkTemplates(RunEnvironment& env, const QString& database, int number, int count);
    void findUserProblems(const RunSummary& summary);
    void findTerminalProblems();
    void add(Finding::Kind kind, const QString& subject, const QString& detail = {});

    ConvertView& view_;
    std::function<bool()> readerCheck_;
    RunContext ctx_;
    RehearsalReport report_;
};
