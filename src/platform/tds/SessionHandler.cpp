/*
 * Turns each client request (an SQL batch, a list of RPC calls or a transaction manager request)
 * into one complete reply token stream, running it on the owned ado::Session. Batch and RPC entry
 * points first snapshot the database and transaction count, write results into a separate
 * TokenWriter, then put the ENVCHANGE tokens from comparing the state afterwards in front, so
 * environment changes precede results. RPC calls go either to the system procedures, which rewrite
 * named parameters into positional ones and run the text, or to a named stored procedure. Prepared
 * statements, transaction ids and the NOCOUNT and NO_BROWSETABLE flags persist across requests;
 * failures arrive as ado::Exception and become ERROR plus an error DONE.
 */
#include "SessionHandler.h"
#include "platform/ado/Error.h"
#include "platform/ado/embedded/EmbeddedSession.h"
#include "platform/ado/embedded/Lexer.h"
#include "platform/core/Variant.h"

namespace tds {

namespace {

// Encodes a transaction id as the eight-byte descriptor carried by the begin, commit and rollback
// ENVCHANGE tokens, in whatever byte order Writer::u64 uses.
QByteArray descriptorBytes(std::uint64_t id) {
    Writer w;
    w.u64(id);
    return w.take();
}

// Error 201, raised through need() when a system procedure lacks a required positional parameter.
[[noreturn]] void procedureExpects(const QString& proc, const QString& param) {
    throw ado::Exception(201, "Procedure or function '" + proc + "' expects parameter '" + param +
                                  "', which was not supplied.");
}

// Error 8179, raised through handleOf() when sp_execute or sp_unprepare names a handle that is not
// in prepared_.
[[noreturn]] void unknownHandle(int handle) {
    throw ado::Exception(8179, "Could not find prepared statement with handle " + QString::number(handle) + ".");
}

// For Unicode types below the PLP marker maxLength counts bytes, so it is halved to characters: a
// maxLength of 100 gives size 50. PLP lengths pass unchanged, and OUTPUT parameters become
// input/output.
ado::Parameter toAdo(const RpcParam& p, const QString& name) {
    ado::Parameter a;
    a.name = name;
    a.type = p.type.adoType();
    a.direction = p.output ? ado::adParamInputOutput : ado::adParamInput;
    a.size = p.type.isUnicode() && p.type.maxLength < kPlpMarker ? p.type.maxLength / 2 : p.type.maxLength;
    a.value = p.value;
    return a;
}

// A null value gives an empty string, so an absent declaration parses as no declarations.
QString textOf(const RpcParam& p) { return var::hasValue(p.value) ? p.value.toString() : QString(); }

// Whether a batch that ended its transaction did so by ROLLBACK (a word, not text in a string).
bool endsByRollback(const QString& batch) {
    // A batch that cannot be tokenized counts as not rolling back, so its transaction end is
    // reported as a commit.
    try {
        for (const ado::embedded::Token& t : ado::embedded::tokenize(batch))
            if (t.isWord("ROLLBACK"))
                return true;
    } catch (const ado::Exception&) {
    }
    return false;
}

} // namespace

// embedded_ stays null for a session of another kind; cancelling then does nothing, killed() is
// false and the transaction count reads as 0.
SessionHandler::SessionHandler(std::unique_ptr<ado::Session> session, QString serverName)
    : session_(std::move(session)), serverName_(std::move(serverName)) {
    embedded_ = dynamic_cast<ado::embedded::EmbeddedSession*>(session_.get());
}

SessionHandler::~SessionHandler() = default;

void SessionHandler::cancel() {
    if (embedded_)
        embedded_->cancel();
}

void SessionHandler::clearCancel() {
    if (embedded_)
        embedded_->clearCancel();
}

bool SessionHandler::killed() const { return embedded_ && embedded_->killed(); }

// With no embedded session the count is always 0, so reportChanges emits no transaction tokens for
// batches or RPC calls.
SessionHandler::State SessionHandler::state() const {
    return State{session_->currentDatabase(), embedded_ ? embedded_->transactionCount() : 0};
}

// Only crossings between zero and nonzero nesting emit a transaction token: 0 to 2 in one request
// gives one begin, 2 to 1 gives none. The begin carries the new id as its new value; the end
// carries the old id as its old value and resets transactionId_ to 0.
void SessionHandler::reportChanges(TokenWriter& w, const State& before, bool rolledBack) {
    const State now = state();
    if (now.database != before.database) {
        w.envChange(kEnvDatabase, now.database, before.database);
        // The database change is followed by the informational message 5701 naming the new
        // database.
        w.message(kInfo, 5701, 1, 0, "Changed database context to '" + now.database + "'.", serverName_);
    }
    if (before.transactions == 0 && now.transactions > 0) {
        transactionId_ = nextTransactionId_++;
        w.envChangeBytes(kEnvBeginTransaction, descriptorBytes(transactionId_), {});
    } else if (before.transactions > 0 && now.transactions == 0) {
        w.envChangeBytes(rolledBack ? kEnvRollbackTransaction : kEnvCommitTransaction, {},
                         descriptorBytes(transactionId_));
        transactionId_ = 0;
    }
}

// Every SET <option> <value> triple counts, so in "SET NOCOUNT ON; SET NOCOUNT OFF" the last one
// wins; any value word other than ON clears the flag. Text that fails to tokenize leaves both
// flags as they were.
void SessionHandler::noteSetOptions(const QString& text) {
    std::vector<ado::embedded::Token> tokens;
    try {
        tokens = ado::embedded::tokenize(text);
    } catch (const ado::Exception&) {
        return;
    }
    // The options of the session that change what the replies carry.
    static const std::pair<const char*, bool SessionHandler::*> kOptions[] = {
        {"NO_BROWSETABLE", &SessionHandler::browse_},
        {"NOCOUNT", &SessionHandler::noCount_},
    };
    // The i + 2 bound keeps the two-token look-ahead inside the vector; fewer than three tokens
    // means nothing is scanned.
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i)
        if (tokens[i].isWord("SET"))
            for (const auto& [name, flag] : kOptions)
                if (tokens[i + 1].isWord(name))
                    this->*flag = tokens[i + 2].isWord("ON");
}

// A timeout, the form a cancellation takes, becomes number 0 with fixed text; any other
// non-positive number becomes 50000, so an ERROR token carries a number of 0 only for a cancel.
// The severity follows from the final number.
void SessionHandler::writeError(TokenWriter& w, const ado::Exception& e) {
    std::int32_t number = e.number();
    QString text = e.description();
    if (number == ado::errc::Timeout) {
        // A cancelled statement; the client that asked for it discards this reply.
        number = 0;
        text = "Query cancelled.";
    } else if (number <= 0) {
        number = 50000;
    }
    w.message(kError, number, 1, severityOf(number), text, serverName_);
}

// Each informational message records how many statements had finished when it came, and
// messagesUpTo(i) flushes those with afterStatements <= i before statement i's tokens: a message
// with afterStatements 1 lands after statement 0's DONE and before statement 1's columns. Each
// statement ends in one DONE, which lacks DONE_MORE only for the last statement when last is true.
void SessionHandler::writeOutcomes(TokenWriter& w, const ado::BatchResult& result, Token doneToken, bool last) {
    // PRINT and RAISERROR below severity 11, each among the results where it came.
    std::size_t message = 0;
    // message is captured by reference, so each call resumes where the previous one stopped and
    // each message is written once.
    auto messagesUpTo = [&](std::size_t statements) {
        for (; message < result.messages.size() && result.messages[message].afterStatements <= statements; ++message) {
            const ado::Error& m = result.messages[message].error;
            w.message(kInfo, m.number, 1, m.number == 0 ? 0 : 10, m.description, serverName_);
        }
    };
    const auto& steps = result.statements;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        messagesUpTo(i);
        // With last false (inside an RPC call) every DONE keeps DONE_MORE, since the caller
        // appends RETURNSTATUS and DONEPROC.
        const bool more = !last || i + 1 < steps.size();
        // SET NOCOUNT ON: the counts are left out, as SQL Server leaves them out.
        const std::uint16_t status = (noCount_ ? 0 : kDoneCount) | (more ? kDoneMore : 0);
        // A failed statement's DONE carries neither the count bit nor a count.
        if (steps[i].error) {
            // A statement the error ended: its message, then its DONE marked as failed.
            writeError(w, ado::Exception(*steps[i].error));
            // The remaining messages go before this DONE because it ends the reply.
            if (!more)
                messagesUpTo(steps.size());
            w.done(doneToken, kDoneError | (more ? kDoneMore : 0), kCmdNone, 0);
            continue;
        }
        // result indexes result.results and is negative for a statement that produced no result
        // set.
        if (steps[i].result >= 0) {
            const ado::ResultTable& table = result.results[static_cast<std::size_t>(steps[i].result)];
            std::vector<ColumnDesc> columns;
            columns.reserve(table.columns.size());
            for (const ado::ColumnInfo& c : table.columns)
                columns.push_back(describeColumn(c));
            w.colMetadata(columns);
            // With NO_BROWSETABLE ON the metadata is followed by the table and column info tokens.
            if (browse_)
                w.browseInfo(columns);
            for (const ado::Row& row : table.rows)
                w.row(columns, row);
        }
        if (!more)
            messagesUpTo(steps.size()); // nothing may follow the final DONE
        // A SELECT's DONE carries the number of rows sent; other statements carry rowsAffected,
        // clamped at 0 so a negative count never turns into a huge unsigned one.
        if (steps[i].result >= 0)
            w.done(doneToken, status, kCmdSelect,
                   result.results[static_cast<std::size_t>(steps[i].result)].rows.size());
        else
            w.done(doneToken, status, kCmdNone, static_cast<std::uint64_t>(std::max<qint64>(steps[i].rowsAffected, 0)));
    }
    // Messages after the last statement, or all of them when there were no statements.
    messagesUpTo(steps.size());
    // An empty batch still needs a final DONE to end its reply; inside an RPC call the caller's
    // DONEPROC ends it instead.
    if (steps.empty() && last)
        w.done(doneToken, kDoneFinal, kCmdNone, 0);
}

// The ENVCHANGE tokens are only known after execution, yet they must precede the results, so
// results go into body and the concatenation puts w first. Whether a transaction ended by rollback
// is read from the ROLLBACK word, since the count falling to zero alone cannot tell commit from
// rollback.
QByteArray SessionHandler::batch(const SqlBatch& request) {
    const State before = state();
    TokenWriter w;
    std::vector<ado::Parameter> none;
    try {
        const ado::BatchResult result = session_->execute(request.text, none, ado::adCmdText, 0);
        noteSetOptions(request.text);
        TokenWriter body;
        writeOutcomes(body, result, kDone, true);
        reportChanges(w, before, endsByRollback(request.text));
        return w.take() + body.take();
    } catch (const ado::Exception& e) {
        TokenWriter failed;
        reportChanges(failed, before, true);
        writeError(failed, e);
        failed.done(kDone, kDoneError, kCmdNone, 0);
        return failed.take();
    }
}

// Each call gets its own DONEPROC; only the last call's lacks DONE_MORE.
QByteArray SessionHandler::rpc(const std::vector<RpcCall>& calls) {
    TokenWriter w;
    for (std::size_t i = 0; i < calls.size(); ++i)
        rpcCall(w, calls[i], i + 1 == calls.size());
    return w.take();
}

// On success the reply of one call is its ENVCHANGE tokens, the body, RETURNSTATUS, one
// RETURNVALUE per OUTPUT parameter and DONEPROC; on failure the body is dropped and ENVCHANGE,
// ERROR and an error DONEPROC are written instead.
void SessionHandler::rpcCall(TokenWriter& w, const RpcCall& call, bool last) {
    // The procedures a client calls by id (or by these names) to run its own statements.
    struct SystemProcedure {
        const char* name;
        Outputs (SessionHandler::*run)(TokenWriter&, const std::vector<RpcParam>&);
    };
    static const SystemProcedure kSystemProcedures[] = {
        {"sp_executesql", &SessionHandler::spExecuteSql}, {"sp_prepare", &SessionHandler::spPrepare},
        {"sp_prepexec", &SessionHandler::spPrepExec},     {"sp_execute", &SessionHandler::spExecute},
        {"sp_unprepare", &SessionHandler::spUnprepare},
    };
    const State before = state();
    // Reset so that the system procedures, which never set it, report status 0.
    returnStatus_ = 0;
    // Keeps the last dot-separated part without brackets, so "[sys].[sp_executesql]" matches
    // "sp_executesql" case-insensitively.
    const QString proc = call.procedureName().section('.', -1).remove('[').remove(']');
    const std::uint16_t more = last ? 0 : kDoneMore;
    TokenWriter body;
    Outputs outputs;
    try {
        const SystemProcedure* system = nullptr;
        for (const SystemProcedure& sp : kSystemProcedures)
            if (proc.compare(QLatin1String(sp.name), Qt::CaseInsensitive) == 0)
                system = &sp;
        // Any other name is run as a stored procedure through namedProcedure.
        outputs = system ? (this->*system->run)(body, call.params) : namedProcedure(body, call);
    } catch (const ado::Exception& e) {
        // A transaction that ended in a failed call is reported as rolled back.
        reportChanges(w, before, true);
        writeError(w, e);
        w.done(kDoneProc, static_cast<std::uint16_t>(kDoneError | more), kCmdNone, 0);
        return;
    }
    reportChanges(w, before, false);
    w.append(body);
    w.returnStatus(returnStatus_);
    for (const auto& [ordinal, param] : outputs)
        w.returnValue(ordinal, param.name, param.type, param.value);
    w.done(kDoneProc, more, kCmdNone, 0);
}

// Throws error 201 unless p has an element at index.
void SessionHandler::need(const std::vector<RpcParam>& p, std::size_t index, const char* proc, const char* name) {
    if (p.size() <= index)
        procedureExpects(QString::fromLatin1(proc), QString::fromLatin1(name));
}

// A value that does not convert to an int gives 0, which names no prepared statement since handles
// start at 1.
int SessionHandler::handleOf(const RpcParam& p) const {
    const int handle = p.value.toInt();
    if (!prepared_.count(handle))
        unknownHandle(handle);
    return handle;
}

// The embedded server has no variables to assign: OUTPUT values go back as they came.
SessionHandler::Outputs SessionHandler::echoOutputs(const std::vector<RpcParam>& p, std::size_t first) {
    // Ordinals are positions in the whole parameter list: for sp_executesql the statement and the
    // declaration are 0 and 1, so the first value is ordinal 2.
    Outputs out;
    for (std::size_t i = first; i < p.size(); ++i)
        if (p[i].output)
            out.emplace_back(static_cast<std::uint16_t>(i), p[i]);
    return out;
}

// Parameters: 0 the statement, 1 the optional declaration, then the values.
SessionHandler::Outputs SessionHandler::spExecuteSql(TokenWriter& w, const std::vector<RpcParam>& p) {
    need(p, 0, "sp_executesql", "@statement");
    runStatement(w, textOf(p[0]), p.size() > 1 ? textOf(p[1]) : QString(),
                 p.size() > 2 ? std::vector<RpcParam>(p.begin() + 2, p.end()) : std::vector<RpcParam>{});
    return echoOutputs(p, 2);
}

// The first parameter is the OUTPUT handle; it goes back as ordinal 0, keeping the client's name
// and output flag, as a four-byte int holding the new handle.
SessionHandler::Outputs SessionHandler::handleOutput(const std::vector<RpcParam>& p, int handle) {
    RpcParam h = p[0];
    h.value = handle;
    h.type = TypeInfo{kIntN, 4};
    return {{std::uint16_t(0), h}};
}

// Parameters: 0 the handle, 1 the declaration, 2 the statement. Nothing runs, so no tokens are
// written to the body.
SessionHandler::Outputs SessionHandler::spPrepare(TokenWriter&, const std::vector<RpcParam>& p) {
    need(p, 2, "sp_prepare", "@stmt");
    return handleOutput(p, prepare(textOf(p[2]), textOf(p[1])));
}

// Prepares, then runs the same text at once with the values from index 3; the handle comes first
// among the outputs, followed by the echoed OUTPUT parameters.
SessionHandler::Outputs SessionHandler::spPrepExec(TokenWriter& w, const std::vector<RpcParam>& p) {
    need(p, 2, "sp_prepexec", "@stmt");
    Outputs out = handleOutput(p, prepare(textOf(p[2]), textOf(p[1])));
    runStatement(w, textOf(p[2]), textOf(p[1]), std::vector<RpcParam>(p.begin() + 3, p.end()));
    const Outputs echoed = echoOutputs(p, 3);
    out.insert(out.end(), echoed.begin(), echoed.end());
    return out;
}

// The stored declarations are joined back into text, each as name, type and optional OUTPUT
// separated by commas, so runStatement parses them the same way as for sp_executesql; the values
// start at index 1.
SessionHandler::Outputs SessionHandler::spExecute(TokenWriter& w, const std::vector<RpcParam>& p) {
    need(p, 0, "sp_execute", "@handle");
    const Prepared& stmt = prepared_.at(handleOf(p[0]));
    QStringList decl;
    for (const Declaration& d : stmt.declarations)
        decl << d.name + ' ' + d.type + (d.output ? " OUTPUT" : "");
    runStatement(w, stmt.statement, decl.join(", "), std::vector<RpcParam>(p.begin() + 1, p.end()));
    return echoOutputs(p, 1);
}

// An unknown handle throws 8179 through handleOf before anything is erased.
SessionHandler::Outputs SessionHandler::spUnprepare(TokenWriter&, const std::vector<RpcParam>& p) {
    need(p, 0, "sp_unprepare", "@handle");
    prepared_.erase(handleOf(p[0]));
    return {};
}

// toPositional's result is discarded; it is called only so that undeclared names throw now.
// Handles only increase and are never reused by this handler.
int SessionHandler::prepare(const QString& statement, const QString& declaration) {
    Prepared p{statement, parseDeclarations(declaration)};
    toPositional(statement, p.declarations); // refuses undeclared names now, as SQL Server's compile does
    const int handle = nextHandle_++;
    prepared_[handle] = std::move(p);
    return handle;
}

// Unnamed values take the next declaration in order, and named ones match a declaration
// case-insensitively; with declarations @a and @b, the values (1, @b = 2) give @a 1 and @b 2. An
// unknown name throws 8145, a surplus value 8144, and a later value for the same declaration
// replaces an earlier one.
void SessionHandler::runStatement(TokenWriter& w, const QString& statement, const QString& declaration,
                                  const std::vector<RpcParam>& values) {
    const std::vector<Declaration> decls = parseDeclarations(declaration);
    // Values come by name (@P1 = ...) or in declaration order.
    std::vector<const RpcParam*> byDeclaration(decls.size(), nullptr);
    std::size_t position = 0;
    for (const RpcParam& v : values) {
        std::size_t at = position++;
        if (!v.name.isEmpty()) {
            at = decls.size();
            for (std::size_t d = 0; d < decls.size(); ++d)
                if (decls[d].name.compare(v.name, Qt::CaseInsensitive) == 0)
                    at = d;
            if (at == decls.size())
                throw ado::Exception(8145, v.name + " is not a parameter for procedure sp_executesql.");
        }
        if (at >= decls.size())
            throw ado::Exception(8144, "Procedure or function sp_executesql has too many arguments specified.");
        byDeclaration[at] = &v;
    }
    // positional.values gives, for the rewritten text, the declaration index behind each
    // parameter, in the order params is built.
    const PositionalStatement positional = toPositional(statement, decls);
    std::vector<ado::Parameter> params;
    for (int d : positional.values) {
        const RpcParam* v = byDeclaration[static_cast<std::size_t>(d)];
        // Only declarations that positional.values lists need a value; the message quotes at most
        // the first 60 characters of the declaration.
        if (!v)
            throw ado::Exception(8178, "The parameterized query '(" + declaration.left(60) +
                                           ")' expects the parameter '" + decls[static_cast<std::size_t>(d)].name +
                                           "', which was not supplied.");
        ado::Parameter a = toAdo(*v, {});
        // Always input: OUTPUT values are echoed from the request rather than read back from the
        // execution.
        a.direction = ado::adParamInput;
        params.push_back(std::move(a));
    }
    const ado::BatchResult result = session_->execute(positional.text, params, ado::adCmdText, 0);
    noteSetOptions(positional.text);
    // kDoneInProc with last false: every DONEINPROC keeps DONE_MORE because rpcCall appends
    // RETURNSTATUS and DONEPROC.
    writeOutcomes(w, result, kDoneInProc, false);
}

// Parameters flagged useDefault are left out so the procedure uses its defaults; sent maps each
// one passed to its ordinal in the call, and params[k] lines up with sent[k]. A return-value
// parameter is appended last, and after execute the status and OUTPUT values are read back from
// params.
SessionHandler::Outputs SessionHandler::namedProcedure(TokenWriter& w, const RpcCall& call) {
    std::vector<ado::Parameter> params;
    std::vector<std::size_t> sent; // the call's index of each parameter handed over
    for (std::size_t i = 0; i < call.params.size(); ++i)
        if (!call.params[i].useDefault) {
            params.push_back(toAdo(call.params[i], call.params[i].name));
            sent.push_back(i);
        }
    ado::Parameter status;
    status.type = ado::adInteger;
    status.direction = ado::adParamReturnValue;
    params.push_back(status);
    // The name goes to the session as the client sent it, not reduced as in rpcCall's lookup.
    const ado::BatchResult result = session_->execute(call.procedureName(), params, ado::adCmdStoredProc, 0);
    writeOutcomes(w, result, kDoneInProc, false);
    returnStatus_ = params.back().value.toInt();
    Outputs outputs;
    for (std::size_t k = 0; k < sent.size(); ++k) {
        const RpcParam& original = call.params[sent[k]];
        if (!original.output)
            continue;
        RpcParam back = original;
        back.value = params[k].value;
        outputs.emplace_back(static_cast<std::uint16_t>(sent[k]), back);
    }
    return outputs;
}

// Unlike batches this compares no state snapshot: Begin always emits a begin token with a new id,
// and Commit or Rollback emit the end token only when nesting reaches zero or the session is not
// embedded. beginAfter opens the next transaction in the same reply; a failure writes no
// ENVCHANGE, only the error and an error DONE.
QByteArray SessionHandler::transaction(const TmRequest& request) {
    TokenWriter w;
    try {
        switch (request.type) {
        case TmRequestType::Begin:
            session_->beginTransaction();
            transactionId_ = nextTransactionId_++;
            w.envChangeBytes(kEnvBeginTransaction, descriptorBytes(transactionId_), {});
            break;
        case TmRequestType::Commit:
        case TmRequestType::Rollback: {
            const bool commit = request.type == TmRequestType::Commit;
            if (commit)
                session_->commitTransaction();
            else
                session_->rollbackTransaction();
            if (!embedded_ || embedded_->transactionCount() == 0) {
                w.envChangeBytes(commit ? kEnvCommitTransaction : kEnvRollbackTransaction, {},
                                 descriptorBytes(transactionId_));
                transactionId_ = 0;
            }
            if (request.beginAfter) {
                session_->beginTransaction();
                transactionId_ = nextTransactionId_++;
                w.envChangeBytes(kEnvBeginTransaction, descriptorBytes(transactionId_), {});
            }
            break;
        }
        // Any other request type is refused with error 50000 before the session is touched.
        default:
            throw ado::Exception(50000, "This server does not support distributed transactions or savepoints "
                                        "through transaction manager requests.");
        }
    } catch (const ado::Exception& e) {
        writeError(w, e);
        w.done(kDone, kDoneError, kCmdNone, 0);
        return w.take();
    }
    w.done(kDone, kDoneFinal, kCmdNone, 0);
    return w.take();
}

} // namespace tds
