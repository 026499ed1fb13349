#pragma once
#include "Types.h"
#include <memory>

namespace ado {

struct ConnectParams {
    QString server;
    QString database;
    QString user;
    QString password; // handed to the provider only, never kept in a connection string
    bool integratedSecurity = false;
    int loginTimeoutSec = 15;
    QString workstation;   // "Workstation ID": the client's machine as the server lists it
    QString application;   // "Application Name"
    QString clientAddress; // the client's network address, when a server hands the login on
};

// One open connection of a provider. Every method raises ado::Exception with
// SQL Server's number and text on failure.
class Session {
public:
    virtual ~Session() = default;

    // Runs a batch (adCmdText) or a stored procedure (adCmdStoredProc, text = its name).
    // Output parameters are written back into params.
    virtual BatchResult execute(const QString& text, std::vector<Parameter>& params, CommandTypeEnum type,
                                int timeoutSec) = 0;

    // Writes the changed columns of one row that a result of this session returned.
    virtual void updateRow(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                           const std::vector<bool>& changed, int timeoutSec) = 0;

    virtual void beginTransaction() = 0;
    virtual void commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

    virtual QString currentDatabase() const = 0;
};

// Chooses the provider from the server name: "embedded:<dir>" (or an existing
// site directory) is the embedded server, anything else goes through ODBC.
std::unique_ptr<Session> openSession(const ConnectParams& params);
bool isEmbeddedServer(const QString& server);

} // namespace ado
