#pragma once
#include "Catalog.h"
#include "DateText.h"
#include "SessionRegistry.h"
#include "Site.h"
#include "Translator.h"
#include "platform/ado/Session.h"
#include <QHash>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <utility>

namespace ado::embedded {

struct ProcArg {
    QString name; // with the @, or empty for a positional argument
    QVariant value;
    bool output = false; // OUTPUT: the procedure's value comes back in value
    int variable = -1;   // the caller's variable an OUTPUT argument is written back to
};

// The result sets a procedure sends, in order; none for a procedure that only acts.
struct ProcResults {
    std::vector<ResultTable> sets;
    ProcResults() = default;
    ProcResults(std::nullopt_t) {}
    ProcResults(ResultTable one) { sets.push_back(std::move(one)); }
    ProcResults(std::vector<ResultTable> many) : sets(std::move(many)) {}
};

// A procedure's parameter as declared: its name with the @ and its T-SQL type.
struct ProcParam {
    const char* name;
    const char* type;
};

// The arguments of one call, read by parameter name; a parameter not given reads as Empty.
class ProcArgs {
public:
    explicit ProcArgs(const char* procedure) : procedure_(procedure) {}
    void set(const char* name, const QVariant& value) { values_[QString::fromLatin1(name).toLower()] = value; }
    QVariant value(const char* name) const;
    QString text(const char* name) const; // empty when not given or NULL
    bool given(const char* name) const;   // a NULL given is given
    void require(const char* name) const; // 201 when not given, NULL or empty

private:
    const char* procedure_;
    std::map<QString, QVariant> values_;
};

class Procedures;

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
    // Another session killed this one: every call fails as on a broken connection.
    bool killed() const { return killed_; }

private:
    friend class Procedures;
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
    bool hasTemporaryTables();  // a #table of this session exists now
    bool dropTemporaryTables(); // false when one could not go: the connection must not be pooled
    void dropProcedureTemporaryTables(int level) noexcept; // those made at that nesting level or deeper
    int copyTemporaryTables(sqlite3* to); // the whole temp schema, into a connection that has none; an SQLite code
    void releaseConnection(const QString& path, sqlite3* db, bool reusable);
    void checkSchema();
    void schemaChanged();
    int recompiles(const Plans& plans) const; // SQLite's count of recompiles after schema changes
    sqlite3_stmt* prepared(const QString& sql);

    // Runs tokens as statements of the batch; firstParam: the ? markers before them.
    void runStatements(const std::vector<Token>& tokens, Batch& batch, int firstParam);
    void runBatch(const QString& text, std::vector<Parameter>& params, CommandTypeEnum type, Batch& batch);
    void checkBatchSyntax(const std::vector<Token>& tokens, const std::vector<Kind>& paramKinds);
    template <typename Run> void runStatement(Batch& batch, Run&& run);
    void runPlan(const SqlPlan& plan, Batch& batch);
    QVariant bindValue(const Bind& b, Batch& batch) const;
    void readRows(sqlite3_stmt* st, const SqlPlan& plan, ResultTable& out);
    const std::vector<ColumnMeta>& columnMeta(sqlite3_stmt* st);
    [[noreturn]] void raiseFailure(int rc, const QString& statement);

    // A statement the session runs itself: its first word (and second, when given) and its handler.
    struct NativeStatement {
        const char* first;
        const char* second;
        bool keepsRowCount; // @@ROWCOUNT stays as the previous statement left it
        void (*run)(EmbeddedSession&, Translator&, Batch&);
    };
    static const std::vector<NativeStatement>& nativeStatements();
    bool runNative(Translator& tr, Batch& batch);
    void truncateTable(Translator& tr);
    void useStatement(Translator& tr);
    void transactionStatement(Translator& tr, const char* verb);
    void createTable(Translator& tr);
    void createIndex(Translator& tr, bool unique);
    void alterTable(Translator& tr);
    void dropStatement(Translator& tr);
    void createDatabase(Translator& tr);
    void createLogin(Translator& tr);
    void setOption(Translator& tr);
    void execStatement(Translator& tr, Batch& batch, bool sawExec);
    int variableSlot(const QString& name) const; // 137 when the batch declared no such variable
    void skipToStatementEnd(Translator& tr);
    ColumnDef columnDefinition(Translator& tr, TableDef& table, std::vector<IndexDef>& inlineKeys);
    IndexDef keyConstraint(Translator& tr, const TableDef& table, const QString& name);
    void rebuildTable(const TableDef& oldDef, const TableDef& newDef, const QStringList& sourceExprs);
    void createIndexes(const TableDef& t);

    // A system procedure: its parameters in declared order and its handler, which
    // returns the result set it sends (none for a procedure that only acts).
    struct SystemProcedure {
        const char* name;
        std::vector<ProcParam> params;
        ProcResults (EmbeddedSession::*run)(const ProcArgs&);
    };
    static const std::vector<SystemProcedure>& systemProcedures();
    void runProcedure(const QString& name, std::vector<ProcArg> args, Batch& batch);
    ProcResults spTables(const ProcArgs& a);
    ProcResults spStoredProcedures(const ProcArgs& a); // in StoredProcedures.cpp
    ProcResults spHelpText(const ProcArgs& a);
    ProcResults spColumns(const ProcArgs& a);
    ProcResults spPkeys(const ProcArgs& a);
    ProcResults spIndexes(const ProcArgs& a);
    ProcResults spHelpSrvRoleMember(const ProcArgs& a);
    ProcResults spHelpUser(const ProcArgs& a);
    ProcResults spHelpRoleMember(const ProcArgs& a);
    ProcResults spAddLogin(const ProcArgs& a);
    ProcResults spDropLogin(const ProcArgs& a);
    ProcResults spPassword(const ProcArgs& a);
    ProcResults spAddSrvRoleMember(const ProcArgs& a);
    ProcResults spDropSrvRoleMember(const ProcArgs& a);
    ProcResults spGrantDbAccess(const ProcArgs& a);
    ProcResults spRevokeDbAccess(const ProcArgs& a);
    ProcResults spHelp(const ProcArgs& a);
    ProcResults spAddUser(const ProcArgs& a);
    ProcResults spDropUser(const ProcArgs& a);
    ProcResults spAddRoleMember(const ProcArgs& a);
    ProcResults spDropRoleMember(const ProcArgs& a);
    ProcResults spChangeDbOwner(const ProcArgs& a);
    void requireDatabaseAdmin() const;
    std::pair<QString, QString> roleChange(const ProcArgs& a) const;
    bool isSecurityAdmin() const;
    void requireSecurityAdmin() const;
    void checkServerRoleChange(const QString& role, const QString& login) const;

    // Sessions across processes (SessionProcedures.cpp).
    // Held through every call from the client: a killed session fails it (the
    // connection is broken), and a lock wait noted in the registry ends with it.
    class Call {
    public:
        explicit Call(EmbeddedSession& s);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        EmbeddedSession& s_;
        std::unique_lock<std::recursive_mutex> lock_;
    };
    void noteWaiting(); // the busy handler's first wait: sysprocesses shows who blocks it
    void failIfKilled();
    void endKilled(); // rolls back and leaves the registry, once
    void onKilledElsewhere();
    void noteWrite(const QString& table, const QString& mode);
    void releaseLocks();
    void refreshSysprocesses();
    void killStatement(Translator& tr);
    void alterDatabase(Translator& tr);
    void setSingleUser(const QString& database, bool on, bool rollbackOthers);
    void dropUnusedDatabase(const QString& database); // 3702 while another session uses it
    ProcResults spWho(const ProcArgs& a);
    ProcResults spLock(const ProcArgs& a);
    ProcResults spDbOption(const ProcArgs& a);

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
    std::unique_ptr<Procedures> procedures_;
    std::shared_ptr<SessionRegistry> registry_;
    int spid_;
    QSet<QString> lockedTables_;      // tables written in the open transaction, as the registry has them
    std::atomic<bool> killed_{false}; // set by a call or by the registry's thread
    std::recursive_mutex use_;        // held by a call, and by the registry's thread ending a killed session
    bool waitingNoted_ = false;
    bool holdsTemporaryTables_ = false;        // a #table was made on db_ (it may be gone since)
    QHash<QString, int> temporaryTableLevels_; // #table (lower case) -> nesting level of the procedure that made it
    bool masterReusable_ = true;               // false when master_ kept a #table it could not drop

    int tranCount_ = 0;
    DateOrder dateOrder_ = DateOrder::MDY; // SET DATEFORMAT, read by the date functions
    qint64 rowCount_ = 0;
    QVariant identity_;
    std::chrono::steady_clock::time_point deadline_{};
    bool timed_ = false;
    std::atomic<bool> cancelled_{false};
    int lastError_ = 0; // @@ERROR: the number of the last statement's error, 0 after a success

    qint64 schemaVersion_ = -1;
    sqlite3_stmt* schemaVersionStmt_ = nullptr;
    QHash<QString, sqlite3_stmt*> statements_;
    QHash<sqlite3_stmt*, std::shared_ptr<std::vector<ColumnMeta>>> meta_;
    QHash<QString, std::shared_ptr<Plans>> plans_;
};

} // namespace ado::embedded
