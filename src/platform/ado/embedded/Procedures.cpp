// Batches with variables and control flow: checked whole, then run statement by statement.
#include "Procedures.h"
#include "Functions.h"
#include "ServerErrors.h"
#include "Sqlite.h"
#include "platform/ado/Error.h"
#include "platform/core/ScopedValue.h"
#include "platform/core/Variant.h"
#include <QDateTime>

namespace ado::embedded {

// Runs batches that need the procedural path. runBatch sends procedure definitions to define; any
// other batch is parsed into a FlowNode tree, its variables declared and its statements checked,
// and only then walked by run with frame_ pointing at that batch's Variables. run handles blocks,
// IF and WHILE and passes Break, Continue and Return upward. runStatement hands plain statements
// to the session and handles DECLARE, SET, RETURN, PRINT and RAISERROR itself. Each expression
// goes through a Translator that reads the node's tokens with frame_ as its variable scope;
// evaluate runs the resulting SQL in SQLite, and readValue returns each value in the variable's
// type.
Translator Procedures::reader(const FlowNode& n, int& params) const {
    Translator tr(n.tokens, *s_.catalog_, s_.database_.name, params);
    tr.setVariables(frame_);
    return tr;
}

// Reads n's tokens as exactly one condition. Any token left over before End is a syntax error, so
// IF @a = 1 @b fails before the branch is taken.
SqlPlan Procedures::condition(const FlowNode& n, int& params) const {
    Translator tr = reader(n, params);
    SqlPlan plan = tr.condition();
    if (!tr.peek().is(Token::End))
        tr.syntaxError();
    return plan;
}

// Tags the message with how many statement outcomes exist so far. A PRINT that follows two
// statements therefore carries 2, which places it between their results.
void Procedures::note(EmbeddedSession::Batch& batch, Error message) {
    batch.result.messages.push_back(InfoMessage{std::move(message), batch.result.statements.size()});
}

// A cancel and a passed deadline raise the same Timeout exception. The deadline counts only when
// s_.timed_ is set.
void Procedures::checkInterrupted() const {
    if (s_.cancelled_ || (s_.timed_ && std::chrono::steady_clock::now() > s_.deadline_))
        throw Exception(errc::Timeout, "Query timeout expired");
}

void Procedures::runBatch(const QString& text, const std::vector<Token>& tokens, EmbeddedSession::Batch& batch) {
    // Leading ; tokens are skipped only for the definition test, so ;CREATE PROCEDURE still counts
    // as a definition. The flow parse below still starts at token 0.
    std::size_t first = 0;
    while (first < tokens.size() && tokens[first].isSymbol(";"))
        ++first;
    if (isProcedureDefinition(tokens, first)) {
        define(text, tokens);
        return;
    }
    // to is size - 1, so the last token of the batch stays outside the range parseFlow splits.
    const FlowNode body = parseFlow(tokens, 0, static_cast<int>(tokens.size()) - 1);
    Variables vars;
    // Declaring every variable and checking every statement before anything runs means an error
    // such as 134 or 137 stops the batch before any statement has an effect. inProcedure is false
    // here, so RETURN with a value is refused.
    declareVariables(body, vars, false);
    checkStatements(body, vars);
    // frame_ points at this batch's variables while run walks the tree; reader, evaluate and the
    // assignments all go through frame_.
    const core::ScopedValue<Variables*> frame(frame_, &vars);
    run(body, batch);
}

Procedures::Flow Procedures::run(const FlowNode& n, EmbeddedSession::Batch& batch) {
    switch (n.kind) {
    // Stops at the first child whose flow is not Next and hands that flow up, so a BREAK inside an
    // IF inside a WHILE reaches the loop.
    case FlowNode::Block:
        for (const FlowNode& c : n.children)
            if (const Flow f = run(c, batch); f != Flow::Next)
                return f;
        return Flow::Next;
    case FlowNode::If: {
        // params starts at the number of ? markers before this node, so the condition binds the
        // right batch parameters.
        int params = n.firstParam;
        // Only a value of exactly 1 counts as true. Any other value takes the else branch, or no
        // branch when there is no ELSE.
        const bool holds = evaluate(condition(n, params), n, batch).front().toInt() == 1;
        if (holds)
            return run(n.children[0], batch);
        // children[1] exists only when the IF has an ELSE.
        return n.children.size() > 1 ? run(n.children[1], batch) : Flow::Next;
    }
    case FlowNode::While: {
        int params = n.firstParam;
        // The condition is translated once, then evaluated again on each pass with fresh binds, so
        // changes the body makes to variables reach the test.
        const SqlPlan test = condition(n, params);
        for (;;) {
            // Checked before every pass, so an endless WHILE 1 = 1 ends with a Timeout once the
            // session is cancelled or its deadline passes.
            checkInterrupted();
            if (evaluate(test, n, batch).front().toInt() != 1)
                return Flow::Next;
            // Continue needs no case of its own: it ends the body's block early, and the loop
            // tests its condition again. Break ends only this loop and becomes Next; Return keeps
            // going up.
            const Flow f = run(n.children[0], batch);
            if (f == Flow::Break)
                return Flow::Next;
            if (f == Flow::Return)
                return f;
        }
    }
    // BREAK and CONTINUE only send a signal, and the enclosing WHILE acts on it.
    case FlowNode::Break: return Flow::Break;
    case FlowNode::Continue: return Flow::Continue;
    default: return runStatement(n, batch);
    }
}

Procedures::Flow Procedures::runStatement(const FlowNode& n, EmbeddedSession::Batch& batch) {
    int params = n.firstParam;
    switch (n.kind) {
    case FlowNode::Plain: s_.runStatements(n.tokens, batch, n.firstParam); return Flow::Next;
    case FlowNode::Declare: declare(n, batch); return Flow::Next;
    case FlowNode::SetVariable: {
        Translator tr = reader(n, params);
        tr.expectWord("SET");
        // The token after SET names the variable, which is looked up in frame_.
        const int slot = frame_->find(tr.next().text);
        tr.expectSymbol("=");
        // assignment(slot) builds a plan whose assignTo holds the slot, so evaluate reads the
        // result in the variable's declared type.
        const SqlPlan plan = tr.assignment(slot);
        if (!tr.peek().is(Token::End))
            tr.syntaxError();
        assignFrom(plan, n, batch);
        // A SET counts as one row for the session's row count.
        s_.rowCount_ = 1;
        return Flow::Next;
    }
    case FlowNode::Return: {
        Translator tr = reader(n, params);
        tr.expectWord("RETURN");
        // Reset first, so a bare RETURN reports a status of 0.
        returnStatus_ = 0;
        if (!tr.peek().is(Token::End)) {
            const SqlPlan plan = tr.expressionList();
            if (!tr.peek().is(Token::End))
                tr.syntaxError();
            SqlType status;
            status.name = "int";
            // The value is converted to int through SQLite. A NULL skips the conversion, leaves
            // the status at 0 and adds an informational message instead.
            const QVariant v = converted(evaluate(plan, n, batch).front(), status);
            if (var::hasValue(v))
                returnStatus_ = v.toInt();
            else
                note(batch,
                     Error{0,
                           "The procedure attempted to return a status of NULL, which is not allowed. A status of 0 "
                           "will be returned instead.",
                           {}});
        }
        // Return is passed up through every enclosing block and loop, which ends the batch or
        // procedure body.
        return Flow::Return;
    }
    case FlowNode::Print: {
        Translator tr = reader(n, params);
        tr.expectWord("PRINT");
        const SqlPlan plan = tr.expressionList();
        // PRINT takes exactly one expression, so PRINT 1, 2 is a syntax error.
        if (plan.columnKinds.size() != 1 || !tr.peek().is(Token::End))
            tr.syntaxError();
        const QVariant v = evaluate(plan, n, batch).front();
        // A NULL prints as an empty message.
        note(batch, Error{0, var::hasValue(v) ? v.toString() : QString(), {}});
        s_.rowCount_ = 0;
        return Flow::Next;
    }
    case FlowNode::RaiseError: raiseError(n, batch); return Flow::Next;
    default: return Flow::Next;
    }
}

void Procedures::declare(const FlowNode& n, EmbeddedSession::Batch& batch) {
    // Every slot already exists from declareVariables, so this only runs the initializers, left to
    // right. In DECLARE @a int = 1, @b int = @a + 1, the value of @b sees @a already set to 1.
    int params = n.firstParam;
    Translator tr = reader(n, params);
    tr.expectWord("DECLARE");
    do {
        const int slot = frame_->find(tr.next().text);
        tr.acceptWord("AS");
        // The type is read only to move past it; the slot's type is fixed in Variables.
        tr.dataType();
        // Without a value, DECLARE leaves the variable as it is: inside a loop it keeps the last pass's value.
        if (tr.acceptSymbol("="))
            assignFrom(tr.assignment(slot), n, batch);
    } while (tr.acceptSymbol(","));
}

// RAISERROR (message, severity, state [, argument ...]) [WITH LOG | NOWAIT | SETERROR]
void Procedures::raiseError(const FlowNode& n, EmbeddedSession::Batch& batch) {
    int params = n.firstParam;
    Translator tr = reader(n, params);
    tr.expectWord("RAISERROR");
    tr.expectSymbol("(");
    // Message, severity and state come first; any further expressions fill the message's
    // placeholders.
    const SqlPlan plan = tr.expressionList();
    tr.expectSymbol(")");
    bool withLog = false;
    if (tr.acceptWord("WITH")) {
        do {
            const QString option = tr.identifier().toUpper();
            if (option == "LOG")
                withLog = true;
            else if (option != "NOWAIT" && option != "SETERROR")
                tr.syntaxError();
        } while (tr.acceptSymbol(","));
    }
    if (!tr.peek().is(Token::End) || plan.columnKinds.size() < 3)
        tr.syntaxError();
    std::vector<QVariant> values = evaluate(plan, n, batch);
    const int severity = values[1].toInt();
    const int state = values[2].toInt();
    // Severities above 18 need both WITH LOG and a sysadmin login. Severity 20 WITH LOG from a
    // non-sysadmin login raises 2754.
    if (severity > 18 && (!withLog || !s_.login_.sysadmin))
        throw sqlerr::severityNeedsSysadmin();
    // A numeric first argument is taken as a message number and always raises 18054, carrying that
    // number, the severity and the state.
    if (plan.columnKinds[0] == Kind::Number)
        throw sqlerr::userMessageNotFound(values[0].toLongLong(), severity, state);
    // Values after the third fill the placeholders: RAISERROR('%d rows', 10, 1, 5) gives "5 rows".
    const QString text = formatMessage(values[0].toString(), {values.begin() + 3, values.end()});
    s_.rowCount_ = 0;
    // Severity 11 and above becomes an error outcome of its own, with -1 in both count fields, and
    // sets lastError_ to 50000. Lower severities are only an informational message and leave
    // lastError_ as it is.
    if (severity >= 11) {
        // An error for the client, but the batch goes on, as after RAISERROR in SQL Server.
        batch.result.statements.push_back(StatementOutcome{-1, -1, sqlerr::raisedError(text).error()});
        s_.lastError_ = 50000;
        return;
    }
    note(batch, Error{50000, text, {}});
}

// ---- values

std::vector<QVariant> Procedures::evaluate(const SqlPlan& plan, const FlowNode& n, EmbeddedSession::Batch& batch) {
    // batch.tokens points at this node's tokens for as long as the plan is bound and stepped.
    const core::ScopedValue<const std::vector<Token>*> readingTokens(batch.tokens, &n.tokens);
    sqlite3_stmt* st = s_.prepared(plan.sql);
    const ResetOnExit reset(st);
    // SQLite numbers its bind parameters from 1, hence i + 1.
    for (std::size_t i = 0; i < plan.binds.size(); ++i)
        bindValue(st, static_cast<int>(i + 1), s_.bindValue(plan.binds[i], batch));
    const int rc = sqlite3_step(st);
    // SQLITE_DONE is accepted: a query that yields no row gives NULL for every column.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        s_.raiseFailure(rc, plan.sql);
    std::vector<QVariant> values;
    const int columns = sqlite3_column_count(st);
    for (int i = 0; i < columns; ++i) {
        // Columns within assignTo are read in their variable's type; any column past it is read
        // untyped, as SQLite stored it.
        const SqlType* type = i < static_cast<int>(plan.assignTo.size())
                                  ? &frame_->type(plan.assignTo[static_cast<std::size_t>(i)])
                                  : nullptr;
        values.push_back(rc == SQLITE_ROW ? readValue(st, i, type) : var::null());
    }
    return values;
}

void Procedures::assignFrom(const SqlPlan& plan, const FlowNode& n, EmbeddedSession::Batch& batch) {
    const std::vector<QVariant> values = evaluate(plan, n, batch);
    // Each slot in assignTo takes the column at the same index.
    for (std::size_t i = 0; i < plan.assignTo.size(); ++i)
        frame_->set(plan.assignTo[i], values[i]);
}

// Every row overwrites the same variables. Over 3 rows, @v ends with the third row's value and 3
// is returned; with no rows the variables are left as they were and 0 is returned.
qint64 Procedures::assignRows(sqlite3_stmt* st, const SqlPlan& plan) {
    qint64 rows = 0;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            return rows;
        if (rc != SQLITE_ROW)
            s_.raiseFailure(rc, plan.sql);
        ++rows;
        for (std::size_t i = 0; i < plan.assignTo.size(); ++i)
            frame_->set(plan.assignTo[i], readValue(st, static_cast<int>(i), &frame_->type(plan.assignTo[i])));
    }
}

QVariant Procedures::converted(const QVariant& v, const SqlType& type) {
    // NULL is returned directly, with no query run.
    if (!var::hasValue(v))
        return var::null();
    // v is bound as ?1 inside the conversion expression for type, and the one-row SELECT does the
    // conversion in SQLite.
    const Expr e = Translator::convertedTo(Expr{"?1", kindOfValue(v)}, type, false);
    sqlite3_stmt* st = s_.prepared("SELECT " + e.sql);
    const ResetOnExit reset(st);
    bindValue(st, 1, v);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW)
        s_.raiseFailure(rc, "SELECT " + e.sql);
    return readValue(st, 0, &type);
}

// A value as the variable's type holds it; without a type, as SQLite returned it.
QVariant Procedures::readValue(sqlite3_stmt* st, int column, const SqlType* type) const {
    const int stored = sqlite3_column_type(st, column);
    // A stored NULL comes back as var::null() whatever the type.
    if (stored == SQLITE_NULL)
        return var::null();
    auto text = [&] {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
        return QString::fromUtf8(p, sqlite3_column_bytes(st, column));
    };
    if (!type) {
        switch (stored) {
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_column_int64(st, column);
            // Untyped integers become int when they fit and qlonglong otherwise: 5 gives int,
            // 3000000000 gives qlonglong.
            return v >= INT_MIN && v <= INT_MAX ? QVariant(static_cast<int>(v)) : QVariant(qlonglong(v));
        }
        case SQLITE_FLOAT: return sqlite3_column_double(st, column);
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
            return QByteArray(p, sqlite3_column_bytes(st, column));
        }
        default: return text();
        }
    }
    // Date and time values are parsed from their text form; text that parseDateTime cannot read
    // gives NULL.
    if (type->isDateTime()) {
        const auto dt = parseDateTime(text());
        return dt ? QVariant(*dt) : var::null();
    }
    if (type->isCharacter() || type->name == "uniqueidentifier")
        return text();
    if (type->isBinary()) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, column));
        return QByteArray(p, sqlite3_column_bytes(st, column));
    }
    // Any nonzero stored value is true.
    if (type->name == "bit")
        return sqlite3_column_int64(st, column) != 0;
    // bigint and exact numerics of scale 0, such as decimal(10,0), come back as qlonglong. Other
    // integer types come back as int, and every remaining type as double.
    if (type->name == "bigint" || (type->isExactNumeric() && type->scale == 0))
        return static_cast<qlonglong>(sqlite3_column_int64(st, column));
    if (type->isInteger())
        return static_cast<int>(sqlite3_column_int64(st, column));
    return sqlite3_column_double(st, column);
}

} // namespace ado::embedded
