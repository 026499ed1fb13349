#pragma once
// Where the service keeps its state between runs. Every change is written
// here before the simulator's memory takes it, so a failed write changes
// nothing. Failures raise ado::Exception.
#include "SimModel.h"

namespace sim {

class Store {
public:
    virtual ~Store() = default;
    virtual void load(SimState& state) = 0;
    virtual void insertUser(const SimUser& u) = 0;
    virtual void updateUser(const QString& userId, const SimUser& u) = 0;
    virtual void deleteUser(const QString& userId) = 0; // and its places on terminals
    virtual void putTerminal(const SimTerminal& t, bool isNew) = 0;
    virtual void deleteTerminal(qint32 terminalId) = 0; // and its users' places
    virtual void addTerminalUser(qint32 terminalId, const TerminalUser& tu) = 0;
    virtual void setTerminalUserKind(qint32 terminalId, const TerminalUser& tu) = 0;
    virtual void removeTerminalUser(qint32 terminalId, const QString& userId) = 0;
    virtual void clearTerminalUsers(qint32 terminalId, qint32 kind) = 0;
    virtual void putOptions(const std::array<qint32, 10>& options) = 0;
    virtual void insertLog(const std::vector<LogRecord>& records) = 0;
};

// The desktop application keeps nothing.
class MemoryStore : public Store {
public:
    void load(SimState&) override {}
    void insertUser(const SimUser&) override {}
    void updateUser(const QString&, const SimUser&) override {}
    void deleteUser(const QString&) override {}
    void putTerminal(const SimTerminal&, bool) override {}
    void deleteTerminal(qint32) override {}
    void addTerminalUser(qint32, const TerminalUser&) override {}
    void setTerminalUserKind(qint32, const TerminalUser&) override {}
    void removeTerminalUser(qint32, const QString&) override {}
    void clearTerminalUsers(qint32, qint32) override {}
    void putOptions(const std::array<qint32, 10>&) override {}
    void insertLog(const std::vector<LogRecord>&) override {}
};

} // namespace sim
