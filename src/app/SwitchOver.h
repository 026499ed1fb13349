#pragma once
// Between inventory and registration: the desktop application stops and the
// service starts, by this program's own commands or by the operator.
#include "RunEnvironment.h"

class SwitchOver {
public:
    explicit SwitchOver(RunEnvironment& env) : env_(env) {}
    StageResult run();

    // The commands of the settings SwitchOver/StopCommand and SwitchOver/StartCommand.
    static QString stopCommand();
    static QString startCommand();

private:
    void runCommand(const QString& commandLine);
    StageResult byTheOperator();

    RunEnvironment& env_;
};
