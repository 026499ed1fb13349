/*
 * Runs T-SQL batches for one client session on a SQLite connection to the current database, with
 * the site's master connection kept alongside. A batch is tokenized and sent one of two ways:
 * stored-procedure calls and flow-control batches go to Procedures, and the rest are translated
 * statement by statement into SqlPlans that are run and cached by batch shape. Caches of
 * statements, column metadata and plans are dropped together when the schema version moves or a
 * size limit is hit. Errors that SQL Server confines to one statement become outcomes, and other
 * errors end the batch after the results gathered so far. The session also carries #tables across
 * USE, drops them as procedures end, turns SQLite messages into server errors, updates recordset
 * rows by rowid, and registers SQL functions that read session state.
 */
#include "EmbeddedSession.h"
#include "Functions.h"
#include "Procedures.h"
#include "ServerErrors.h"
#include "Sqlite.h"
#include "platform/ado/Error.h"
#include "platform/core/ScopedValue.h"
#include "platform/core/Variant.h"
#include <QDateTime>
#include <QRegularExpression>
#include <climits>
#include <exception>
#include <optional>
#include <thread>

namespace ado::embedded {

namespace {

// Only parameters that carry a value in are counted, in order, which is the same filter bindValue
// uses to number UserParam binds.
std::vector<Kind> inputKinds(const std::vector<Parameter>& params) {
    std::vector<Kind> kinds;
    for (const Parameter& p : params)
        if (p.direction != adParamReturnValue && p.direction != adParamOutput)
            kinds.push_back(kindOfValue(p.value));
    return kinds;
}

// The shape of a batch: its tokens with the string and binary values left
// out, and the kinds of its parameters, so that batches differing only in
// their values share one plan.
QString shapeKey(const std::vector<Token>& tokens, const std::vector<Kind>& params) {
    // Each parameter kind adds one letter ('a' plus the kind). Each token adds a digit-like kind
    // character, then its text unless it is a string or binary literal, then a separator. So WHERE
    // n = 'x' and WHERE n = 'y' give the same key.
    QString key;
    key.reserve(256);
    for (Kind k : params)
        key += QChar(u'a' + static_cast<int>(k));
    for (const Token& t : tokens) {
        key += QChar(u'0' + t.kind);
        if (t.kind != Token::String && t.kind != Token::Binary)
            key += t.text;
        // The separator keeps token boundaries in the key, so the tokens AB then C do not collide
        // with A then BC.
        key += QChar(0x1f);
    }
    return key;
}

QVariant literalValue(const Token& t) {
    if (t.kind == Token::Binary) {
        QByteArray hex = t.text.toLatin1();
        // An odd number of characters gets a leading '0' so that the hex pairs line up from the
        // right and the last digit is kept; ABC reads as 0A BC.
        if (hex.size() % 2)
            hex.prepend('0');
        return QByteArray::fromHex(hex);
    }
    return t.text;
}

QDateTime readDateTime(const char* p, int n) {
    // "yyyy-MM-dd HH:mm:ss.zzz" as stored; anything else through the general parser.
    if (n == 23 && p[4] == '-' && p[7] == '-' && p[10] == ' ' && p[13] == ':' && p[16] == ':' && p[19] == '.') {
        // Reads len ASCII digits starting at offset at as a decimal number; the offsets come from
        // the fixed layout checked above.
        auto num = [&](int at, int len) {
            int v = 0;
            for (int i = 0; i < len; ++i)
                v = v * 10 + (p[at + i] - '0');
            return v;
        };
        // Year at offset 0 (4 digits), month 5, day 8, hour 11, minute 14, second 17 (2 digits
        // each), milliseconds 20 (3 digits).
        return QDateTime(QDate(num(0, 4), num(5, 2), num(8, 2)), QTime(num(11, 2), num(14, 2), num(17, 2), num(20, 3)));
    }
    const auto dt = parseDateTime(QString::fromUtf8(p, n));
    // Text the parser cannot read becomes an invalid QDateTime rather than an error.
    return dt ? *dt : QDateTime();
}

} // namespace

// ---- lifetime

EmbeddedSession::EmbeddedSession(Site site, LoginInfo login, sqlite3* master, const DatabaseInfo& database,
                                 const ClientInfo& client)
    : site_(std::move(site)), login_(std::move(login)), master_(master),
      registry_(SessionRegistry::forSite(site_.dir())),
      spid_(registry_->enter(login_.name, database.dbid, database.name, client)) {
    procedures_ = std::make_unique<Procedures>(*this);
    try {
        // useDatabase sets db_, the catalog and the connection handlers; nothing below works until
        // it has succeeded.
        useDatabase(database);
    } catch (...) {
        // A throwing constructor runs no destructor, so the registry entry is removed here. The
        // master connection goes back to the pool through openSession's handler.
        registry_->leave(spid_);
        throw;
    }
    // The kill watch is set only once construction can no longer fail, so the callback never runs
    // on a half-built session.
    registry_->watch(spid_, [this] { onKilledElsewhere(); });
}

EmbeddedSession::~EmbeddedSession() {
    // Stops the kill callback first, so that it cannot run while the connections are being taken
    // apart.
    registry_->unwatch(spid_);
    if (tranCount_ > 0)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    closeDatabase();
    if (!killed_) {
        try {
            registry_->leave(spid_);
        } catch (const Exception&) {
            // The row goes when the next reader finds this process gone.
        }
    }
    // Master goes back to the pool only if no #tables were left on it; otherwise it is closed.
    releaseConnection(site_.masterPath(), master_, masterReusable_);
}

void EmbeddedSession::closeDatabase() {
    // Plans and column metadata hold raw statement pointers, so all three are dropped together,
    // before the connection they belong to goes away.
    for (sqlite3_stmt* st : std::as_const(statements_))
        sqlite3_finalize(st);
    statements_.clear();
    meta_.clear();
    plans_.clear();
    sqlite3_finalize(schemaVersionStmt_);
    schemaVersionStmt_ = nullptr;
    catalog_.reset();
    // The temp tables are dropped before the connection is pooled. A failed drop makes the
    // connection unfit for reuse.
    const bool clean = !db_ || dropTemporaryTables();
    if (db_)
        useDateOrder(db_, nullptr); // the pooled connection outlives this session's DATEFORMAT
    // A non-master connection is closed instead of pooled when its temp tables could not be
    // dropped. If the connection was master, only the flag is lowered, and the destructor acts on
    // it.
    if (db_ && db_ != master_)
        releaseConnection(database_.path, db_, clean);
    else if (!clean)
        masterReusable_ = false;
    db_ = nullptr;
}

void EmbeddedSession::releaseConnection(const QString& path, sqlite3* db, bool reusable) {
    // sqlite3_close_v2 defers the actual close until every statement of that connection has been
    // finalized.
    if (reusable)
        Site::release(path, db);
    else
        sqlite3_close_v2(db);
}

bool EmbeddedSession::hasTemporaryTables() {
    // The flag only says #tables may exist; the query confirms at least one table whose name
    // starts with '#'.
    if (!holdsTemporaryTables_)
        return false;
    Statement st(db_, "SELECT 1 FROM temp.sqlite_schema WHERE type = 'table' AND name LIKE '#%'");
    return st.step();
}

// A pooled connection serves the next session, which must not find this one's #tables.
bool EmbeddedSession::dropTemporaryTables() {
    if (!holdsTemporaryTables_)
        return true;
    try {
        QStringList names;
        {
            // The ESCAPE clause makes the underscores in __acc_tmp_ literal, so only helper tables
            // with exactly that prefix match, together with every #table.
            Statement st(db_, "SELECT name FROM temp.sqlite_schema WHERE type = 'table' AND "
                              "(name LIKE '#%' OR name LIKE '\\_\\_acc\\_tmp\\_%' ESCAPE '\\')");
            while (st.step())
                names << st.text(0);
        }
        for (const QString& name : names)
            execSql(db_, "DROP TABLE temp." + quoteId(name));
        holdsTemporaryTables_ = false;
        temporaryTableLevels_.clear();
        return true;
    } catch (const Exception&) {
        // Any failure reports the connection as not reusable; the tables stay until that
        // connection is closed.
        return false;
    }
}

// #tables live in tempdb, so USE keeps them: the temp schema, catalog rows and identity
// counters included, is copied whole into the connection of the database used next.
int EmbeddedSession::copyTemporaryTables(sqlite3* to) {
    sqlite3_backup* copy = sqlite3_backup_init(to, "temp", db_, "temp");
    if (!copy)
        return sqlite3_errcode(to);
    // A page count of -1 copies the whole temp schema in one step.
    const int stepped = sqlite3_backup_step(copy, -1);
    const int finished = sqlite3_backup_finish(copy);
    // The step's own error wins, for example SQLITE_BUSY. After SQLITE_DONE or SQLITE_OK, the
    // result of finishing the backup is returned.
    return stepped != SQLITE_DONE && stepped != SQLITE_OK ? stepped : finished;
}

// A procedure's own #tables go when it ends, however it ends; its caller's stay. The drop
// touches only the temp schema, so it takes no lock on the database, and a failure leaves
// the table to the session's end rather than hide the error that ended the procedure.
void EmbeddedSession::dropProcedureTemporaryTables(int level) noexcept {
    if (temporaryTableLevels_.isEmpty() || !db_)
        return;
    QStringList names;
    // Tables created at this level or deeper are dropped. When a level-2 procedure ends, tables
    // from levels 2 and 3 go and those from level 1 stay.
    for (auto it = temporaryTableLevels_.cbegin(); it != temporaryTableLevels_.cend(); ++it)
        if (it.value() >= level)
            names << it.key();
    if (names.isEmpty())
        return;
    for (const QString& key : names)
        temporaryTableLevels_.remove(key);
    try {
        // The savepoint makes the drops all or nothing: after a failure the catalog and the temp
        // schema are rolled back together.
        execSql(db_, "SAVEPOINT acc_tmp_end");
        try {
            for (const QString& key : names) {
                const TableDef* t = catalog_->table(key);
                if (!t)
                    continue; // already gone with a rollback
                const QString name = t->name;
                execSql(db_, "DROP TABLE temp." + quoteId(name));
                catalog_->dropTable(name);
            }
            execSql(db_, "RELEASE acc_tmp_end");
        } catch (const Exception&) {
            sqlite3_exec(db_, "ROLLBACK TO acc_tmp_end; RELEASE acc_tmp_end", nullptr, nullptr, nullptr);
        }
    } catch (const Exception&) {
        // the session's end drops what is left
    }
    // Runs whether or not the drop succeeded, so cached plans and metadata never refer to dropped
    // tables.
    schemaChanged();
}

void EmbeddedSession::useDatabase(const DatabaseInfo& db) {
    // Database id 1 is master, which already has its own connection; any other database takes a
    // connection from the site pool.
    sqlite3* conn = db.dbid == 1 ? master_ : Site::acquire(db.path);
    // The server catalog (sysdatabases) is readable from every database. A pooled
    // connection keeps master attached, so only its first session pays for it.
    if (conn != master_ && !sqlite3_db_filename(conn, "acc_master")) {
        try {
            Statement st(conn, "ATTACH DATABASE ? AS acc_master");
            st.bind(1, site_.masterPath()).run();
        } catch (...) {
            Site::release(db.path, conn);
            throw;
        }
    }
    // The temp tables are copied before the old connection is closed, because the copy reads from
    // db_. If the copy fails, the session stays on its current database.
    const bool carryTemporary = db_ && hasTemporaryTables();
    if (const int rc = carryTemporary ? copyTemporaryTables(conn) : SQLITE_OK; rc != SQLITE_OK) {
        try {
            raiseSqlite(conn, rc);
        } catch (...) {
            if (conn != master_)
                Site::release(db.path, conn);
            throw;
        }
    }
    // closeDatabase drops the old connection's #tables and clears the level map. The levels are
    // saved here and restored once the copied tables are on the new connection.
    const QHash<QString, int> levels = temporaryTableLevels_;
    closeDatabase();
    db_ = conn;
    if (carryTemporary) {
        holdsTemporaryTables_ = true;
        temporaryTableLevels_ = levels;
    }
    database_ = db;
    catalog_ = std::make_unique<Catalog>(db_);
    // Every 1000 virtual machine steps onProgress checks for cancellation and the deadline.
    sqlite3_progress_handler(db_, 1000, &EmbeddedSession::onProgress, this);
    sqlite3_busy_handler(db_, &EmbeddedSession::onBusy, this);
    // Each function gets this session as its user data, so it can read the session's master
    // connection, catalog and current connection.
    sqlite3_create_function_v2(db_, "tsql_is_srvrolemember", 2, SQLITE_UTF8, this, fnIsSrvRoleMember, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db_, "tsql_object_id", 1, SQLITE_UTF8, this, fnObjectId, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "tsql_object_id", 2, SQLITE_UTF8, this, fnObjectId, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "tsql_object_name", 1, SQLITE_UTF8, this, fnObjectName, nullptr, nullptr, nullptr);
    useDateOrder(db_, &dateOrder_);
    sqlite3_prepare_v3(db_, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &schemaVersionStmt_, nullptr);
    // -1 never equals a real schema version, so the next checkSchema clears the caches for the new
    // connection.
    schemaVersion_ = -1;
}

int EmbeddedSession::onProgress(void* self) {
    auto* s = static_cast<EmbeddedSession*>(self);
    // A nonzero return interrupts the running statement, which then fails with SQLITE_INTERRUPT.
    if (s->cancelled_)
        return 1;
    return s->timed_ && std::chrono::steady_clock::now() > s->deadline_ ? 1 : 0;
}

// Waits for another session's lock as a busy time-out would, but also gives up
// when cancel() is called, so that a client's ATTENTION ends a lock wait too.
int EmbeddedSession::onBusy(void* self, int tries) {
    auto* s = static_cast<EmbeddedSession*>(self);
    if (s->cancelled_ || (s->timed_ && std::chrono::steady_clock::now() > s->deadline_))
        return 0;
    if (tries == 0)
        s->noteWaiting();
    // Sleeps 1 ms for each of the first ten tries and 10 ms after that, so 30 tries wait at least
    // 10 × 1 + 20 × 10 = 210 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(tries < 10 ? 1 : 10));
    return 1;
}

void EmbeddedSession::checkSchema() {
    // The schema version rises with every schema change on this connection, including one made by
    // another session.
    sqlite3_step(schemaVersionStmt_);
    const qint64 v = sqlite3_column_int64(schemaVersionStmt_, 0);
    sqlite3_reset(schemaVersionStmt_);
    if (v != schemaVersion_) {
        schemaVersion_ = v;
        schemaChanged();
    }
}

int EmbeddedSession::recompiles(const Plans& plans) const {
    int n = 0;
    for (const SqlPlan& p : plans)
        if (p.statement)
            n += sqlite3_stmt_status(p.statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    return n;
}

void EmbeddedSession::schemaChanged() {
    // Prepared statements are kept because SQLite re-prepares them itself. Plans and column types
    // hold catalog facts, so they are rebuilt.
    catalog_->invalidate();
    meta_.clear();
    plans_.clear();
}

sqlite3_stmt* EmbeddedSession::prepared(const QString& sql) {
    // Statements are cached by their exact SQL text and owned by statements_. They are finalized
    // by closeDatabase or by the size limit in execute.
    if (sqlite3_stmt* st = statements_.value(sql))
        return st;
    sqlite3_stmt* st = nullptr;
    const QByteArray u = sql.toUtf8();
    const int rc =
        sqlite3_prepare_v3(db_, u.constData(), static_cast<int>(u.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK)
        raiseFailure(rc, sql);
    statements_.insert(sql, st);
    return st;
}

// ---- batches

BatchResult EmbeddedSession::execute(const QString& text, std::vector<Parameter>& params, CommandTypeEnum type,
                                     int timeoutSec) {
    const Call inCall(*this);
    // A timeout of zero or less means no deadline.
    timed_ = timeoutSec > 0;
    if (timed_)
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    sqlite3_busy_handler(db_, &EmbeddedSession::onBusy, this);
    // Clears timed_ on every way out, including exceptions, so this batch's deadline does not cut
    // off work done between batches.
    struct Untime {
        bool& t;
        ~Untime() { t = false; }
    } untime{timed_};

    // The limit is checked only here, between batches, since a running plan may hold a statement
    // that would otherwise be finalized under it.
    if (statements_.size() >= 200) {
        // Plans hold statements: both go together, between batches only.
        plans_.clear();
        meta_.clear();
        for (sqlite3_stmt* st : std::as_const(statements_))
            sqlite3_finalize(st);
        statements_.clear();
    }
    Batch batch;
    batch.params = &params;
    try {
        runBatch(text, params, type, batch);
    } catch (const Exception& e) {
        // An error that ends the batch: what the statements before it returned still
        // reaches the caller, followed by the error.
        if (batch.result.statements.empty())
            throw;
        // The error is appended as a final outcome with no result set and no row count.
        batch.result.statements.push_back(StatementOutcome{-1, -1, e.error()});
    }
    return std::move(batch.result);
}

void EmbeddedSession::runBatch(const QString& text, std::vector<Parameter>& params, CommandTypeEnum type,
                               Batch& batch) {
    if (type == adCmdStoredProc) {
        // Both procedural paths bypass runStatements, which checks the schema itself, so they
        // check it here.
        checkSchema();
        procedures_->execute(text.trimmed(), params, batch);
        return;
    }

    const std::vector<Token> tokens = tokenize(text);
    if (needsFlow(tokens)) {
        checkSchema();
        procedures_->runBatch(text, tokens, batch);
        return;
    }
    runStatements(tokens, batch, 0);
}

void EmbeddedSession::runStatements(const std::vector<Token>& tokens, Batch& batch, int firstParam) {
    // Literal binds index into batch.tokens. The scoped value points it at this token list and
    // restores the previous one on exit, so nested runs from procedures each read their own
    // tokens.
    const core::ScopedValue<const std::vector<Token>*> readingTokens(batch.tokens, &tokens);
    std::vector<Parameter>& params = *batch.params;
    // Plans read variables by slot, which only mean something in their own batch.
    const bool inFlow = procedures_->scope() != nullptr;
    const std::vector<Kind> paramKinds = inputKinds(params);
    const QString key = inFlow ? QString() : shapeKey(tokens, paramKinds);
    if (const auto it = plans_.constFind(key); !inFlow && it != plans_.constEnd()) {
        const std::shared_ptr<Plans> plans = it.value();
        // A plan may inline some string literals into its SQL, so a cached plan fits only if those
        // tokens match. If a cached plan inlined 'x' and this batch has 'y', the key is the same,
        // but the batch is translated again and the new plans replace the entry.
        bool same = true;
        for (const SqlPlan& p : *plans)
            for (const auto& [idx, value] : p.inlineStrings)
                if (tokens[idx].text != value)
                    same = false;
        if (same) {
            // A plan is only as good as the schema it was made for: when SQLite had
            // to recompile one of its statements, the next batch reads the catalog again.
            const int before = recompiles(*plans);
            // A cache hit skips checkSchema and the syntax check; schema changes are caught only
            // through recompile counts.
            for (const SqlPlan& p : *plans)
                runStatement(batch, [&] { runPlan(p, batch); });
            if (recompiles(*plans) != before)
                schemaVersion_ = -1;
            return;
        }
    }
    checkSchema();
    if (!inFlow) // a procedural batch has read its statements before its first one ran
        checkBatchSyntax(tokens, paramKinds);

    // The same counter is handed to every translator made for this batch, so user parameter
    // numbering carries on across a USE.
    int userParams = firstParam;
    // The translator reads the current database's catalog; USE replaces that catalog,
    // so the rest of the batch is read by a translator of the new one.
    std::optional<Translator> reader;
    reader.emplace(tokens, *catalog_, database_.name, userParams, paramKinds);
    reader->setVariables(procedures_->scope());
    int readFrom = database_.dbid;
    auto plans = std::make_shared<Plans>();
    bool cacheable = !inFlow;
    bool first = true;
    for (;;) {
        // A native statement such as USE changed the current database. The rest of the batch is
        // read by a new translator on the new catalog, starting where the old one stopped.
        if (database_.dbid != readFrom) {
            const int at = reader->position();
            reader.emplace(tokens, *catalog_, database_.name, userParams, paramKinds);
            reader->setVariables(procedures_->scope());
            reader->setPosition(at);
            readFrom = database_.dbid;
        }
        Translator& tr = *reader;
        // Empty statements (bare semicolons) are skipped.
        while (tr.acceptSymbol(";")) {
        }
        const Token& t = tr.peek();
        if (t.is(Token::End))
            break;
        if (t.isWord("SELECT") || t.isWord("INSERT") || t.isWord("UPDATE") || t.isWord("DELETE")) {
            SqlPlan plan = t.isWord("SELECT")   ? tr.select()
                           : t.isWord("INSERT") ? tr.insert()
                           : t.isWord("UPDATE") ? tr.update()
                                                : tr.remove();
            // A DML statement must end at a semicolon or the end of the batch, or run straight
            // into another statement's first word.
            if (!tr.atStatementEnd() && !startsStatement(tr.peek()))
                tr.syntaxError();
            // The plan runs before it is kept. A statement-level error is caught in runStatement,
            // and the plan is still stored.
            runStatement(batch, [&] { runPlan(plan, batch); });
            plans->push_back(std::move(plan));
        } else if (startsStatement(t)) {
            // Replaying a cached entry runs only plans, so any batch with a native statement is
            // never cached.
            cacheable = false;
            runStatement(batch, [&] { runNative(tr, batch); });
            if (!tr.atStatementEnd() && !startsStatement(tr.peek()))
                tr.syntaxError();
        } else if (first && t.is(Token::Identifier)) {
            cacheable = false; // a procedure named at the start of a batch needs no EXEC
            runStatement(batch, [&] { execStatement(tr, batch, false); });
        } else {
            tr.syntaxError();
        }
        first = false;
    }
    if (cacheable && !plans->empty()) {
        // Once 200 shapes are cached, the whole plan cache is emptied rather than trimmed.
        if (plans_.size() >= 200)
            plans_.clear();
        plans_.insert(key, plans);
    }
}

// SQL Server compiles the whole batch first: a syntax error anywhere means that none of its
// statements runs. Names are resolved when each statement runs (a table the batch creates
// is not there yet), so only syntax errors count here.
void EmbeddedSession::checkBatchSyntax(const std::vector<Token>& tokens, const std::vector<Kind>& paramKinds) {
    // A local counter, so this dry pass does not advance the numbering the real run uses.
    int userParams = 0;
    Translator tr(tokens, *catalog_, database_.name, userParams, paramKinds);
    for (;;) {
        while (tr.acceptSymbol(";")) {
        }
        const Token& t = tr.peek();
        if (t.is(Token::End))
            return;
        const int start = tr.position();
        try {
            const bool dml = t.isWord("SELECT") || t.isWord("INSERT") || t.isWord("UPDATE") || t.isWord("DELETE");
            if (t.isWord("SELECT"))
                tr.select();
            else if (t.isWord("INSERT"))
                tr.insert();
            else if (t.isWord("UPDATE"))
                tr.update();
            else if (t.isWord("DELETE"))
                tr.remove();
            else
                tr.next(); // run natively: read when it runs
            if (!tr.atStatementEnd() && !startsStatement(tr.peek())) {
                if (dml)
                    tr.syntaxError();
                skipToStatementEnd(tr);
            }
        } catch (const Exception& e) {
            if (sqlerr::isSyntaxError(e.number()))
                throw;
            // Errors that are not syntax errors, such as unknown names, are ignored. Reading
            // resumes one token past the statement's start and skips to the next statement.
            tr.setPosition(start + 1);
            skipToStatementEnd(tr);
        }
    }
}

// Runs one statement. The errors SQL Server ends only the statement with (a duplicate key, a
// NULL in a NOT NULL column, a division by zero ...) become the statement's outcome and the
// batch goes on, inside a transaction too; any other error ends the batch.
template <typename Run> void EmbeddedSession::runStatement(Batch& batch, Run&& run) {
    try {
        run();
        // A successful statement sets the @@ERROR value to 0. A statement-level failure stores its
        // number and a row count of 0.
        lastError_ = 0;
    } catch (const Exception& e) {
        if (!sqlerr::endsOnlyTheStatement(e.number()))
            throw;
        lastError_ = e.number();
        rowCount_ = 0;
        batch.result.statements.push_back(StatementOutcome{-1, -1, e.error()});
    }
}

QVariant EmbeddedSession::bindValue(const Bind& b, Batch& batch) const {
    switch (b.source) {
    case Bind::Literal: return literalValue((*batch.tokens)[b.index]);
    case Bind::UserParam: {
        // The index counts input parameters only. With a return value, @a, an output @b and @c,
        // index 0 is @a and index 1 is @c.
        int n = 0;
        for (const Parameter& p : *batch.params) {
            if (p.direction == adParamReturnValue || p.direction == adParamOutput)
                continue;
            if (n++ == b.index)
                return p.value;
        }
        throw Exception(-2147217904, "No value given for one or more required parameters.");
    }
    case Bind::RowCount: return rowCount_;
    // SCOPE_IDENTITY-style reads give NULL until an insert into a table with an identity column
    // has set a value.
    case Bind::Identity: return identity_.isValid() ? identity_ : var::null();
    case Bind::TranCount: return tranCount_;
    case Bind::Error: return lastError_;
    case Bind::LoginName: return login_.name;
    case Bind::DbName: return database_.name;
    case Bind::SpId: return spid_;
    case Bind::Variable: return procedures_->variable(b.index);
    }
    return var::null();
}

void EmbeddedSession::runPlan(const SqlPlan& plan, Batch& batch) {
    // Runs before the statement is prepared because the table it reads must exist at prepare time.
    if (plan.readsSessions)
        refreshSysprocesses(); // before preparing: the first refresh makes the table
    // The statement is prepared on first use and stored in the plan, so cached plans reuse it on
    // later batches.
    if (!plan.statement)
        plan.statement = prepared(plan.sql);
    sqlite3_stmt* st = plan.statement;
    const ResetOnExit reset(st);
    for (std::size_t i = 0; i < plan.binds.size(); ++i)
        embedded::bindValue(st, static_cast<int>(i + 1), bindValue(plan.binds[i], batch));
    if (!plan.assignTo.empty()) {
        // Procedures reads the rows into variables and returns how many it read; no result table
        // is produced.
        rowCount_ = procedures_->assignRows(st, plan);
        batch.result.statements.push_back(StatementOutcome{-1, rowCount_, std::nullopt});
        return;
    }
    if (plan.returnsRows) {
        ResultTable table;
        readRows(st, plan, table);
        // Locks are recorded only after every row has been read, when the statement has done its
        // work.
        for (const auto& [locked, mode] : plan.locks)
            noteWrite(locked, mode);
        rowCount_ = static_cast<qint64>(table.rows.size());
        // The outcome's index is the number of results before this push, so it points at the table
        // appended just below.
        batch.result.statements.push_back({static_cast<int>(batch.result.results.size()), rowCount_, std::nullopt});
        batch.result.results.push_back(std::move(table));
        return;
    }
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        raiseFailure(rc, plan.sql);
    for (const auto& [locked, mode] : plan.locks)
        noteWrite(locked, mode);
    rowCount_ = sqlite3_changes(db_);
    // A negative starting total counts as zero. A first UPDATE of 3 rows makes it 3, and a later
    // INSERT of 2 makes it 5.
    batch.result.rowsAffected = std::max<qint64>(batch.result.rowsAffected, 0) + rowCount_;
    batch.result.statements.push_back({-1, rowCount_, std::nullopt});
    if (!plan.insertTable.isEmpty()) {
        // Only inserts touch the identity. If no row was inserted the previous value stays; a
        // table without an identity column clears it.
        if (plan.insertHasIdentity)
            identity_ = rowCount_ > 0 ? QVariant(static_cast<qint64>(sqlite3_last_insert_rowid(db_))) : identity_;
        else
            identity_ = QVariant();
    }
}

const std::vector<EmbeddedSession::ColumnMeta>& EmbeddedSession::columnMeta(sqlite3_stmt* st) {
    // Cached per statement pointer; meta_ is cleared whenever statements are finalized, so a
    // reused address cannot pick up stale columns.
    if (const auto it = meta_.constFind(st); it != meta_.constEnd())
        return *it.value();
    auto meta = std::make_shared<std::vector<ColumnMeta>>();
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        ColumnMeta m;
        m.name = QString::fromUtf8(sqlite3_column_name(st, i));
        const char* table = sqlite3_column_table_name(st, i);
        const char* origin = sqlite3_column_origin_name(st, i);
        // Only plain table columns have an origin; expressions do, and columns of unknown tables
        // get no type, and readRows falls back on the plan's kinds and the values read.
        if (table && origin) {
            const QString tn = QString::fromUtf8(table);
            const QString cn = QString::fromUtf8(origin);
            if (const TableDef* t = catalog_->table(tn)) {
                if (const ColumnDef* c = t->column(cn)) {
                    m.type = c->type;
                    m.baseTable = t->name;
                    m.baseColumn = c->name;
                    m.nullable = c->nullable;
                    m.identity = c->identity;
                    // A column is marked as a key only when it belongs to the table's primary key.
                    if (const IndexDef* pk = t->primaryKey())
                        m.key = pk->columns.contains(c->name, Qt::CaseInsensitive);
                }
            } else if (tn == "__acc_databases" || tn == "__acc_logins") {
                if (cn == "name" || cn == "file")
                    m.type = SqlType::make("nvarchar", cn == "name" ? 128 : 260, {});
                else if (cn == "crdate" || cn == "reserved")
                    m.type = SqlType::make("datetime", {}, {});
                else if (cn == "sid")
                    m.type = SqlType::make("varbinary", 85, {});
                else
                    m.type =
                        SqlType::make(cn == "dbid" || cn == "mode" || cn == "cmptlevel" ? "smallint" : "int", {}, {});
            }
        }
        meta->push_back(m);
    }
    meta_.insert(st, meta);
    return *meta;
}

void EmbeddedSession::readRows(sqlite3_stmt* st, const SqlPlan& plan, ResultTable& out) {
    const auto& meta = columnMeta(st);
    const int total = static_cast<int>(meta.size());
    // A plan with a row id returns it as the last column; it is kept as the row's locator and
    // hidden from the visible columns.
    const int visible = plan.hasRowId ? total - 1 : total;
    // Records the storage class of each column's first non-null value, which sets the ADO type of
    // columns without a declared type.
    std::vector<int> firstType(visible, SQLITE_NULL);
    qint64 maxText = 0;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            raiseFailure(rc, plan.sql);
        Row row;
        row.reserve(visible);
        for (int i = 0; i < visible; ++i) {
            const int t = sqlite3_column_type(st, i);
            if (t == SQLITE_NULL) {
                row.push_back(var::null());
                continue;
            }
            if (firstType[i] == SQLITE_NULL)
                firstType[i] = t;
            const ColumnMeta& m = meta[i];
            // The column's declared type wins, then the kind the translator worked out, then
            // Unknown.
            const Kind kind = m.type                                          ? m.type->kind()
                              : i < static_cast<int>(plan.columnKinds.size()) ? plan.columnKinds[i]
                                                                              : Kind::Unknown;
            if (kind == Kind::DateTime) {
                row.push_back(readDateTime(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                           sqlite3_column_bytes(st, i)));
                continue;
            }
            if (m.type) {
                const SqlType& ty = *m.type;
                if (ty.isCharacter() || ty.name == "uniqueidentifier") {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    row.push_back(QString::fromUtf8(p, sqlite3_column_bytes(st, i)));
                } else if (ty.isBinary()) {
                    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
                    row.push_back(QByteArray(p, sqlite3_column_bytes(st, i)));
                } else if (ty.name == "bit") {
                    row.push_back(sqlite3_column_int64(st, i) != 0);
                } else if (ty.name == "bigint" || (ty.isExactNumeric() && ty.scale == 0)) {
                    row.push_back(static_cast<qlonglong>(sqlite3_column_int64(st, i)));
                } else if (ty.isInteger()) {
                    row.push_back(static_cast<int>(sqlite3_column_int64(st, i)));
                } else {
                    row.push_back(sqlite3_column_double(st, i));
                }
                continue;
            }
            switch (t) {
            case SQLITE_INTEGER: {
                const qint64 v = sqlite3_column_int64(st, i);
                // Untyped integers become int when they fit; 3000000000 does not, and becomes
                // qlonglong.
                row.push_back(v >= INT_MIN && v <= INT_MAX ? QVariant(static_cast<int>(v)) : QVariant(qlonglong(v)));
                break;
            }
            case SQLITE_FLOAT: row.push_back(sqlite3_column_double(st, i)); break;
            case SQLITE_BLOB: {
                const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
                row.push_back(QByteArray(p, sqlite3_column_bytes(st, i)));
                break;
            }
            default: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                const QString s = QString::fromUtf8(p, sqlite3_column_bytes(st, i));
                // One maximum covers every untyped text column, and it later becomes the defined
                // size of each of them.
                maxText = std::max<qint64>(maxText, s.size());
                row.push_back(s);
            }
            }
        }
        if (plan.hasRowId)
            out.rowLocators.push_back(static_cast<qlonglong>(sqlite3_column_int64(st, visible)));
        out.rows.push_back(std::move(row));
    }
    out.columns.reserve(visible);
    for (int i = 0; i < visible; ++i) {
        const ColumnMeta& m = meta[i];
        ColumnInfo c;
        c.name = m.name;
        if (m.type) {
            c.type = m.type->adoType();
            c.definedSize = m.type->adoDefinedSize();
            c.precision = m.type->adoPrecision();
            c.scale = m.type->scale;
            c.nullable = m.nullable;
            c.baseTable = m.baseTable;
            c.baseColumn = m.baseColumn;
            c.isKey = m.key;
            c.isIdentity = m.identity;
            c.sqlTypeName = m.type->name;
        } else {
            const Kind kind = i < static_cast<int>(plan.columnKinds.size()) ? plan.columnKinds[i] : Kind::Unknown;
            if (kind == Kind::DateTime) {
                c.type = adDBTimeStamp;
                c.definedSize = 8;
            } else if (firstType[i] == SQLITE_INTEGER || (firstType[i] == SQLITE_NULL && kind == Kind::Number)) {
                c.type = adInteger;
                c.definedSize = 4;
            } else if (firstType[i] == SQLITE_FLOAT) {
                c.type = adDouble;
                c.definedSize = 8;
            } else if (firstType[i] == SQLITE_BLOB) {
                c.type = adLongVarBinary;
                c.definedSize = 2147483647;
            } else {
                c.type = adVarWChar;
                // At least 1, so a column with no text values still has a size.
                c.definedSize = std::max<qint64>(maxText, 1);
            }
        }
        out.columns.push_back(c);
    }
    if (plan.hasRowId)
        out.baseTable = plan.baseTable;
}

// ---- failures

void EmbeddedSession::raiseFailure(int rc, const QString& statement) {
    // If the session was killed, failIfKilled reports that before the SQLite error is read.
    failIfKilled(); // a statement stopped by a kill breaks the connection, as SQL Server's does
    const QString msg = raiseServerErrorOrTimeout(db_, rc);
    static const QRegularExpression noTable("^no such table: (?:\\w+\\.)?(.+)$");
    static const QRegularExpression noColumn("^no such column: (.+)$");
    static const QRegularExpression ambiguous("^ambiguous column name: (.+)$");
    static const QRegularExpression unique("^UNIQUE constraint failed: ([^.]+)\\.(.+)$");
    static const QRegularExpression notNull("^NOT NULL constraint failed: ([^.]+)\\.(.+)$");
    static const QRegularExpression nearTok("^near \"(.*)\": syntax error$");
    static const QRegularExpression noFunction("^no such function: (.+)$");
    static const QRegularExpression tooDeep("^(parser stack overflow|Expression tree is too large.*)$");
    QRegularExpressionMatch m;
    // The patterns are tried in order, and the message is read only once. Too-deep nesting is
    // handled first, by nestedTooDeeply.
    if (tooDeep.match(msg).hasMatch())
        nestedTooDeeply();
    // Any schema prefix is dropped: no such table: main.T names T.
    if ((m = noTable.match(msg)).hasMatch())
        throw sqlerr::invalidObjectName(m.captured(1));
    if ((m = noColumn.match(msg)).hasMatch()) {
        const QString c = m.captured(1);
        // A dotted name such as t.x is a multi-part identifier that could not be bound.
        if (c.contains('.'))
            throw sqlerr::multiPartIdentifierNotBound(c);
        throw sqlerr::invalidColumnName(c);
    }
    if ((m = ambiguous.match(msg)).hasMatch())
        throw sqlerr::ambiguousColumnName(m.captured(1));
    if ((m = unique.match(msg)).hasMatch()) {
        const QString table = m.captured(1);
        QStringList cols;
        // UNIQUE constraint failed: T.a, T.b gives the columns a and b. They are matched against
        // an index with the same columns in the same order, ignoring case.
        for (const QString& part : m.captured(2).split(", "))
            cols << part.section('.', -1);
        if (const TableDef* t = catalog_->table(table)) {
            for (const IndexDef& ix : t->indexes) {
                if (ix.columns.size() != cols.size())
                    continue;
                bool same = true;
                for (int i = 0; i < cols.size(); ++i)
                    same = same && ix.columns[i].compare(cols[i], Qt::CaseInsensitive) == 0;
                if (!same)
                    continue;
                if (ix.primaryKey || ix.uniqueConstraint)
                    throw sqlerr::keyViolation(ix.primaryKey ? "PRIMARY KEY" : "UNIQUE KEY", ix.name, t->name);
                throw sqlerr::duplicateKeyRow(t->name, ix.name);
            }
        }
        // No matching index in the catalog: the failure is reported as a primary key violation on
        // the table SQLite named.
        throw sqlerr::primaryKeyViolation(table);
    }
    if ((m = notNull.match(msg)).hasMatch()) {
        // The verb comes from the statement text; anything that does not start with UPDATE is
        // reported as INSERT.
        const QString verb = statement.startsWith("UPDATE", Qt::CaseInsensitive) ? "UPDATE" : "INSERT";
        throw sqlerr::nullNotAllowed(m.captured(2), database_.name + ".dbo." + m.captured(1), verb);
    }
    if ((m = nearTok.match(msg)).hasMatch())
        throw sqlerr::syntaxErrorNear(m.captured(1));
    if ((m = noFunction.match(msg)).hasMatch())
        throw sqlerr::notABuiltInFunction(m.captured(1));
    throw sqlerr::storageFailure(msg);
}

// ---- updatable recordsets

void EmbeddedSession::updateRow(const ResultTable& table, std::size_t rowIndex, const Row& newValues,
                                const std::vector<bool>& changed, int timeoutSec) {
    // Updating needs both the base table and a row locator for the row, which readRows provides
    // only for plans with a row id.
    if (table.baseTable.isEmpty() || rowIndex >= table.rowLocators.size())
        throw Exception(-2147467259, "Insufficient key column information for updating or refreshing.");
    const Call inCall(*this);
    checkSchema();
    const TableDef* t = catalog_->table(table.baseTable);
    if (!t)
        throw sqlerr::invalidObjectName(table.baseTable);
    QStringList sets;
    std::vector<QVariant> values;
    for (std::size_t i = 0; i < changed.size() && i < table.columns.size(); ++i) {
        if (!changed[i])
            continue;
        const ColumnInfo& info = table.columns[i];
        const ColumnDef* c =
            info.baseTable.compare(t->name, Qt::CaseInsensitive) == 0 ? t->column(info.baseColumn) : nullptr;
        if (!c)
            throw Exception(-2147217887, "Multiple-step operation generated errors. Check each status value.");
        if (c->identity)
            throw sqlerr::cannotUpdateIdentity(c->name);
        const QVariant& v = newValues[i];
        // Values take ?1 to ?n in order; the row id is bound last, as ?n+1.
        const int n = static_cast<int>(values.size()) + 1;
        const bool fromDate = v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate;
        QString expr = '?' + QString::number(n);
        const SqlType& ty = c->type;
        const bool wrap = (ty.isCharacter() && (!ty.isLong() || fromDate)) || ty.isDateTime() || ty.isInteger() ||
                          ty.isExactNumeric() || ty.name == "bit" || (ty.isBinary() && !ty.isLong());
        // NULLs are bound unconverted. Other values of the listed types are cast to the column's
        // type. A decimal(10,2) column gives tsql_cast(?1, 'decimal', 10, 2, NULL, 2). The last
        // argument also gets bit 1 when a date value goes into a column that is not a date type.
        if (wrap && var::hasValue(v))
            expr = "tsql_cast(" + expr + ", '" + ty.name + "', " +
                   QString::number(ty.isExactNumeric() ? ty.precision
                                   : ty.isLong()       ? 0
                                                       : ty.length) +
                   ", " + QString::number(ty.scale) + ", NULL, " +
                   QString::number(2 | (fromDate && !ty.isDateTime() ? 1 : 0)) + ')';
        sets << quoteId(c->name) + " = " + expr;
        values.push_back(v);
    }
    // With nothing changed, no statement is run and no row count is set.
    if (sets.isEmpty())
        return;
    timed_ = timeoutSec > 0;
    if (timed_)
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    sqlite3_busy_handler(db_, &EmbeddedSession::onBusy, this);
    const QString sql = "UPDATE " + quoteId(t->name) + " SET " + sets.join(", ") + " WHERE rowid = ?" +
                        QString::number(values.size() + 1);
    sqlite3_stmt* st = prepared(sql);
    for (std::size_t i = 0; i < values.size(); ++i)
        embedded::bindValue(st, static_cast<int>(i + 1), values[i]);
    embedded::bindValue(st, static_cast<int>(values.size() + 1), table.rowLocators[rowIndex]);
    const int rc = sqlite3_step(st);
    // The statement is reset and its bindings cleared before the result is checked, so the cached
    // statement is ready for reuse even when this call throws.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    timed_ = false;
    if (rc != SQLITE_DONE)
        raiseFailure(rc, sql);
    noteWrite(t->name, "X");
    // No row changed: the row id no longer exists, for example because the row was deleted since
    // it was read.
    if (sqlite3_changes(db_) == 0)
        throw Exception(
            -2147217864,
            "Row cannot be located for updating. Some values may have been changed since it was last read.");
    rowCount_ = 1;
}

// ---- session functions

void EmbeddedSession::fnIsSrvRoleMember(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* self = static_cast<EmbeddedSession*>(sqlite3_user_data(ctx));
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    const QString role = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    const QString login = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])));
    try {
        const auto r = Site::isServerRoleMember(self->master_, role, login);
        if (!r)
            return sqlite3_result_null(ctx);
        sqlite3_result_int(ctx, *r ? 1 : 0);
    } catch (const Exception& e) {
        // Errors are handed to SQLite as a function error instead of being thrown through SQLite's
        // C code.
        raiseServerError(ctx, e.number(), e.description());
    }
}

void EmbeddedSession::fnObjectId(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* self = static_cast<EmbeddedSession*>(sqlite3_user_data(ctx));
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    // "[dbo].[T]", "dbo.T", "T": only the last part names the object.
    const QStringList parts = name.split('.');
    auto unbracket = [](QString part) {
        return part.startsWith('[') && part.endsWith(']') ? part.mid(1, part.size() - 2) : part;
    };
    name = unbracket(parts.back());
    try {
        if (isTemporaryName(name)) {
            // A #table is found in tempdb only: OBJECT_ID('tempdb..#T'), NULL for '#T'. Its id is
            // negative, as SQL Server numbers temporary tables, so it names nothing in this database.
            const bool inTempdb =
                parts.size() >= 3 && unbracket(parts[parts.size() - 3]).compare("tempdb", Qt::CaseInsensitive) == 0;
            // A #table not in this session's catalog, or one named without the tempdb prefix,
            // gives NULL.
            if (!inTempdb || !self->catalog_->table(name))
                return sqlite3_result_null(ctx);
            Statement st(self->db_, "SELECT id FROM temp.__acc_tmp_objects WHERE name = ?");
            st.bind(1, name);
            if (st.step())
                return sqlite3_result_int64(ctx, -st.integer(0));
            return sqlite3_result_null(ctx);
        }
        Statement st(self->db_, "SELECT id FROM __acc_objects WHERE name = ?");
        st.bind(1, name);
        if (st.step())
            return sqlite3_result_int64(ctx, st.integer(0));
        sqlite3_result_null(ctx);
    } catch (const Exception& e) {
        raiseServerError(ctx, e.number(), e.description());
    }
}

void EmbeddedSession::fnObjectName(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* self = static_cast<EmbeddedSession*>(sqlite3_user_data(ctx));
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    try {
        Statement st(self->db_, "SELECT name FROM __acc_objects WHERE id = ?");
        st.bind(1, static_cast<qlonglong>(sqlite3_value_int64(argv[0])));
        if (!st.step())
            return sqlite3_result_null(ctx);
        const QByteArray u = st.text(0).toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, since u is destroyed when the function
        // returns.
        sqlite3_result_text(ctx, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    } catch (const Exception& e) {
        raiseServerError(ctx, e.number(), e.description());
    }
}

} // namespace ado::embedded
