// Stored procedures: kept in each database's catalog, compiled once per text, called with arguments.
#include "Functions.h"
#include "Procedures.h"
#include "ResultColumns.h"
#include "ServerErrors.h"
#include "Sqlite.h"
#include "platform/ado/Error.h"
#include "platform/core/ScopedValue.h"
#include "platform/core/Variant.h"
#include <algorithm>

namespace ado::embedded {

namespace {

// invoke compares depth_ with this value before counting its own call, so the error comes when 32
// procedure bodies are already running one inside another.
constexpr int kMaxNesting = 32; // SQL Server's limit of procedures called inside one another

// "dbo.[P];1" -> "P": the name a call or a catalog row uses.
QString bareName(QString name) {
    // Example: "dbo.[P];1" loses ";1" to give "dbo.[P]", keeps the last dotted part "[P]" and
    // drops the brackets, giving "P"; a plain "P" passes through unchanged.
    name = name.trimmed();
    // A semicolon is cut only when it is not the first character and the name does not end in a
    // bracket, so "[a;b]" keeps its semicolon and comes out as "a;b".
    if (const int semi = static_cast<int>(name.lastIndexOf(';')); semi > 0 && !name.endsWith(']'))
        name = name.left(semi);
    name = name.section('.', -1);
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    return name;
}

// A default is a constant: a number, a string or NULL.
QVariant constant(Translator& tr) {
    // A leading minus is allowed only before a number; before a string, NULL or a word it makes
    // the default a syntax error.
    const bool negative = tr.acceptSymbol("-");
    const Token& t = tr.peek();
    QVariant v;
    if (t.is(Token::Number)) {
        // A number with a point or an exponent becomes a double, any other a 64-bit integer: "-2"
        // gives -2 as qlonglong and "1e3" gives 1000.0.
        const bool real = t.text.contains('.') || t.text.contains('e', Qt::CaseInsensitive);
        v = real ? QVariant((negative ? -1 : 1) * t.text.toDouble())
                 : QVariant((negative ? -1 : 1) * t.text.toLongLong());
    } else if (!negative && t.is(Token::String)) {
        v = t.text;
    } else if (!negative && t.isWord("NULL")) {
        v = var::null();
    } else if (!negative && t.is(Token::Identifier) && !Translator::isReserved(t)) {
        v = t.text; // an unquoted word stands for a string, as in EXEC
    } else {
        tr.syntaxError();
    }
    tr.next();
    return v;
}

// CREATE|ALTER PROC[EDURE] name [(] @p type [VARYING] [= default] [OUT[PUT]] [READONLY], ... [)]
// [WITH option, ...] [FOR REPLICATION] AS body
int readHeader(Translator& tr, ProcedureDef& def, ObjectName& name) {
    // Skips the first two tokens, the CREATE or ALTER word and PROC or PROCEDURE, so the name
    // comes next.
    tr.next();
    tr.next();
    name = tr.objectName();
    def.name = name.name;
    // After a semicolon only a number may follow; it is consumed and not recorded, so "P;1" and
    // "P" define the same name.
    if (tr.acceptSymbol(";")) {
        if (!tr.peek().is(Token::Number))
            tr.syntaxError();
        tr.next(); // a numbered procedure: only ;1 is kept, as written
    }
    // Parentheses round the parameter list are optional, but when the list opens with one it must
    // close with one after the last parameter.
    const bool parenthesized = tr.acceptSymbol("(");
    // Parameters are read while the next token is a variable; a missing comma ends the list, so
    // whatever follows must be the closing parenthesis, WITH, FOR or AS.
    while (tr.peek().is(Token::Variable)) {
        ProcedureDef::Param p;
        p.name = tr.next().text;
        tr.acceptWord("AS");
        p.type = tr.dataType();
        tr.acceptWord("VARYING");
        if (tr.acceptSymbol("=")) {
            p.hasDefault = true;
            // A default must be a constant read by constant(); an expression or a variable here is
            // a syntax error.
            p.defaultValue = constant(tr);
        }
        p.output = tr.acceptWord("OUTPUT") || tr.acceptWord("OUT");
        if (tr.acceptWord("READONLY"))
            notImplemented("table-valued parameters");
        def.params.push_back(p);
        if (!tr.acceptSymbol(","))
            break;
    }
    if (parenthesized)
        tr.expectSymbol(")");
    if (tr.acceptWord("WITH")) {
        do {
            if (tr.acceptWord("EXECUTE") || tr.acceptWord("EXEC")) {
                tr.expectWord("AS");
                tr.next(); // CALLER, SELF, OWNER or a user's name: every call runs as its session here
            } else {
                tr.identifier(); // RECOMPILE, ENCRYPTION: nothing to do
            }
        } while (tr.acceptSymbol(","));
    }
    if (tr.acceptWord("FOR"))
        tr.expectWord("REPLICATION");
    tr.expectWord("AS");
    // An AS with nothing after it is refused, so every stored procedure has a body for parseFlow.
    if (tr.peek().is(Token::End))
        tr.syntaxError();
    return tr.position();
}

// Arguments matched to parameters: by name (@name = value) or by position, as SQL Server matches them.
std::vector<int> matchArguments(const QString& procedure, const std::vector<QString>& params,
                                const std::vector<ProcArg>& args) {
    // argOf[i] holds the index of the argument given for parameter i, or -1 when none was.
    // Example: parameters @a, @b, @c with arguments (1, @c = 3) give {0, -1, 1}.
    std::vector<int> argOf(params.size(), -1);
    bool named = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        std::size_t at = k;
        if (args[k].name.isEmpty()) {
            // Once a named argument has appeared, a positional one is refused; the error gives its
            // 1-based position.
            if (named)
                throw sqlerr::namedThenPositional(static_cast<int>(k) + 1);
        } else {
            named = true;
            // A named argument starts out past the end and takes the index of the parameter whose
            // name equals it ignoring case; no match raises the not-a-parameter error.
            at = params.size();
            for (std::size_t i = 0; i < params.size(); ++i)
                if (params[i].compare(args[k].name, Qt::CaseInsensitive) == 0)
                    at = i;
            if (at == params.size())
                throw sqlerr::notAParameter(args[k].name, procedure);
        }
        // Only a positional argument can be out of range here: one beyond the last parameter.
        if (at >= params.size())
            throw sqlerr::tooManyArguments(procedure);
        // A second argument for the same parameter replaces the first one's index without an
        // error.
        argOf[at] = static_cast<int>(k);
    }
    return argOf;
}

} // namespace

// ---- definitions

// The queries and conditions of a batch or body are read before anything runs, so that a
// syntax error stops the whole of it, as SQL Server compiles a batch; a table or column
// that does not exist yet is looked for only when the statement runs (names resolve late).
void Procedures::checkStatements(const FlowNode& n, Variables& vars) {
    // Children are checked first, so a syntax error in a nested block is raised before its
    // parent's condition is looked at.
    for (const FlowNode& c : n.children)
        checkStatements(c, vars);
    const Token& first = n.tokens.empty() ? Token{} : n.tokens[0];
    const bool query =
        first.isWord("SELECT") || first.isWord("INSERT") || first.isWord("UPDATE") || first.isWord("DELETE");
    const bool isCondition = n.kind == FlowNode::If || n.kind == FlowNode::While;
    // Only IF and WHILE conditions and plain statements beginning with SELECT, INSERT, UPDATE or
    // DELETE are translated here; other statements are left for run time.
    if (!isCondition && !(n.kind == FlowNode::Plain && query))
        return;
    const core::ScopedValue<Variables*> frame(frame_, &vars);
    int params = n.firstParam;
    try {
        if (isCondition) {
            condition(n, params);
            return;
        }
        Translator tr = reader(n, params);
        first.isWord("SELECT")   ? tr.select()
        : first.isWord("INSERT") ? tr.insert()
        : first.isWord("UPDATE") ? tr.update()
                                 : tr.remove();
        // After a complete statement only the end of the text or a word that starts another
        // statement may come; a stray word after a finished SELECT is a syntax error.
        if (!tr.peek().is(Token::End) && !startsStatement(tr.peek()))
            tr.syntaxError();
    } catch (const Exception& e) {
        // Errors with any of these four numbers are dropped, leaving the statement to be checked
        // again when it runs; any other error stops the compile.
        static const int deferred[] = {208, 207, 209, 4104};
        if (std::find(std::begin(deferred), std::end(deferred), e.number()) == std::end(deferred))
            throw;
    }
}

std::shared_ptr<const ProcedureDef> Procedures::compile(const QString& definition) {
    // Compiled definitions are cached by their full text, so a definition that changes in any
    // character compiles anew, while repeated calls of an unchanged one reuse one shared,
    // read-only ProcedureDef.
    if (const auto it = compiled_.constFind(definition); it != compiled_.constEnd())
        return it.value();
    auto def = std::make_shared<ProcedureDef>();
    def->definition = definition;
    def->tokens = tokenize(definition);
    int params = 0;
    Translator tr(def->tokens, *s_.catalog_, s_.database_.name, params);
    ObjectName name;
    const int bodyStart = readHeader(tr, *def, name);
    // invoke writes parameter i into slot i and reads it back from there, so the parameters are
    // declared before the body's own variables.
    for (const ProcedureDef::Param& p : def->params)
        def->variables.declare(p.name, p.type);
    def->body = parseFlow(def->tokens, bodyStart, static_cast<int>(def->tokens.size()) - 1);
    declareVariables(def->body, def->variables, true);
    checkStatements(def->body, def->variables);
    // The cache holds at most 100 definitions and is emptied as a whole when full; definitions
    // still held by callers stay alive through their shared pointers.
    if (compiled_.size() >= 100)
        compiled_.clear();
    // Insertion comes last, so a definition that fails to parse or check is never cached.
    compiled_.insert(definition, def);
    return def;
}

void Procedures::define(const QString& text, const std::vector<Token>& tokens) {
    std::size_t first = 0;
    while (tokens[first].isSymbol(";"))
        ++first;
    const bool alter = tokens[first].isWord("ALTER");
    // The catalog keeps an altered procedure's text as a CREATE, as SQL Server's does.
    const QString written = text.mid(tokens[first].pos).trimmed();
    // Example: "ALTER PROC P AS SELECT 1" is stored as "CREATE PROC P AS SELECT 1": the first
    // token's own text is cut and CREATE put in its place.
    const QString definition = alter ? "CREATE" + written.mid(tokens[first].text.size()) : written;
    // Read the header again for the name as written (database and owner parts included).
    {
        int params = 0;
        Translator tr(tokens, *s_.catalog_, s_.database_.name, params);
        // first + 2 skips the verb and the PROC word, so objectName reads the name with every part
        // as written.
        tr.setPosition(static_cast<int>(first) + 2);
        const ObjectName n = tr.objectName();
        if (!n.database.isEmpty() && n.database.compare(s_.database_.name, Qt::CaseInsensitive) != 0)
            notImplemented("references to another database ('" + n.written + "')");
        if (n.name.startsWith('#'))
            notImplemented("temporary procedures");
    }
    // Compiling before any catalog change means a definition with a syntax error changes nothing.
    const std::shared_ptr<const ProcedureDef> def = compile(definition);
    const std::optional<qint64> existing = procedureId(def->name);
    // ALTER needs an existing procedure; CREATE fails when the catalog reports any object of that
    // name, procedure or not.
    if (alter && !existing)
        throw sqlerr::invalidObjectName(def->name);
    if (!alter && s_.catalog_->objectExists(def->name))
        throw sqlerr::objectAlreadyExists(def->name);
    s_.rowCount_ = 0;
    s_.inDdl([&] {
        execSql(s_.db_, "CREATE TABLE IF NOT EXISTS __acc_modules(id INTEGER PRIMARY KEY, definition TEXT NOT NULL)");
        // An existing procedure keeps its id; only its module text is replaced.
        if (existing) {
            Statement up(s_.db_, "UPDATE __acc_modules SET definition = ? WHERE id = ?");
            up.bind(1, definition).bind(2, *existing).run();
            return;
        }
        Statement obj(s_.db_, "INSERT INTO __acc_objects(name, type, parent, created) "
                              "VALUES (?, 'P', NULL, strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime'))");
        obj.bind(1, def->name).run();
        Statement mod(s_.db_, "INSERT INTO __acc_modules(id, definition) VALUES (?, ?)");
        // The module row takes the rowid of the object row just inserted, so these two inserts
        // must stay together with no other insert in between.
        mod.bind(1, static_cast<qlonglong>(sqlite3_last_insert_rowid(s_.db_))).bind(2, definition).run();
    });
}

void Procedures::drop(Translator& tr) {
    // Every name is looked up before anything is deleted, so one unknown name in a list drops none
    // of them.
    std::vector<std::pair<qint64, QString>> found;
    do {
        const ObjectName n = tr.objectName();
        const std::optional<qint64> id = procedureId(n.name);
        if (!id)
            throw sqlerr::cannotDropProcedure(n.written);
        found.emplace_back(*id, n.name);
    } while (tr.acceptSymbol(","));
    s_.rowCount_ = 0;
    s_.inDdl([&] {
        for (const auto& [id, name] : found) {
            Statement obj(s_.db_, "DELETE FROM __acc_objects WHERE id = ?");
            obj.bind(1, id).run();
            Statement mod(s_.db_, "DELETE FROM __acc_modules WHERE id = ?");
            mod.bind(1, id).run();
        }
    });
}

bool Procedures::hasModules() {
    // __acc_modules is created only when the first procedure is defined, so find checks that it
    // exists before joining with it.
    Statement st(s_.db_, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = '__acc_modules'");
    return st.step();
}

std::optional<qint64> Procedures::procedureId(const QString& name) {
    Statement st(s_.db_, "SELECT id FROM __acc_objects WHERE name = ? AND type = 'P'");
    st.bind(1, name);
    // No row means no procedure of that name; an object of another type with the same name is not
    // matched.
    if (!st.step())
        return std::nullopt;
    return st.integer(0);
}

std::shared_ptr<const ProcedureDef> Procedures::find(const QString& name) {
    if (!hasModules())
        return nullptr;
    Statement st(s_.db_, "SELECT m.definition FROM __acc_objects o JOIN __acc_modules m ON m.id = o.id "
                         "WHERE o.name = ? AND o.type = 'P'");
    st.bind(1, name);
    if (!st.step())
        return nullptr;
    // compile returns the cached definition when this exact text was compiled before.
    return compile(st.text(0));
}

// ---- calls

void Procedures::execute(const QString& name, std::vector<ProcArg> args, int returnVariable,
                         EmbeddedSession::Batch& batch) {
    // Every output argument must be a variable; this is checked before the call, so a constant
    // passed as OUTPUT runs nothing.
    for (const ProcArg& a : args)
        if (a.output && a.variable < 0)
            throw sqlerr::outputOfConstant();
    const int status = call(name, args, batch);
    // Runs after the call, with frame_ back on the caller's variables; each output value is
    // converted to the variable's declared type.
    for (const ProcArg& a : args)
        if (a.output)
            frame_->set(a.variable, converted(a.value, frame_->type(a.variable)));
    if (returnVariable >= 0)
        frame_->set(returnVariable, converted(status, frame_->type(returnVariable)));
}

void Procedures::execute(const QString& name, std::vector<Parameter>& params, EmbeddedSession::Batch& batch) {
    std::vector<ProcArg> args;
    std::vector<std::size_t> from;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Parameter& p = params[i];
        if (p.direction == adParamReturnValue)
            continue;
        ProcArg a;
        // Names get an @ prefix when they lack one, so "id" and "@id" match the same parameter; an
        // empty name stays positional.
        a.name = p.name.isEmpty() || p.name.startsWith('@') ? p.name : '@' + p.name;
        // An output-only parameter sends a null value, not the value it holds.
        a.value = p.direction == adParamOutput ? var::null() : p.value;
        a.output = p.direction == adParamOutput || p.direction == adParamInputOutput;
        args.push_back(a);
        from.push_back(i);
    }
    const int status = call(name, args, batch);
    for (std::size_t k = 0; k < args.size(); ++k)
        if (args[k].output)
            params[from[k]].value = args[k].value;
    for (Parameter& p : params)
        if (p.direction == adParamReturnValue)
            p.value = status;
}

int Procedures::call(const QString& name, std::vector<ProcArg>& args, EmbeddedSession::Batch& batch) {
    const QString proc = bareName(name);
    // A user procedure is looked for first, so one named like a system procedure is the one that
    // runs; otherwise the session's system procedures get the name and the status is 0.
    if (const auto def = find(proc))
        return invoke(*def, args, batch);
    s_.runProcedure(proc, args, batch); // the system procedures; 2812 for a name nobody knows
    return 0;
}

int Procedures::invoke(const ProcedureDef& def, std::vector<ProcArg>& args, EmbeddedSession::Batch& batch) {
    if (depth_ >= kMaxNesting)
        throw sqlerr::procedureNestingExceeded();
    std::vector<QString> names;
    for (const ProcedureDef::Param& p : def.params)
        names.push_back(p.name);
    const std::vector<int> argOf = matchArguments(def.name, names, args);
    // Each call works on its own copy of the compiled variables, so recursive and repeated calls
    // of one definition do not share values.
    Variables frame = def.variables;
    for (std::size_t i = 0; i < def.params.size(); ++i) {
        const ProcedureDef::Param& p = def.params[i];
        const int k = argOf[i];
        // An argument marked OUTPUT for a parameter not declared OUTPUT is refused.
        if (k >= 0 && args[static_cast<std::size_t>(k)].output && !p.output)
            throw sqlerr::notAnOutputParameter(p.name);
        // An argument holding an invalid QVariant counts as not given: the parameter takes its
        // default, or the call fails naming the procedure and the parameter.
        if (k >= 0 && args[static_cast<std::size_t>(k)].value.isValid())
            frame.set(static_cast<int>(i), converted(args[static_cast<std::size_t>(k)].value, p.type));
        else if (p.hasDefault)
            frame.set(static_cast<int>(i), converted(p.defaultValue, p.type));
        else
            throw sqlerr::parameterNotSupplied(def.name, p.name);
    }
    std::vector<Parameter> noParams;
    // Restore's destructor puts back the caller's frame, return status and ? parameters, drops the
    // temporary tables made at this depth and lowers the depth, on return and on an exception
    // alike.
    struct Restore {
        Procedures& self;
        EmbeddedSession::Batch& batch;
        Variables* frame;
        int status;
        std::vector<Parameter>* params;
        ~Restore() {
            self.frame_ = frame;
            self.returnStatus_ = status;
            batch.params = params;
            self.s_.dropProcedureTemporaryTables(self.depth_);
            --self.depth_;
        }
    } restore{*this, batch, frame_, returnStatus_, batch.params};
    // depth_ is raised after restore captured the caller's state, so the destructor drops
    // temporary tables at the inner depth and then lowers it.
    ++depth_;
    frame_ = &frame;
    returnStatus_ = 0;
    batch.params = &noParams; // ? markers belong to the caller's text, not to the body
    run(def.body, batch);
    // The status is read before restore puts the caller's value back.
    const int status = returnStatus_;
    // Output values are copied from the frame only when the body finished without an exception.
    for (std::size_t i = 0; i < def.params.size(); ++i)
        if (const int k = argOf[i]; k >= 0 && args[static_cast<std::size_t>(k)].output)
            args[static_cast<std::size_t>(k)].value = frame.value(static_cast<int>(i));
    return status;
}

// ---- system procedures about procedures

// The user procedures of the current database; SQL Server's columns, its name;1 form and its -1 counts.
ProcResults EmbeddedSession::spStoredProcedures(const ProcArgs& a) {
    const QString name = a.text("@sp_name"), owner = a.text("@sp_owner"), qualifier = a.text("@sp_qualifier");
    // Patterns are used unless @fUsePattern is given and is 0.
    const bool pattern = !var::hasValue(a.value("@fUsePattern")) || a.value("@fUsePattern").toInt() != 0;
    ResultTable r;
    r.columns = {column("PROCEDURE_QUALIFIER", adVarWChar, 128),
                 column("PROCEDURE_OWNER", adVarWChar, 128),
                 column("PROCEDURE_NAME", adVarWChar, 134),
                 column("NUM_INPUT_PARAMS", adInteger, 4),
                 column("NUM_OUTPUT_PARAMS", adInteger, 4),
                 column("NUM_RESULT_SETS", adInteger, 4),
                 column("REMARKS", adVarChar, 254),
                 column("PROCEDURE_TYPE", adSmallInt, 2)};
    // An empty filter matches everything; otherwise the value is matched as a LIKE pattern or
    // compared whole ignoring case.
    auto matches = [&](const QString& wanted, const QString& value) {
        if (wanted.isEmpty())
            return true;
        return pattern ? likeMatch(wanted, value) : wanted.compare(value, Qt::CaseInsensitive) == 0;
    };
    // A qualifier naming another database, or an owner filter that does not match dbo, gives the
    // columns with no rows.
    if (!qualifier.isEmpty() && qualifier.compare(database_.name, Qt::CaseInsensitive) != 0)
        return r;
    if (!matches(owner, "dbo"))
        return r;
    Statement st(db_, "SELECT name FROM __acc_objects WHERE type = 'P' ORDER BY name COLLATE NOCASE");
    while (st.step()) {
        const QString proc = st.text(0);
        // A name filter matches either the bare name or its ;1 form, so both "P" and "P;1" find
        // procedure P.
        if (matches(name, proc) || matches(name, proc + ";1"))
            r.rows.push_back({database_.name, QString("dbo"), proc + ";1", -1, -1, -1, var::null(), 2});
    }
    return r;
}

// The definition as written, one row a line.
ProcResults EmbeddedSession::spHelpText(const ProcArgs& a) {
    a.require("@objname");
    const QString name = a.text("@objname");
    ResultTable r;
    r.columns = {column("Text", adVarWChar, 255)};
    const QString bare = bareName(name);
    const std::shared_ptr<const ProcedureDef> def = procedures_->find(bare);
    // An object that exists but is not a procedure has no text; an unknown name gets the
    // not-in-database error.
    if (!def) {
        if (catalog_->objectExists(bare))
            throw sqlerr::noTextForObject(name);
        throw sqlerr::objectNotInDatabase(name, database_.name);
    }
    const QString& body = def->definition;
    qsizetype from = 0;
    // Each row ends after a newline, which stays in the row: "A\nB" gives the rows "A\n" and "B",
    // and an empty definition gives no rows.
    while (from < body.size()) {
        const qsizetype nl = body.indexOf('\n', from);
        const qsizetype end = nl < 0 ? body.size() : nl + 1;
        r.rows.push_back({body.mid(from, end - from)});
        from = end;
    }
    return r;
}

} // namespace ado::embedded
