#pragma once
#include "OdbcApi.h"
#include "OdbcUpdate.h"
#include "platform/ado/Session.h"
#include <QHash>
#include <QStringList>

namespace ado::odbc {

// One connection through unixODBC. The connection string it is opened with
// holds the password only for the length of SQLDriverConnect.
class OdbcSession : public Session {
public:
    // connectionString: every attribute but the password; raises on failure.
    OdbcSession(const QString& connectionString, const QString& password, int loginTimeoutSec, const QString& database);
    ~OdbcSession() override; // rolls back an open transaction and disconnects
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    BatchResult execute(const QString& text, std::vector<Parameter>& params, CommandTypeEnum type,
                        int timeoutSec) override;
    void updateRow(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                   const std::vector<bool>& changed, int timeoutSec) override;
    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;
    QString currentDatabase() const override;

    // The drivers unixODBC knows by name (from odbcinst.ini).
    static QStringList registeredDrivers();

private:
    // Key and column declarations of a table from the driver's catalog functions, once per table.
    const TableFacts& factsOf(const QString& table);
    QString dbmsName() const; // SQL_DBMS_NAME: "Microsoft SQL Server" through FreeTDS
    void endTransaction(SQLSMALLINT completion);
    void setAutocommit(bool on);

    Handle env_;
    Handle dbc_;
    QString database_;
    bool inTransaction_ = false;
    QHash<QString, TableFacts> facts_; // by database and table
};

} // namespace ado::odbc
