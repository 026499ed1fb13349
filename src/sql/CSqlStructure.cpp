// CSql: a table's structure as a script, and a database's procedures from a script.
#include "CSql.h"
#include "ProcedureScript.h"
#include "QuietClose.h"
#include "SecretText.h"
#include "SqlGlobals.h"
#include "TableScript.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/MousePointer.h"
#include "util/SqlNames.h"
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The procedures of the connection's database that a script may replace: owner and name.
std::vector<std::pair<QString, QString>> userProcedures(const ado::ConnectionPtr& conn) {
    // An ado::Exception at any point ends the listing and returns the pairs gathered before it, so
    // a failed listing only means fewer procedures are dropped; a missing or closed recordset
    // returns an empty list.
    std::vector<std::pair<QString, QString>> found;
    try {
        auto rs = conn->Execute("sp_stored_procedures");
        if (!rs || rs->State() != ado::ObjectState::Open)
            return found;
        for (; !rs->Eof(); rs->MoveNext()) {
            const QString owner = rs->Fields("PROCEDURE_OWNER").Value().toString();
            // sp_stored_procedures lists names with a ";n" group suffix, so it is stripped before
            // filtering, and the drop uses the plain name.
            const QString name = sql::procedureName(rs->Fields("PROCEDURE_NAME").Value().toString());
            if (sql::isUserProcedure(owner, name))
                found.emplace_back(owner, name);
        }
        rs->Close();
    } catch (const ado::Exception&) {
    }
    return found;
}

// Each statement is sent with adExecuteNoRecords. A failing statement is swallowed, so the
// statements after it still run and the caller hears of no failure.
void runIgnoringFailure(const ado::ConnectionPtr& conn, const QString& statement) {
    try {
        conn->Execute(statement, nullptr, ado::adExecuteNoRecords);
    } catch (const ado::Exception&) {
    }
}

} // namespace

QString CSql::DuplicateStructure(const QString& strServer, const QString& strLogin, const QString& strPwd,
                                 const QString& strDatabase, const QString& strTable, const QString& strDestinTable) {
    auto conn = ado::Connection::create();
    // On failure the error is left in gErrCode and gErrDescription. The password is masked in the
    // global description before it is shown, because server text may quote the statement that held
    // it.
    if (!CreateDBConnection(conn, strServer, strDatabase, strLogin, strPwd, 90, gErrCode, gErrDescription, 0)) {
        gErrDescription = sqlsecret::withoutSecrets(gErrDescription, {strPwd});
        ui::MsgBox(QString::number(gErrCode) + "\r" + gErrDescription, ui::vbCritical);
        return {};
    }
    // This is declared right after the connection opens, so the connection is closed on every
    // later path, including an exception from readTableDescription.
    const sqlclose::CloseOnExit closing(conn);
    // the name as a string argument: sp_help takes dbo.T only when quoted
    const auto columns = sql::readTableDescription(conn->Execute("sp_help N'" + SqlText(strTable) + "'"));
    // Only a temporary destination ("#...") gets a fresh tag. createTableScript also tests the
    // '#', so the empty tag passed otherwise is never used.
    const QString tag = strDestinTable.startsWith(u'#') ? sql::uniqueConstraintTag() : QString();
    return sql::createTableScript(columns, strDestinTable, tag);
}

// Always returns an empty QVariant; a null connection returns before anything is sent.
QVariant CSql::CreateStoredProcedures(const ado::ConnectionPtr& connActiva, QString strToCreate) {
    if (!connActiva)
        return {};
    const ui::Hourglass busy;
    const QStringList statements = sql::procedureStatements(strToCreate);
    // A script that makes no procedure leaves the database's procedures alone.
    if (std::any_of(statements.begin(), statements.end(), sql::createsProcedure)) {
        // Every listed user procedure is dropped before any script statement runs, so the script's
        // CREATE statements do not meet existing names. For example, owner "dbo" and name "p" give
        // the bracketed owner, a '.', then the bracketed name; an empty owner gives the bracketed
        // name alone.
        for (const auto& [owner, name] : userProcedures(connActiva)) {
            const QString qualified = owner.isEmpty() ? sqlnames::bracketed(name)
                                                      : sqlnames::bracketed(owner) + '.' + sqlnames::bracketed(name);
            runIgnoringFailure(connActiva, "Drop Procedure " + qualified);
        }
    }
    // Statements run in script order, each independent of whether the one before it failed.
    for (const QString& statement : statements)
        runIgnoringFailure(connActiva, statement);
    return {};
}
