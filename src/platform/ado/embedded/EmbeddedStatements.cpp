// The statements the session runs itself rather than hand to SQLite, found by their
// first words; options, USE and EXEC are read here, schema changes in EmbeddedDdl.cpp.
#include "EmbeddedSession.h"
#include "Procedures.h"
#include "ServerErrors.h"
#include "Sqlite.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"
#include <QRandomGenerator>

namespace ado::embedded {

// Moves the translator past the rest of the current statement without reading it. It stops,
// leaving the stopping token unread, at the end of the tokens, or at nesting depth 0 on a ';', an
// unquoted GO, or an unquoted word from the list below that begins another statement.
void EmbeddedSession::skipToStatementEnd(Translator& tr) {
    int depth = 0;
    while (!tr.peek().is(Token::End)) {
        const Token& t = tr.peek();
        // Stops are only checked outside parentheses. In "x IN (SELECT 1) SELECT 2", the inner
        // SELECT is at depth 1 and is passed over, while the outer one ends the skip.
        if (depth == 0 && (t.isSymbol(";") || (t.is(Token::Identifier) && !t.quoted && t.isWord("GO"))))
            break;
        if (depth == 0 && t.is(Token::Identifier) && !t.quoted) {
            static const char* words[] = {"SELECT", "INSERT",  "UPDATE", "DELETE", "CREATE", "ALTER",    "DROP",
                                          "EXEC",   "EXECUTE", "USE",    "BEGIN",  "COMMIT", "ROLLBACK", "TRUNCATE"};
            bool stop = false;
            for (const char* w : words)
                stop = stop || t.isWord(w);
            if (stop)
                break;
        }
        // Depth changes after the stop checks, so the parenthesis itself is read at the outer
        // depth.
        if (t.isSymbol("("))
            ++depth;
        if (t.isSymbol(")"))
            --depth;
        tr.next();
    }
}

// The statements run natively, by their first word (and second, where the first is shared).
// The handler reads on from after the first word. Adding a statement is adding a row.
const std::vector<EmbeddedSession::NativeStatement>& EmbeddedSession::nativeStatements() {
    using S = EmbeddedSession;
    // runNative scans these rows in order and takes the first whose words match, so order decides
    // ties. The DROP PROCEDURE and DROP PROC rows must stay above the bare DROP row, or
    // dropStatement would get them. Only GO, EXEC and EXECUTE keep @@ROWCOUNT.
    static const std::vector<NativeStatement> table = {
        {"GO", nullptr, true, [](S&, Translator&, Batch&) {}},
        {"EXEC", nullptr, true, [](S& s, Translator& tr, Batch& b) { s.execStatement(tr, b, true); }},
        {"EXECUTE", nullptr, true, [](S& s, Translator& tr, Batch& b) { s.execStatement(tr, b, true); }},
        {"CREATE", "TABLE", false, [](S& s, Translator& tr, Batch&) { s.createTable(tr); }},
        {"CREATE", "DATABASE", false, [](S& s, Translator& tr, Batch&) { s.createDatabase(tr); }},
        {"CREATE", "LOGIN", false, [](S& s, Translator& tr, Batch&) { s.createLogin(tr); }},
        {"CREATE", "UNIQUE", false,
         [](S& s, Translator& tr, Batch&) {
             // runNative has already read CREATE. This skips UNIQUE, so createIndex starts on
             // INDEX or CLUSTERED as it does for the rows below, with unique set.
             tr.next();
             s.createIndex(tr, true);
         }},
        {"CREATE", "INDEX", false, [](S& s, Translator& tr, Batch&) { s.createIndex(tr, false); }},
        {"CREATE", "CLUSTERED", false, [](S& s, Translator& tr, Batch&) { s.createIndex(tr, false); }},
        {"CREATE", "NONCLUSTERED", false, [](S& s, Translator& tr, Batch&) { s.createIndex(tr, false); }},
        {"ALTER", "TABLE", false, [](S& s, Translator& tr, Batch&) { s.alterTable(tr); }},
        {"DROP", "PROCEDURE", false,
         [](S& s, Translator& tr, Batch&) {
             // Skips PROCEDURE so Procedures::drop starts on the procedure name.
             tr.next();
             s.procedures_->drop(tr);
         }},
        {"DROP", "PROC", false,
         [](S& s, Translator& tr, Batch&) {
             // Same as above, for the PROC spelling.
             tr.next();
             s.procedures_->drop(tr);
         }},
        {"ALTER", "DATABASE", false, [](S& s, Translator& tr, Batch&) { s.alterDatabase(tr); }},
        {"DROP", nullptr, false, [](S& s, Translator& tr, Batch&) { s.dropStatement(tr); }},
        {"TRUNCATE", "TABLE", false, [](S& s, Translator& tr, Batch&) { s.truncateTable(tr); }},
        {"SET", nullptr, false, [](S& s, Translator& tr, Batch&) { s.setOption(tr); }},
        {"USE", nullptr, false, [](S& s, Translator& tr, Batch&) { s.useStatement(tr); }},
        {"KILL", nullptr, false, [](S& s, Translator& tr, Batch&) { s.killStatement(tr); }},
        {"BEGIN", "TRAN", false, [](S& s, Translator& tr, Batch&) { s.transactionStatement(tr, "BEGIN"); }},
        {"BEGIN", "TRANSACTION", false, [](S& s, Translator& tr, Batch&) { s.transactionStatement(tr, "BEGIN"); }},
        {"COMMIT", nullptr, false, [](S& s, Translator& tr, Batch&) { s.transactionStatement(tr, "COMMIT"); }},
        {"ROLLBACK", nullptr, false, [](S& s, Translator& tr, Batch&) { s.transactionStatement(tr, "ROLLBACK"); }},
    };
    return table;
}

// The first word is matched by isWord alone. The second must be an unquoted identifier, so CREATE
// [TABLE] does not match the CREATE TABLE row. The result is true whenever a row is found.
bool EmbeddedSession::runNative(Translator& tr, Batch& batch) {
    const Token& first = tr.peek();
    const Token& second = tr.peek(1);
    const NativeStatement* found = nullptr;
    bool firstKnown = false;
    for (const NativeStatement& s : nativeStatements()) {
        if (!first.isWord(s.first))
            continue;
        // Remembers that some row begins with this word, so the report below can name both words.
        firstKnown = true;
        if (!s.second || (second.is(Token::Identifier) && !second.quoted && second.isWord(s.second))) {
            found = &s;
            break;
        }
    }
    if (!found) {
        // A known first word with an unknown second word is reported with both words, e.g. "CREATE
        // VIEW". A first word with no row is reported as, e.g., "MERGE statements".
        if (firstKnown)
            notImplemented(first.text.toUpper() + " " + second.text.toUpper());
        notImplemented(first.text.toUpper() + " statements");
    }
    // The count is cleared before the handler runs, so a handler that affects rows sets it afresh,
    // and one that does not leaves 0.
    if (!found->keepsRowCount)
        rowCount_ = 0;
    // Only the first word is consumed here; any second word is read by the handler.
    tr.next();
    found->run(*this, tr, batch);
    return true;
}

// The name is resolved and access is checked before the transaction test, so a missing or
// forbidden database is reported first. Switching to the database already in use does nothing.
void EmbeddedSession::useStatement(Translator& tr) {
    const QString name = tr.identifier();
    const auto info = Site::findDatabase(master_, site_.dir(), name);
    if (!info)
        throw sqlerr::databaseDoesNotExist(name);
    if (!Site::mayOpen(master_, login_, info->name))
        throw sqlerr::cannotAccessDatabase(login_.name, info->name);
    if (tranCount_ > 0)
        notImplemented("USE inside a transaction");
    if (info->dbid != database_.dbid) {
        // The registry is moved first so other sessions see the new database. If useDatabase
        // throws, the registry is put back to database_'s entry.
        registry_->changeDatabase(spid_, info->dbid, info->name);
        try {
            useDatabase(*info);
        } catch (...) {
            registry_->changeDatabase(spid_, database_.dbid, database_.name);
            throw;
        }
    }
}

void EmbeddedSession::setOption(Translator& tr) {
    // A leading @variable, as in "SET @x = 1", is reported as an undeclared variable.
    if (tr.peek().is(Token::Variable))
        throw sqlerr::mustDeclareScalarVariable(tr.peek().text);
    const QString option = tr.identifier().toUpper();
    static const char* onOff[] = {"NOCOUNT",
                                  "ANSI_NULLS",
                                  "ANSI_WARNINGS",
                                  "QUOTED_IDENTIFIER",
                                  "ANSI_PADDING",
                                  "CONCAT_NULL_YIELDS_NULL",
                                  "ARITHABORT",
                                  "XACT_ABORT",
                                  "ANSI_NULL_DFLT_ON",
                                  "ANSI_DEFAULTS",
                                  "CURSOR_CLOSE_ON_COMMIT",
                                  "NUMERIC_ROUNDABORT",
                                  "FMTONLY",
                                  "NO_BROWSETABLE",
                                  "NOEXEC",
                                  "SHOWPLAN_TEXT",
                                  "STATISTICS",
                                  "IMPLICIT_TRANSACTIONS"};
    if (option == "IDENTITY_INSERT")
        notImplemented("SET IDENTITY_INSERT");
    // SET TRANSACTION ISOLATION LEVEL is checked for one of READ COMMITTED, READ UNCOMMITTED,
    // REPEATABLE READ, SERIALIZABLE or SNAPSHOT. The level is not stored.
    if (option == "TRANSACTION") {
        tr.expectWord("ISOLATION");
        tr.expectWord("LEVEL");
        if (tr.acceptWord("READ")) {
            if (!tr.acceptWord("COMMITTED"))
                tr.expectWord("UNCOMMITTED");
        } else if (tr.acceptWord("REPEATABLE")) {
            tr.expectWord("READ");
        } else if (!tr.acceptWord("SERIALIZABLE")) {
            tr.expectWord("SNAPSHOT");
        }
        return;
    }
    // On/off options are parsed and otherwise ignored. STATISTICS takes one more word first, as in
    // "SET STATISTICS IO ON".
    for (const char* o : onOff)
        if (option == QLatin1String(o)) {
            if (option == "STATISTICS")
                tr.identifier();
            // Read before the ON/OFF token is consumed, since acceptWord moves past it.
            const bool on = tr.peek().isWord("ON");
            if (!tr.acceptWord("ON") && !tr.acceptWord("OFF"))
                tr.syntaxError();
            // Turning these four on is refused. Turning any of them off is accepted.
            if (on && (option == "IMPLICIT_TRANSACTIONS" || option == "FMTONLY" || option == "NOEXEC" ||
                       option == "SHOWPLAN_TEXT"))
                notImplemented("SET " + option + " ON");
            return;
        }
    // Takes a bare word or a string, so both "dmy" and "'dmy'" reach dateOrderNamed. An unknown
    // order throws and leaves dateOrder_ as it was.
    if (option == "DATEFORMAT") {
        if (!tr.peek().is(Token::Identifier) && !tr.peek().is(Token::String))
            tr.syntaxError();
        const QString word = tr.next().text;
        const auto order = dateOrderNamed(word);
        if (!order)
            throw sqlerr::unsupportedDateFormat(word);
        dateOrder_ = *order;
        return;
    }
    // Each of these options consumes one value token and ignores it. SET ROWCOUNT is accepted only
    // with the literal 0; "SET ROWCOUNT 10" is not implemented.
    static const char* valued[] = {"LANGUAGE",  "LOCK_TIMEOUT",      "TEXTSIZE",
                                   "DATEFIRST", "DEADLOCK_PRIORITY", "ROWCOUNT"};
    for (const char* o : valued)
        if (option == QLatin1String(o)) {
            if (option == "ROWCOUNT" && !(tr.peek().is(Token::Number) && tr.peek().text == "0"))
                notImplemented("SET ROWCOUNT");
            if (tr.peek().is(Token::End))
                tr.syntaxError();
            tr.next();
            return;
        }
    // Any other word is not a SET option.
    throw sqlerr::notASetOption(option);
}

// ---- EXEC

int EmbeddedSession::variableSlot(const QString& name) const {
    // Without a procedure scope, no variable can be found, so every name fails here.
    const int slot = procedures_->scope() ? procedures_->scope()->find(name) : -1;
    if (slot < 0)
        throw sqlerr::mustDeclareScalarVariable(name);
    return slot;
}

void EmbeddedSession::execStatement(Translator& tr, Batch& batch, bool sawExec) {
    // "EXEC ('...')", a string run as a batch, is not implemented.
    if (sawExec && tr.peek().isSymbol("("))
        notImplemented("EXEC of a dynamic statement");
    int returnVariable = -1;
    // An "@rc =" prefix names the variable that receives the procedure's return value.
    // returnVariable stays -1 when there is none.
    if (tr.peek().is(Token::Variable) && tr.peek(1).isSymbol("=")) {
        returnVariable = variableSlot(tr.next().text); // EXEC @rc = proc
        tr.next();
    }
    const ObjectName proc = tr.objectName();
    std::vector<ProcArg> args;
    // A procedure with no arguments ends the statement or is followed by another statement, as in
    // "EXEC sp_who SELECT 1".
    const bool none = tr.atStatementEnd() || startsStatement(tr.peek());
    if (!none) {
        do {
            ProcArg a;
            // An "@name =" prefix makes a named argument. Without it, the argument is positional
            // and a.name stays empty.
            if (tr.peek().is(Token::Variable) && tr.peek(1).isSymbol("=")) {
                a.name = tr.next().text;
                tr.next();
            }
            const Token& v = tr.peek();
            bool negative = false;
            // A leading minus is consumed here and applied to a following number. For example,
            // "-5" gives qlonglong -5.
            if (v.isSymbol("-")) {
                tr.next();
                negative = true;
            }
            const Token& val = tr.peek();
            switch (val.kind) {
            case Token::String: a.value = val.text; break;
            case Token::Number:
                // A number with '.', 'e' or 'E' becomes a double, e.g. "1.5e2" gives 150.0. Any
                // other number becomes qlonglong.
                if (val.text.contains('.') || val.text.contains('e') || val.text.contains('E'))
                    a.value = (negative ? -1 : 1) * val.text.toDouble();
                else
                    a.value = (negative ? -1 : 1) * val.text.toLongLong();
                break;
            case Token::Param: {
                std::vector<Parameter>& ps = *batch.params;
                // takeUserParam gives the marker's index among the user's values. Return-value and
                // output parameters are skipped when counting. With [return value, input A, input
                // B], index 1 picks B.
                const int want = tr.takeUserParam();
                int k = 0;
                bool found = false;
                for (const Parameter& p : ps) {
                    if (p.direction == adParamReturnValue || p.direction == adParamOutput)
                        continue;
                    if (k++ == want) {
                        a.value = p.value;
                        found = true;
                        break;
                    }
                }
                if (!found)
                    throw Exception(-2147217904, "No value given for one or more required parameters.");
                break;
            }
            case Token::Variable:
                // The slot is kept so an OUTPUT argument can be written back to the variable, and
                // its current value is passed in.
                a.variable = variableSlot(val.text);
                a.value = procedures_->variable(a.variable);
                break;
            case Token::Identifier:
                // NULL passes a null value. DEFAULT passes an invalid QVariant. Any other bare
                // word passes its text, so "EXEC sp_help Orders" passes "Orders".
                if (val.isWord("NULL"))
                    a.value = var::null();
                else if (val.isWord("DEFAULT"))
                    a.value = QVariant();
                else
                    a.value = val.text; // an unquoted word passes as a string
                break;
            default: tr.syntaxError();
            }
            // Consumes the value token (any minus was consumed above), then takes an optional
            // OUTPUT or OUT marker.
            tr.next();
            a.output = tr.acceptWord("OUTPUT") || tr.acceptWord("OUT");
            args.push_back(a);
        } while (tr.acceptSymbol(","));
    }
    // Arguments are passed in written order, positional and named alike, with returnVariable -1
    // when no "@rc =" was given.
    procedures_->execute(proc.name, std::move(args), returnVariable, batch);
}

} // namespace ado::embedded
