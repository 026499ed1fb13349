// CSql's logins, roles and database access, through the server's system procedures.
#include "CSql.h"
#include "QuietClose.h"
#include "SecretText.h"
#include "SqlGlobals.h"
#include "platform/core/Variant.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/MousePointer.h"
#include <array>
#include <optional>

namespace {

using sqlclose::closeQuietly;

// The index is the ROLE code that CreateLogin and SetServerRoleMember pass in, so reordering these
// entries changes which role a given code grants.
const std::array<const char*, 7> kServerRoles = {"sysadmin",     "serveradmin", "setupadmin", "securityadmin",
                                                 "processadmin", "dbcreator",   "diskadmin"};
// db_owner keeps its trailing blank: the server ignores trailing blanks in names.
const std::array<const char*, 9> kDatabaseRoles = {"db_owner ",         "db_accessadmin",    "db_datareader",
                                                   "db_datawriter",     "db_ddladmin",       "db_securityadmin",
                                                   "db_backupoperator", "db_denydatareader", "db_denydatawriter"};

// Both ends are checked, and code is tested against zero before the cast so a negative value
// cannot wrap. For example, code 7 against the seven server roles gives an empty string, and that
// empty name still goes into the statement.
template <std::size_t N> QString roleName(const std::array<const char*, N>& roles, qint32 code) {
    return code >= 0 && static_cast<std::size_t>(code) < N ? QString::fromLatin1(roles[code]) : QString();
}

// Builds a complete literal: O'Brien becomes 'O''Brien'.
QString quoted(const QString& text) { return '\'' + CSql::SqlText(text) + '\''; }

// A private connection with the process-wide settings, left closed when it cannot open:
// the operations that do not test it find out at their first statement.
ado::ConnectionPtr privateConnection(CSql& sql, const QString& database) {
    auto conn = ado::Connection::create();
    qint32 code = 0;
    QString text;
    // CreateDBConnection's result, number and text are all dropped. A failure to open surfaces
    // only when the caller's first run() raises, or is swallowed by tryRun.
    sql.CreateDBConnection(conn, gSQLServer, database, gSQLLogin, gSQLPassword, 600, code, text, 0);
    return conn;
}

// Runs a statement that returns no rows; raises ado::Exception when it fails.
void run(const ado::ConnectionPtr& conn, const QString& statement) {
    // A null pointer raises the same closed-object exception, so callers need to handle only
    // ado::Exception.
    if (!conn)
        throw ado::Exception(ado::errc::ObjectClosed, "Operation is not allowed when the object is closed.");
    conn->Execute(statement, nullptr, ado::adExecuteNoRecords);
}

// A step whose failure the operation passes over; true when it ran.
bool tryRun(const ado::ConnectionPtr& conn, const QString& statement) {
    // Only ado::Exception is swallowed; any other exception still propagates to the operation's
    // caller.
    try {
        run(conn, statement);
        return true;
    } catch (const ado::Exception&) {
        return false;
    }
}

// Runs steps under the hourglass; the pointer is back to the default before the
// failure, if any, is handed back for its message.
template <typename Steps> std::optional<ado::Exception> underHourglass(Steps&& steps) {
    // The RAII pointer is destroyed on return, before the caller shows the copied exception. The
    // message box therefore never appears under the hourglass.
    ui::Hourglass busy;
    try {
        steps();
        return std::nullopt;
    } catch (const ado::Exception& e) {
        return e;
    }
}

// The passwords an operation may have put into a statement, and the connection's own.
QStringList secrets(QStringList passwords = {}) {
    // The connection's own password is always appended, so every message hides it even when the
    // operation put no password into its statements.
    passwords << gSQLPassword;
    return passwords;
}

QString safeText(const QString& description, const QStringList& hidden) {
    return sqlsecret::withoutSecrets(description, hidden);
}

// The number and the text are separated by a carriage return.
void showCritical(qint32 number, const QString& description, const QStringList& hidden) {
    ui::MsgBox(QString::number(number) + "\r" + safeText(description, hidden), ui::vbCritical);
}

// The number runs straight into the text with no separator, in an OK-only box.
void showPlain(const ado::Exception& e, const QStringList& hidden) {
    ui::MsgBox(QString::number(e.number()) + safeText(e.description(), hidden), ui::vbOKOnly);
}

// A " - " separator is used, and only the connection's password is hidden, since owner changes
// carry no other password.
void showOwnerChangeFailure(const ado::Exception& e) {
    ui::MsgBox(QString::number(e.number()) + " - " + safeText(e.description(), secrets()), ui::vbCritical);
}

void refuse(const char* text) { ui::MsgBox(QString::fromUtf8(text), ui::vbCritical); }

// These texts are shown verbatim by refuse().
const char* const kNoPasswordText = "A Password tem que ser preenchida !";
const char* const kMayNotDeleteLoginText = "Sem Permissão para eliminar o Utilizador";
const char* const kMayNotText = "Sem Permissão para executar esta operação";

// Names are compared trimmed and lower-cased, so " SA " and "sa" are equal.
QString normalName(const QString& name) { return name.trimmed().toLower(); }

// ChangeDatabaseOwner uses this to skip sp_changedbowner for these four databases.
bool isSystemDatabase(const QString& name) {
    const QString n = normalName(name);
    return n == "master" || n == "model" || n == "msdb" || n == "tempdb";
}

QString fieldText(const ado::RecordsetPtr& rs, const char* field) { return rs->Fields(field).Value().toString(); }

// The field's value is read, not its text: a NULL and an empty string are told apart here, while
// fieldText turns both into "".
bool fieldIsNull(const ado::RecordsetPtr& rs, const char* field) { return !var::hasValue(rs->Fields(field).Value()); }

} // namespace

QString CSql::ServerRoleName(qint32 ROLE) { return roleName(kServerRoles, ROLE); }

QString CSql::DatabaseRoleName(qint32 ROLE) { return roleName(kDatabaseRoles, ROLE); }

// A password of blanks only is refused as well.
bool CSql::CreateLogin(const QString& uID, const QString& Pwd, qint32 ROLE) {
    if (Pwd.trimmed().isEmpty()) {
        refuse(kNoPasswordText);
        return false;
    }
    auto conn = privateConnection(*this, "master");
    const auto failure = underHourglass([&] {
        // The three steps stop at the first failure. Steps already run, such as the login when
        // sp_adduser fails, are not undone.
        run(conn, "sp_addlogin " + quoted(uID) + " , " + quoted(Pwd));
        run(conn, "sp_adduser " + quoted(uID) + " , " + quoted(uID));
        run(conn, "sp_addsrvrolemember " + quoted(uID) + " , " + quoted(ServerRoleName(ROLE)));
    });
    // The connection is closed before any message, so the box never waits with a session still
    // open.
    closeQuietly(conn);
    if (failure) {
        showCritical(failure->number(), failure->description(), secrets({Pwd}));
        return false;
    }
    return true;
}

// Unlike the role operations, a failing or unanswered sysadmin check closes the connection and
// returns false without a message.
bool CSql::DeleteLogin(const QString& UIDtoDelete) {
    auto conn = privateConnection(*this, "master");
    bool admin = false;
    try {
        admin = ValidarLoginSysAdmin({}, {});
    } catch (const ado::Exception&) {
        // the check could not run: nothing is dropped through a server that does not answer
        closeQuietly(conn);
        return false;
    }
    if (!admin) {
        closeQuietly(conn);
        refuse(kMayNotDeleteLoginText);
        return false;
    }
    // The hourglass lasts to the end of the function. A failed drop gives false with no message.
    ui::Hourglass busy;
    const bool dropped = tryRun(conn, "sp_droplogin " + quoted(UIDtoDelete));
    closeQuietly(conn);
    return dropped;
}

bool CSql::SetServerRoleMember(const QString& uID, qint32 ROLE, qint32 Accao) {
    auto conn = privateConnection(*this, "master");
    try {
        if (!ValidarLoginSysAdmin({}, {})) {
            closeQuietly(conn);
            refuse(kMayNotText);
            return false;
        }
        run(conn, "use master");
    } catch (const ado::Exception& e) {
        closeQuietly(conn);
        showPlain(e, secrets());
        return false;
    }
    // Only Accao 1 adds; every other value drops the membership.
    const QString procedure = Accao == 1 ? "sp_addsrvrolemember " : "sp_dropsrvrolemember ";
    const auto failure =
        underHourglass([&] { run(conn, procedure + quoted(uID) + " , " + quoted(ServerRoleName(ROLE))); });
    closeQuietly(conn);
    if (failure) {
        showPlain(*failure, secrets());
        return false;
    }
    return true;
}

// The connection opens on DBName and the statement then switches to it again. For example, ROLE 0
// sends 'db_owner ' with its blank.
bool CSql::SetDBRoleMember(const QString& DBName, const QString& uID, qint32 ROLE, qint32 Accao) {
    auto conn = privateConnection(*this, DBName);
    try {
        if (!ValidarLoginSysAdmin({}, {})) {
            closeQuietly(conn);
            refuse(kMayNotText);
            return false;
        }
        // Both the permission check and this switch report their exception through the same plain
        // message.
        run(conn, "use " + SqlName(DBName));
    } catch (const ado::Exception& e) {
        closeQuietly(conn);
        showPlain(e, secrets());
        return false;
    }
    // The role first: sp_addrolemember and sp_droprolemember take the role, then the member.
    const QString procedure = Accao == 1 ? "sp_addrolemember " : "sp_droprolemember ";
    const auto failure =
        underHourglass([&] { run(conn, procedure + quoted(DatabaseRoleName(ROLE)) + " , " + quoted(uID)); });
    closeQuietly(conn);
    if (failure) {
        showPlain(*failure, secrets());
        return false;
    }
    return true;
}

// The old password decides the statement. A blank one sends NULL and names uID. With UseLoginName,
// old, new and uID are sent. Otherwise no login is named.
bool CSql::ChangePassword(const QString& uID, const QString& oldPWD, const QString& newPWD, bool UseLoginName) {
    auto conn = privateConnection(*this, "master");
    QString statement;
    // Blanks-only also counts as no old password.
    if (oldPWD.trimmed().isEmpty())
        statement = "sp_password NULL , " + quoted(newPWD) + " , " + quoted(uID);
    else if (UseLoginName)
        statement = "sp_password " + quoted(oldPWD) + " , " + quoted(newPWD) + " , " + quoted(uID);
    else
        statement = "sp_password " + quoted(oldPWD) + " , " + quoted(newPWD);
    const auto failure = underHourglass([&] { run(conn, statement); });
    closeQuietly(conn);
    if (failure) {
        showPlain(*failure, secrets({oldPWD, newPWD}));
        return false;
    }
    return true;
}

// Unlike privateConnection, a failure to open is reported here through the process-wide error
// globals, and nothing else is tried.
bool CSql::DeleteDatabase(const QString& DBName, const QString& Codigo) {
    auto conn = ado::Connection::create();
    if (!CreateDBConnection(conn, gSQLServer, "master", gSQLLogin, gSQLPassword, 600, gErrCode, gErrDescription, 0)) {
        showCritical(gErrCode, gErrDescription, secrets());
        return false;
    }
    const auto failure = underHourglass([&] {
        run(conn, "use master");
        run(conn, "drop database " + SqlName(DBName));
        // The configuration row is deleted only after the drop succeeded. A failed drop leaves the
        // row in place.
        if (!Codigo.isEmpty()) {
            run(conn, "use vantiroconfig");
            run(conn, "delete from empresas where codigo=" + quoted(Codigo));
        }
    });
    closeQuietly(conn);
    if (failure) {
        showCritical(failure->number(), failure->description(), secrets());
        return false;
    }
    return true;
}

// The result reflects only sp_grantdbaccess. The switch and the three role additions may fail
// without changing it.
bool CSql::GrantAcess(const QString& DBName, const QString& uID) {
    auto conn = privateConnection(*this, DBName);
    bool granted = false;
    {
        ui::Hourglass busy;
        tryRun(conn, "use " + SqlName(DBName));
        granted = tryRun(conn, "sp_grantdbaccess " + quoted(uID));
        // The role names are fixed literals, so they skip quoted().
        for (const char* role : {"db_datawriter", "db_datareader", "db_owner"})
            tryRun(conn, QString("sp_addrolemember '") + role + "'," + quoted(uID));
    }
    closeQuietly(conn);
    return granted;
}

// As with granting, the result is the revoke step alone.
bool CSql::RevokeAccess(const QString& DBName, const QString& uID) {
    auto conn = privateConnection(*this, DBName);
    bool revoked = false;
    {
        ui::Hourglass busy;
        tryRun(conn, "use " + SqlName(DBName));
        revoked = tryRun(conn, "sp_revokedbaccess " + quoted(uID));
        // Once the user is gone its memberships are too, so these fail then; they only
        // matter when the revoke itself failed.
        for (const char* role : {"db_datawriter", "db_datareader", "db_owner"})
            tryRun(conn, QString("sp_droprolemember '") + role + "'," + quoted(uID));
    }
    closeQuietly(conn);
    return revoked;
}

// The result is the drop step alone; a failed switch is passed over.
bool CSql::DropUserFromDB(const QString& DBName, const QString& uID) {
    auto conn = privateConnection(*this, DBName);
    bool dropped = false;
    {
        ui::Hourglass busy;
        tryRun(conn, "use " + SqlName(DBName));
        dropped = tryRun(conn, "sp_dropuser " + quoted(uID));
    }
    closeQuietly(conn);
    return dropped;
}

// A database that cannot be opened gives false with no message, just like a user that is not
// found.
bool CSql::CheckUserInDB(const QString& DBName, const QString& uID) {
    auto conn = ado::Connection::create();
    qint32 code = 0;
    QString text;
    if (!CreateDBConnection(conn, gSQLServer, DBName, gSQLLogin, gSQLPassword, 600, code, text, 0)) {
        closeQuietly(conn);
        return false;
    }
    // The match ignores case and blanks around the name: uID " joe " matches loginname "JOE".
    const QString wanted = uID.trimmed().toUpper();
    bool found = false;
    ado::RecordsetPtr rs;
    try {
        run(conn, "use " + SqlName(DBName));
        // trimmed, so that blanks around the name cannot make the server miss the user
        rs = conn->Execute("sp_helpuser " + quoted(uID.trimmed()));
        for (; rs && rs->State() == ado::ObjectState::Open && !rs->Eof(); rs->MoveNext()) {
            if (!fieldIsNull(rs, "loginname") && fieldText(rs, "loginname").trimmed().toUpper() == wanted) {
                found = true;
                break;
            }
        }
    } catch (const ado::Exception&) {
        // Any failing statement, including the switch, counts as the user not being found.
        found = false;
    }
    closeQuietly(rs);
    closeQuietly(conn);
    return found;
}

// The result is true when there are no databases at all. It is false only when a drop of a user
// that is present fails.
bool CSql::DeleteUserFromAllDatabases(const QString& uID, const std::function<void(const QString&)>& Info) {
    auto conn = privateConnection(*this, "master");
    ado::RecordsetPtr rs;
    try {
        // If the master connection did not open, this first statement raises and the walk never
        // starts.
        rs = conn->Execute("Select Name from SysDataBases");
    } catch (const ado::Exception&) {
        closeQuietly(conn);
        return false;
    }
    bool allDropped = true;
    for (; rs && rs->State() == ado::ObjectState::Open && !rs->Eof(); rs->MoveNext()) {
        if (fieldIsNull(rs, "name"))
            continue;
        const QString name = fieldText(rs, "name");
        // Info is told the name before the connection is tried, so databases that are then skipped
        // are reported too.
        if (Info)
            Info(name);
        auto database = ado::Connection::create();
        qint32 code = 0;
        QString text;
        // A database that cannot be opened is skipped and does not affect the result.
        if (!CreateDBConnection(database, gSQLServer, name, gSQLLogin, gSQLPassword, 600, code, text, 0))
            continue;
        // Any database that uID owns is handed to SA before its user is dropped. The result is
        // ignored, and a failure shows its own message.
        ChangeDatabaseOwner(database, name, uID, "SA");
        // CheckUserInDB opens a separate connection of its own, while the drop runs on this one.
        if (CheckUserInDB(name, uID) && !tryRun(database, "sp_Dropuser " + quoted(uID)))
            allDropped = false;
        closeQuietly(database);
    }
    closeQuietly(rs);
    closeQuietly(conn);
    return allDropped;
}

// Returns true only when a change was attempted. The database is the one connToDataBase is using;
// strDbName serves only for the system-database test.
bool CSql::ChangeDatabaseOwner(const ado::ConnectionPtr& connToDataBase, QString strDbName, const QString& LoginName,
                               const QString& NewOwner) {
    const QString owner = normalName(NewOwner);
    // This also covers both names being empty.
    if (owner == normalName(LoginName))
        return false;
    try {
        if (!connToDataBase)
            throw ado::Exception(ado::errc::ObjectClosed, "Operation is not allowed when the object is closed.");
        bool ownerIsUser = false, alreadyOwns = false;
        QString ownerUserName, currentOwner;
        // Reads the users of the connection's current database, not necessarily strDbName.
        auto rs = connToDataBase->Execute("sp_helpuser");
        for (; rs && rs->State() == ado::ObjectState::Open && !rs->Eof(); rs->MoveNext()) {
            // A NULL login reads as "", so the comparisons are guarded by hasLogin.
            const bool hasLogin = !fieldIsNull(rs, "LoginName");
            const QString login = normalName(fieldText(rs, "LoginName"));
            if (hasLogin && login == owner) {
                ownerIsUser = true;
                ownerUserName = fieldText(rs, "UserName");
            }
            // The row whose user is dbo names the current owner; if several qualify, the last one
            // wins.
            if (normalName(fieldText(rs, "UserName")) == "dbo" && hasLogin) {
                alreadyOwns = login == owner;
                currentOwner = login;
            }
        }
        closeQuietly(rs);
        if (alreadyOwns)
            return false;
        // Named, the login whose ownership is handed over: another login's database stays its own.
        if (!normalName(LoginName).isEmpty() && currentOwner != normalName(LoginName))
            return false;
        // sp_changedbowner refuses a login that is already a user in the database, so that user is
        // dropped first.
        if (ownerIsUser)
            run(connToDataBase, "sp_dropuser " + quoted(ownerUserName));
        // For a system database, true is still returned after the possible user drop, even though
        // the owner is left unchanged.
        if (!isSystemDatabase(strDbName))
            run(connToDataBase, "sp_changedbowner " + quoted(NewOwner));
        return true;
    } catch (const ado::Exception& e) {
        showOwnerChangeFailure(e);
        return false;
    }
}
