#pragma once
// The source pass: list the payroll and time-attendance databases, keep those
// that belong to a working access server, take its settings from them, and
// prepare each one as soon as it qualifies.
#include "RunEnvironment.h"

class SourcePass {
public:
    explicit SourcePass(RunEnvironment& env) : env_(env) {}
    void run();

private:
    // Reads the first configuration row into the context; true when the database qualifies.
    bool qualifies(const QString& database);
    bool accessServerAccepts();

    RunEnvironment& env_;
};
