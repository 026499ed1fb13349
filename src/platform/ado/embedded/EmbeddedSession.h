#pragma once
#include "Catalog.h"
#include "SessionRegistry.h"
#include "Site.h"
#include "Translator.h"
#include "platform/ado/Session.h"
#include <QHash>
#include <atomic>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <utility>

namespace ado::embedded {

struct ProcArg {
    QString name; // with the @, or empty for a positional argument
    QVariant value;
};

// One connection to the embedded server: a login on one database of a site.
class EmbeddedSession : public Session {
public:
    EmbeddedSession(Site site, LoginInfo login, sqlite3* master, const DatabaseInfo& database,
                    const ClientInfo& client = {});
    ~EmbeddedSession() override;

    BatchResult execute(const QString& text, std::vector<Parameter>& params, CommandTypeEnum type,
                        int timeoutSec) override;
    void updateRow(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                   const std::vector<bool>& changed, int timeoutSec) override;
    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;
    QString currentDatabase() const override { return database_.name; }

    // Asks the running batch (or the next one) to stop: it then fails as timed out.
    // Callable from any thread; the flag stays set until clearCancel().
    void cancel() { cancelled_ = true; }
    void clearCancel() { cancelled_ = false; }
    int transactionCount() const { return tranCount_; }
    // What the last batch returned before the statement that failed it.
    BatchResult takePartialResult() { return std::exchange(partial_, {}); }

private:
    struct ColumnMeta {
        QString name;
        std::optional<SqlType> type;
        QString baseTable;
        QString baseColumn;
        bool nullable = true;
        bool identity = false;
        bool key = false;
    };
    struct Batch {
        const std::vector<Token>* tokens = nullptr;
        std::vector<Parameter>* params = nullptr;
        BatchResult result;
    };
    using Plans = std::vector<SqlPlan>;

    void useDatabase(const DatabaseInfo& db);
    void closeDatabase();
    void checkSchema();
    void schemaChanged();
    int recompiles(const Plans& plans) const; // SQLite's count of recompiles after schema changes
    sqlite3_stmt* prepared(const QString& sql);

    void runPlan(const SqlPlan& plan, Batch& batch);
    QVariant bindValue(const Bind& b, Batch& batch) const;
    void readRows(sqlite3_stmt* st, const SqlPlan& plan, ResultTable& out);
    const std::vector<ColumnMeta>& columnMeta(sqlite3_stmt* st);
    [[noreturn]] void raiseFailure(int rc, const QString& statement);

    bool runNative(Translator& tr, Batch& batch);
    void createTable(Translator& tr);
    void createIndex(Translator& tr, bool unique);
    void alterTable(Translator& tr);
    void dropStatement(Translator& tr);
    void createDatabase(Translator& tr);
    void createLogin(Translator& tr);
    void setOption(Translator& tr);
    void execStatement(Translator& tr, Batch& batch, bool sawExec);
    void skipToStatementEnd(Translator& tr);
    ColumnDef columnDefinition(Translator& tr, TableDef& table, std::vector<IndexDef>& inlineKeys);
    IndexDef keyConstraint(Translator& tr, const TableDef& table, const QString& name);
    void rebuildTable(const TableDef& oldDef, const TableDef& newDef, const QStringList& sourceExprs);
    void createIndexes(const TableDef& t);

    void runProcedure(const QString& name, std::vector<ProcArg> args, Batch& batch);
    ResultTable spTables(const std::vector<QVariant>& a);
    ResultTable spColumns(const std::vector<QVariant>& a);
    ResultTable spPkeys(const std::vector<QVariant>& a);
    ResultTable spIndexes(const std::vector<QVariant>& a);
    ResultTable spHelpSrvRoleMember(const std::vector<QVariant>& a);
    ResultTable spHelpUser(const std::vector<QVariant>& a);
    void securityProcedure(const QString& proc, const std::vector<QVariant>& a);

    // Sessions across processes (SessionProcedures.cpp).
    void failIfKilled();
    void noteWrite(const QString& table, const QString& mode);
    void releaseLocks();
    void refreshSysprocesses();
    void killStatement(Translator& tr);
    void alterDatabase(Translator& tr);
    void setSingleUser(const QString& database, bool on, bool rollbackOthers);
    void refuseDropInUse(const QString& database);
    bool sessionProcedure(const QString& proc, const std::vector<ProcArg>& args, Batch& batch);

    void beginDdl();
    void endDdl(bool ok);
    // Runs a schema change inside beginDdl / endDdl, ending it as failed when work throws.
    template <typename Work> void inDdl(Work&& work) {
        beginDdl();
        try {
            work();
        } catch (...) {
            endDdl(false);
            throw;
        }
        endDdl(true);
    }

    static int onProgress(void* self);
    static int onBusy(void* self, int tries);
    static void fnIsSrvRoleMember(sqlite3_context* ctx, int argc, sqlite3_value** argv);
    static void fnObjectId(sqlite3_context* ctx, int argc, sqlite3_value** argv);
    static void fnObjectName(sqlite3_context* ctx, int argc, sqlite3_value** argv);

    Site site_;
    LoginInfo login_;
    sqlite3* master_;
    sqlite3* db_ = nullptr;
    DatabaseInfo database_;
    std::unique_ptr<Catalog> catalog_;
    std::shared_ptr<SessionRegistry> registry_;
    int spid_;
    QSet<QString> lockedTables_; // tables written in the open transaction, as the registry has them
    bool killed_ = false;        // another session killed this one: every call fails

    int tranCount_ = 0;
    qint64 rowCount_ = 0;
    QVariant identity_;
    std::chrono::steady_clock::time_point deadline_{};
    bool timed_ = false;
    std::atomic<bool> cancelled_{false};
    BatchResult partial_;

    qint64 schemaVersion_ = -1;
    sqlite3_stmt* schemaVersionStmt_ = nullptr;
    QHash<QString, sqlite3_stmt*> statements_;
    QHash<sqlite3_stmt*, std::shared_ptr<std::vector<ColumnMeta>>> meta_;
    QHash<QString, std::shared_ptr<Plans>> plans_;
};

} // namespace ado::embedded
