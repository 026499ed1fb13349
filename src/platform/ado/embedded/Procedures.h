#pragma once
#include "EmbeddedSession.h"
#include "Procedural.h"
#include <QHash>
#include <memory>
#include <optional>

namespace ado::embedded {

// A stored procedure as its definition reads: parameters, and the body checked and split.
struct ProcedureDef {
    struct Param {
        QString name; // with the @
        SqlType type;
        bool output = false;
        bool hasDefault = false;
        QVariant defaultValue;
    };
    QString name;
    QString definition; // the CREATE PROCEDURE text as written, for sp_helptext
    std::vector<Token> tokens;
    std::vector<Param> params;
    FlowNode body;
    Variables variables; // the parameters first (slot i is params[i]), then the body's DECLAREs
};

// What one session runs beyond single statements: batches with variables and
// control flow, and the stored procedures each database keeps in its catalog
// (__acc_objects with type 'P', the text in __acc_modules).
class Procedures {
public:
    explicit Procedures(EmbeddedSession& session) : s_(session) {}

    // A batch that needsFlow(): a procedure's definition, or statements checked whole, then run.
    void runBatch(const QString& text, const std::vector<Token>& tokens, EmbeddedSession::Batch& batch);

    // The variables of the batch or procedure running; nullptr outside one.
    const VariableScope* scope() const { return frame_; }
    const QVariant& variable(int slot) const { return frame_->value(slot); }
    // SELECT @v = ...: steps through every row (the last one's values stay); returns the count.
    qint64 assignRows(sqlite3_stmt* st, const SqlPlan& plan);

    // EXEC from a batch: a user procedure, or a catalog procedure. OUTPUT arguments
    // are written back to the variables they name, the return status to returnVariable.
    void execute(const QString& name, std::vector<ProcArg> args, int returnVariable, EmbeddedSession::Batch& batch);
    // adCmdStoredProc: output, input-output and return-value parameters are written back.
    void execute(const QString& name, std::vector<Parameter>& params, EmbeddedSession::Batch& batch);
    void drop(Translator& tr);           // DROP PROC[EDURE] name [, name ...]
    int depth() const { return depth_; } // 0 in a batch, 1 in the procedure it calls, ...
    // The procedure of that name in the current database, compiled; nullptr when there is none.
    std::shared_ptr<const ProcedureDef> find(const QString& name);

private:
    enum class Flow { Next, Break, Continue, Return };

    Flow run(const FlowNode& n, EmbeddedSession::Batch& batch);
    Flow runStatement(const FlowNode& n, EmbeddedSession::Batch& batch);
    std::vector<QVariant> evaluate(const SqlPlan& plan, const FlowNode& n, EmbeddedSession::Batch& batch);
    void assignFrom(const SqlPlan& plan, const FlowNode& n, EmbeddedSession::Batch& batch);
    void declare(const FlowNode& n, EmbeddedSession::Batch& batch);
    void raiseError(const FlowNode& n, EmbeddedSession::Batch& batch);
    Translator reader(const FlowNode& n, int& params) const; // reads n with the variables in scope
    SqlPlan condition(const FlowNode& n, int& params) const; // IF / WHILE
    void checkInterrupted() const;
    static void note(EmbeddedSession::Batch& batch, Error message); // an informational message, in its place
    QVariant converted(const QVariant& v, const SqlType& type);
    QVariant readValue(sqlite3_stmt* st, int column, const SqlType* type) const;

    // Stored procedures (StoredProcedures.cpp).
    void define(const QString& text, const std::vector<Token>& tokens);
    std::optional<qint64> procedureId(const QString& name);
    bool hasModules(); // __acc_modules is made by the database's first CREATE PROCEDURE
    std::shared_ptr<const ProcedureDef> compile(const QString& definition);
    void checkStatements(const FlowNode& n, Variables& vars);
    int call(const QString& name, std::vector<ProcArg>& args, EmbeddedSession::Batch& batch);
    int invoke(const ProcedureDef& def, std::vector<ProcArg>& args, EmbeddedSession::Batch& batch);

    EmbeddedSession& s_;
    Variables* frame_ = nullptr;
    int returnStatus_ = 0;
    int depth_ = 0;                                                // procedures called inside one another
    QHash<QString, std::shared_ptr<const ProcedureDef>> compiled_; // by definition text
};

} // namespace ado::embedded
