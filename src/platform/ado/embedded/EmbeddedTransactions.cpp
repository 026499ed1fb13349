// Transactions: BEGIN / COMMIT / ROLLBACK, nested counts, and the implicit
// transaction a schema change runs in.
#include "EmbeddedSession.h"
#include "ServerErrors.h"
#include "Sqlite.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"

namespace ado::embedded {

// BEGIN TRAN[SACTION] [name], COMMIT / ROLLBACK [TRAN[SACTION] | WORK] [name].
void EmbeddedSession::transactionStatement(Translator& tr, const char* verb) {
    // WORK is tried only when neither TRAN nor TRANSACTION followed and the verb is not BEGIN, so
    // COMMIT WORK and ROLLBACK WORK are read, but BEGIN WORK is not.
    if (!tr.acceptWord("TRAN") && !tr.acceptWord("TRANSACTION") && qstrcmp(verb, "BEGIN") != 0)
        tr.acceptWord("WORK");
    // The optional transaction name is read and ignored. A reserved word or SELECT is left in
    // place as the start of the next statement.
    if (tr.peek().is(Token::Identifier) && !Translator::isReserved(tr.peek()) && !tr.peek().isWord("SELECT"))
        tr.next(); // the transaction's name
    // Any verb other than BEGIN or COMMIT rolls back.
    if (qstrcmp(verb, "BEGIN") == 0)
        beginTransaction();
    else if (qstrcmp(verb, "COMMIT") == 0)
        commitTransaction();
    else
        rollbackTransaction();
}

void EmbeddedSession::beginTransaction() {
    const Call inCall(*this);
    // Only the outermost BEGIN opens a SQLite transaction. Nested BEGINs just raise the count.
    // IMMEDIATE takes the write lock at once.
    if (tranCount_ == 0) {
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            raiseFailure(rc, "BEGIN");
    }
    ++tranCount_;
}

void EmbeddedSession::commitTransaction() {
    const Call inCall(*this);
    if (tranCount_ == 0)
        throw sqlerr::commitWithoutBegin();
    // Only the COMMIT that brings the count to zero commits. After BEGIN, BEGIN, COMMIT the count
    // is 1 and nothing is committed yet.
    if (--tranCount_ == 0) {
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            // The count is restored so the failed transaction is still counted as open and can be
            // rolled back.
            ++tranCount_;
            raiseFailure(rc, "COMMIT");
        }
        releaseLocks();
    }
}

void EmbeddedSession::rollbackTransaction() {
    const Call inCall(*this);
    if (tranCount_ == 0)
        throw sqlerr::rollbackWithoutBegin();
    // A rollback at any depth discards everything: a count of 3 drops straight to 0.
    tranCount_ = 0;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    releaseLocks();
    // The rolled-back work may include schema changes made under savepoints.
    schemaChanged();
}

// Schema changes are all-or-nothing: a transaction of their own, or a
// savepoint inside the caller's.
void EmbeddedSession::beginDdl() {
    // Inside a caller's transaction a savepoint undoes only the schema change. Outside one, the
    // change gets a transaction of its own.
    const int rc =
        sqlite3_exec(db_, tranCount_ > 0 ? "SAVEPOINT acc_ddl" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        raiseFailure(rc, "BEGIN");
}

void EmbeddedSession::endDdl(bool ok) {
    // The count must match what it was in beginDdl, so that a savepoint is paired with its release
    // and a transaction with its end.
    if (tranCount_ > 0)
        sqlite3_exec(db_, ok ? "RELEASE acc_ddl" : "ROLLBACK TO acc_ddl; RELEASE acc_ddl", nullptr, nullptr, nullptr);
    else if (ok) {
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            // The failed commit is rolled back so no transaction stays open, and schemaChanged
            // runs before raiseFailure is reached.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            schemaChanged();
            raiseFailure(rc, "COMMIT");
        }
    } else {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    schemaChanged();
}

} // namespace ado::embedded
