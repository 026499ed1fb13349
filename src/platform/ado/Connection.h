#pragma once
#include "Error.h"
#include "Session.h"
#include "Types.h"
#include <memory>

namespace ado {

class Recordset;

// A connection to one database of a server. The connection string never holds
// the password: it is handed to Open and goes straight to the provider.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    static std::shared_ptr<Connection> create() { return std::shared_ptr<Connection>(new Connection); }
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QString ConnectionString() const { return connectionString_; }
    void setConnectionString(const QString& text); // a Password/Pwd key is taken out and kept aside
    int ConnectionTimeout() const { return connectionTimeout_; }
    void setConnectionTimeout(int seconds) { connectionTimeout_ = seconds; }
    int CommandTimeout() const { return commandTimeout_; }
    void setCommandTimeout(int seconds) { commandTimeout_ = seconds; }
    ObjectState State() const { return session_ ? ObjectState::Open : ObjectState::Closed; }
    QString DefaultDatabase() const;

    void Open(const QString& connectionString = {}, const QString& userId = {}, const QString& password = {},
              long options = adOptionUnspecified);
    void Close();

    // Runs a batch; the answer is a recordset on its first row-returning set
    // (closed when the batch returned none, nullptr with adExecuteNoRecords).
    std::shared_ptr<Recordset> Execute(const QString& commandText, qint64* recordsAffected = nullptr,
                                       long options = adOptionUnspecified);

    // The informational messages (PRINT, RAISERROR below severity 11) of the last
    // Execute, of the connection or of a Command on it, as ADO's Errors collection keeps them.
    const std::vector<Error>& Errors() const { return errors_; }

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();

    Session& session(); // raises when closed

private:
    friend class Command;
    Connection() = default;

    QString connectionString_;
    QString pendingPassword_;
    int connectionTimeout_ = 15;
    int commandTimeout_ = 30;
    std::unique_ptr<Session> session_;
    std::vector<Error> errors_;
};

using ConnectionPtr = std::shared_ptr<Connection>;

} // namespace ado
