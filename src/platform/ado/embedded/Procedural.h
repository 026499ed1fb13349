#pragma once
// The procedural part of T-SQL that batches and procedure bodies share: variables,
// and statements split into a tree of blocks, IF and WHILE before anything runs.
#include "Lexer.h"
#include "SqlType.h"
#include "Translator.h"
#include <QVariant>
#include <vector>

namespace ado::embedded {

// The variables of one batch or one procedure call. All are declared before the
// first statement runs, as SQL Server compiles a batch whole: a DECLARE in a
// branch that is not taken still declares its variable (as NULL).
class Variables final : public VariableScope {
public:
    int find(const QString& name) const override;
    const SqlType& type(int slot) const override { return slots_[static_cast<std::size_t>(slot)].type; }
    int declare(const QString& name, const SqlType& type); // raises 134 when the name is taken
    const QVariant& value(int slot) const { return slots_[static_cast<std::size_t>(slot)].value; }
    void set(int slot, QVariant v) { slots_[static_cast<std::size_t>(slot)].value = std::move(v); }
    int size() const { return static_cast<int>(slots_.size()); }

private:
    struct Slot {
        QString name;
        SqlType type;
        QVariant value;
    };
    std::vector<Slot> slots_;
};

// One statement of a batch or procedure body.
struct FlowNode {
    enum Kind { Plain, Block, If, While, Declare, SetVariable, Return, Break, Continue, Print, RaiseError };
    Kind kind = Block;
    // Plain and the procedural statements: the statement itself; If and While: the
    // condition alone. Always closed by an End token, so a Translator reads it as a batch.
    std::vector<Token> tokens;
    int firstParam = 0;             // how many ? markers come before it in the batch
    std::vector<FlowNode> children; // Block: its statements; If: then [, else]; While: the body
};

// Splits tokens [from, to) into a Block. Raises 102/156 where a block, IF or WHILE is cut short.
FlowNode parseFlow(const std::vector<Token>& tokens, int from, int to);

// True when a batch has statements only the procedural runner knows (DECLARE, IF,
// WHILE, BEGIN ... END, PRINT, RAISERROR, RETURN ...); others keep the plain path.
bool needsFlow(const std::vector<Token>& tokens);

// CREATE PROC[EDURE] or ALTER PROC[EDURE] at token i.
bool isProcedureDefinition(const std::vector<Token>& tokens, std::size_t i);

// What checking a body before it runs found: the variables it declares, with
// 134 for a name declared twice, 137 for one used before its DECLARE, 135/136
// for BREAK/CONTINUE outside WHILE and 178 for RETURN n outside a procedure.
void declareVariables(const FlowNode& body, Variables& into, bool inProcedure);

// RAISERROR's message with its %d, %s ... replaced by args, as printf would.
QString formatMessage(const QString& format, const std::vector<QVariant>& args);

} // namespace ado::embedded
