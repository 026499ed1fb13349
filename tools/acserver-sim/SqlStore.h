#pragma once
// The service's state in the database "NitgenAccessManager" of a site's SQL
// server, through the project's database layer. The database and its tables
// are created on first use.
#include "Store.h"
#include "platform/ado/Recordset.h"

namespace sim {

struct SqlLogin {
    QString server;
    QString login;
    QString password;
};

class SqlStore : public Store {
public:
    // A statement argument with its column's type, so that a NULL keeps it: SQL Server
    // refuses an untyped (text) NULL for an image column.
    struct Arg {
        Arg(qint32 n) : value(n), type(ado::adInteger) {}
        Arg(QVariant v, ado::DataType t) : value(std::move(v)), type(t) {}
        QVariant value;
        ado::DataType type;
    };
    static constexpr const char* kDatabase = "NitgenAccessManager";

    // Opens (creating what is missing); raises ado::Exception.
    explicit SqlStore(const SqlLogin& login);

    void load(SimState& state) override;
    void insertUser(const SimUser& u) override;
    void updateUser(const QString& userId, const SimUser& u) override;
    void deleteUser(const QString& userId) override;
    void putTerminal(const SimTerminal& t, bool isNew) override;
    void deleteTerminal(qint32 terminalId) override;
    void addTerminalUser(qint32 terminalId, const TerminalUser& tu) override;
    void setTerminalUserKind(qint32 terminalId, const TerminalUser& tu) override;
    void removeTerminalUser(qint32 terminalId, const QString& userId) override;
    void clearTerminalUsers(qint32 terminalId, qint32 kind) override;
    void putOptions(const std::array<qint32, 10>& options) override;
    void insertLog(const std::vector<LogRecord>& records) override;

private:
    ado::ConnectionPtr open(const SqlLogin& login, const QString& database);
    void createSchema();
    void run(const QString& sql, const std::vector<Arg>& args);
    ado::RecordsetPtr query(const QString& sql);
    template <class F> void inTransaction(F&& f);

    ado::ConnectionPtr conn_;
    qint64 nextSeq_ = 1;
};

} // namespace sim
