/*
 * Builds and runs SQL Server statements over ado connections: connection strings, existence checks
 * through catalog procedures, schema changes, and login and role queries. Names are bracket-quoted
 * through sqlnames, and string values go through SqlText before being spliced into statements.
 * runChecked and hasRows turn any ado::Exception into false. CreateDBConnection and SQLDropField
 * also return the error number and text through out-parameters. ExecutaSQL, CheckDatabase and
 * ValidarLoginSysAdmin open their own connection from the g* globals, and sharedCSql hands out one
 * shared instance.
 */
#include "CSql.h"
#include "SqlGlobals.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ui/MessageService.h"
#include "util/EDiv.h"
#include "util/SqlNames.h"

namespace {

using sqlnames::bracketed;

// A table as the key and index statements name it: a one-part name in [dbo],
// a qualified name as given.
QString dboTable(const QString& name) {
    // A name of two or more parts goes through SqlName. A one-part name gets the [dbo] prefix, and
    // a name that does not split into parts is bracketed whole.
    const auto parts = sqlnames::parts(name);
    if (parts && parts->size() > 1)
        return CSql::SqlName(name);
    return "[dbo]." + bracketed(parts ? parts->front().value : name);
}

// The table's own name, without owner, database or brackets.
QString baseName(const QString& name) {
    const auto parts = sqlnames::parts(name);
    // The last part, so an owner-qualified name gives just the table; a name that does not split
    // is returned as given.
    return parts ? parts->back().value : name;
}

// An index name in brackets, unless it came bracketed.
QString indexName(const QString& name) {
    const auto parts = sqlnames::parts(name);
    // Returning a single bracketed part unchanged keeps it from being bracketed twice.
    if (parts && parts->size() == 1 && parts->front().bracketed)
        return name;
    return bracketed(name);
}

} // namespace

CSql& sharedCSql() {
    // Function-local static, created on the first call and shared by every caller.
    static CSql instance;
    return instance;
}

QString CSql::SqlName(const QString& name) { return sqlnames::quoted(name); }

QString CSql::SqlText(const QString& text) { return sqlnames::text(text); }

QString CSql::BuildConnectionString(const QString& Server, const QString& dDataBase, const QString& uID,
                                    qint16 TipoAut) {
    // TipoAut 1 forces a SQL login. TipoAut 0 follows gIntegratedSecurity, and any other value
    // uses integrated security.
    const bool sqlLogin = TipoAut == 1 || (TipoAut == 0 && !gIntegratedSecurity);
    using ado::ConnectionString;
    // Each value is quoted through ConnectionString::quoteValue. The password never enters the
    // string.
    if (sqlLogin)
        return "Provider=SQLOLEDB.1;Persist Security Info=False;User ID=" + ConnectionString::quoteValue(uID) +
               ";Initial Catalog=" + ConnectionString::quoteValue(dDataBase) +
               ";Data Source=" + ConnectionString::quoteValue(Server);
    return "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Initial Catalog=" +
           ConnectionString::quoteValue(dDataBase) + ";Data Source=" + ConnectionString::quoteValue(Server);
}

bool CSql::CreateDBConnection(const ado::ConnectionPtr& connServer, const QString& Server, const QString& dDataBase,
                              const QString& uID, const QString& Pwd, qint32 lngTimeOut, qint32& errCode,
                              QString& ErrDescription, qint16 TipoAut) {
    try {
        // A null connection is reported as error 3709 through the same out-parameters as a failed
        // open.
        if (!connServer)
            throw ado::Exception(3709, "The connection cannot be used to perform this operation.");
        connServer->setCommandTimeout(lngTimeOut);
        connServer->setConnectionTimeout(lngTimeOut);
        connServer->setConnectionString(BuildConnectionString(Server, dDataBase, uID, TipoAut));
        // The password goes only to Open, never into the stored string.
        connServer->Open(QString(), QString(), Pwd);
        return true;
    } catch (const ado::Exception& e) {
        errCode = e.number();
        ErrDescription = e.description();
        return false;
    }
}

bool CSql::runChecked(const ado::ConnectionPtr& conn, const QString& statement) {
    try {
        // A null connection gives false. The affected-row count is requested and then ignored.
        if (!conn)
            return false;
        qint64 affected = 0;
        conn->Execute(statement, &affected, ado::adOptionUnspecified);
        return true;
    } catch (const ado::Exception&) {
        return false;
    }
}

bool CSql::hasRows(const ado::ConnectionPtr& conn, const QString& statement) {
    try {
        if (!conn)
            return false;
        auto rs = conn->Execute(statement);
        // A statement that returns no open recordset counts as finding nothing. The recordset is
        // closed after the check.
        if (!rs || rs->State() != ado::ObjectState::Open)
            return false;
        const bool found = !sharedEDiv().IsVazio(rs);
        rs->Close();
        return found;
    } catch (const ado::Exception&) {
        return false;
    }
}

bool CSql::SQLCheckTable(const ado::ConnectionPtr& conn, const QString& strTable) {
    // The catalog procedures take the table name as a quoted string, hence SqlText and not
    // SqlName.
    return hasRows(conn, "sp_tables @table_name = '" + SqlText(strTable) + "'");
}

bool CSql::SQLCheckField(const ado::ConnectionPtr& conn, const QString& strTable, const QString& strField) {
    return hasRows(conn,
                   "sp_columns @table_name = '" + SqlText(strTable) + "',@COLUMN_NAME='" + SqlText(strField) + "'");
}

bool CSql::SQLCheckIndex(const ado::ConnectionPtr& conn, const QString& strTable, const QString& strIndexName) {
    return hasRows(conn, "sp_indexes @table_name = '" + SqlText(strTable) + "' , @index_name= '" +
                             SqlText(strIndexName) + "'");
}

bool CSql::SQLCreateTable(const ado::ConnectionPtr& conn, const QString& strTable) {
    const QString table = SqlName(strTable);
    // Creates the table with its NumRegisto identity column, then adds a nonclustered primary key
    // named PK_ plus the base name. The key is tried only after the create succeeds; if the key
    // step fails, the table stays without it.
    if (!runChecked(conn, " create table " + table + " ( NumRegisto numeric (18,0) identity (1,1) not null )"))
        return false;
    return runChecked(conn, "ALTER TABLE " + dboTable(strTable) + " WITH NOCHECK ADD  CONSTRAINT " +
                                bracketed("PK_" + baseName(strTable)) +
                                " PRIMARY KEY  NONCLUSTERED  ( [NumRegisto] )  ON [PRIMARY]");
}

bool CSql::SQLAddField(const ado::ConnectionPtr& conn, const QString& strTable, const QString& strField,
                       const QString& strTypes) {
    // strTypes is spliced in as given, so it must be a complete column-type clause.
    return runChecked(conn, " alter table " + SqlName(strTable) + " add " + SqlName(strField) + " " + strTypes);
}

bool CSql::SQLChangeField(const ado::ConnectionPtr& conn, const QString& strTable, const QString& strField,
                          const QString& strTypes) {
    return runChecked(conn,
                      " alter table " + SqlName(strTable) + " ALTER COLUMN " + SqlName(strField) + " " + strTypes);
}

bool CSql::SQLDropField(const ado::ConnectionPtr& connActiva, const QString& Table, const QString& Column, qint32& errC,
                        QString& errD) {
    try {
        // Unlike the runChecked helpers, this keeps the error number and text for the caller.
        if (!connActiva)
            throw ado::Exception(3709, "The connection cannot be used to perform this operation.");
        connActiva->Execute("Alter Table " + SqlName(Table) + " Drop Column " + SqlName(Column));
        return true;
    } catch (const ado::Exception& e) {
        errC = e.number();
        errD = e.description();
        return false;
    }
}

bool CSql::SQLCreateIndex(const ado::ConnectionPtr& conn, const QString& strName, const QString& strTable,
                          const QString& strFields, bool blnUnique) {
    // strFields is spliced in as given, between the parentheses.
    return runChecked(conn, QString(blnUnique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + indexName(strName) +
                                " on " + dboTable(strTable) + " ( " + strFields + " ) ON [PRIMARY]");
}

ado::RecordsetPtr CSql::ExecutaSQL(const QString& DBName, const QString& strSQL) {
    auto conn = ado::Connection::create();
    qint32 code = 0;
    QString text;
    // Opens a fresh connection with the global login, timeout 600 and TipoAut 0. A failed
    // connection gives nullptr with no message; an execution error shows the number and
    // description in a critical message box.
    if (!CreateDBConnection(conn, gSQLServer, DBName, gSQLLogin, gSQLPassword, 600, code, text, 0))
        return nullptr;
    try {
        auto rs = conn->Execute(strSQL);
        conn->Close();
        return rs;
    } catch (const ado::Exception& e) {
        ui::MsgBox(QString::number(e.number()) + "\r" + e.description(), ui::vbCritical);
        return nullptr;
    }
}

bool CSql::CheckDatabase(const QString& DBName, bool& ByRefNaoSeSabe) {
    auto conn = ado::Connection::create();
    // A failed connection sets ByRefNaoSeSabe to true, meaning the question could not be asked;
    // the error lands in gErrCode and gErrDescription.
    if (!CreateDBConnection(conn, gSQLServer, "master", gSQLLogin, gSQLPassword, 600, gErrCode, gErrDescription, 0)) {
        ByRefNaoSeSabe = true;
        return false;
    }
    // Both sides are compared upper-cased, so the match ignores case.
    auto rs = conn->Execute("Select Name from SysDataBases Where upper(Name)='" + SqlText(DBName.toUpper()) + "'");
    if (sharedEDiv().IsVazio(rs)) {
        // false here means the server was asked and has no such database.
        ByRefNaoSeSabe = false;
        return false;
    }
    conn->Close();
    return true;
}

bool CSql::ValidateLogin(const QString& uID, const QString& Pwd, const QString& DBName, bool ShowMsg) {
    auto conn = ado::Connection::create();
    try {
        qint32 code = 0;
        QString text;
        // Uses a 15-second timeout instead of the 600 used elsewhere. The connection exists only
        // to test the credentials and is closed at once.
        if (!CreateDBConnection(conn, gSQLServer, DBName, uID, Pwd, 15, code, text, 0))
            return false;
        conn->Close();
        return true;
    } catch (const ado::Exception& e) {
        if (conn->State() == ado::ObjectState::Open)
            conn->Close();
        if (ShowMsg)
            ui::MsgBox(QString::number(e.number()) + "\r" + e.description(), ui::vbCritical);
        return false;
    }
}

bool CSql::ValidarLoginSysAdmin(QString uID, QString Pwd) {
    // With integrated security, the stored flag answers without any query.
    if (gIntegratedSecurity)
        return gIsSysAdmin;
    auto conn = ado::Connection::create();
    qint32 code = 0;
    QString text;
    // Connects with the global login, not with uID; uID is then checked against the listed
    // sysadmin members.
    CreateDBConnection(conn, gSQLServer, "master", gSQLLogin, gSQLPassword, 600, code, text, 0);
    // With no user and no password given, the global login is the one checked.
    if (uID.isEmpty() && Pwd.isEmpty())
        uID = gSQLLogin;
    auto rs = conn->Execute("sp_helpsrvrolemember 'sysadmin'");
    bool member = false;
    // Names are compared trimmed and upper-cased.
    const QString wanted = uID.trimmed().toUpper();
    while (rs && rs->State() == ado::ObjectState::Open && !rs->Eof()) {
        if (rs->Fields("membername").Value().toString().trimmed().toUpper() == wanted) {
            member = true;
            break;
        }
        rs->MoveNext();
    }
    if (rs && rs->State() == ado::ObjectState::Open)
        rs->Close();
    conn->Close();
    return member;
}

bool CSql::SQL_CheckLoginSysAdmin(const ado::ConnectionPtr& connActiva) {
    if (!connActiva)
        throw ado::Exception(3709, "The connection cannot be used to perform this operation.");
    // Asks about the connection's own login. Only 1 counts as membership, and an empty result
    // gives false.
    auto rs = connActiva->Execute("select IS_SRVROLEMEMBER ('sysadmin') as SysAdmin");
    bool admin = false;
    if (!sharedEDiv().IsVazio(rs))
        admin = rs->Fields("SysAdmin").Value().toInt() == 1;
    rs->Close();
    return admin;
}

QString CSql::SQL_GetLoginName(const ado::ConnectionPtr& connActiva, QString& ByRefAccountName) {
    // Each query has its own try, so a failure in one still leaves the other's result. Both
    // results start empty and stay empty on failure.
    ByRefAccountName.clear();
    QString login;
    try {
        auto rs = connActiva->Execute("Select SUser_SName() as LoginName");
        if (!sharedEDiv().IsVazio(rs))
            login = rs->Fields("LoginName").Value().toString();
        rs->Close();
    } catch (const ado::Exception&) {
    }
    try {
        auto rs = ado::Recordset::create();
        rs->Open("xp_logininfo ", connActiva, ado::adOpenDynamic, ado::adLockOptimistic);
        // Takes the "account name" column of the first row only.
        ByRefAccountName = rs->Fields("account name").Value().toString();
        rs->Close();
    } catch (const ado::Exception&) {
    }
    return login;
}

QString CSql::CreateFieldList(const ado::RecordsetPtr& rstRecordset, const QString& strFieldSep,
                              const QString& ExcludeFields) {
    if (!rstRecordset)
        throw ado::Exception(ado::errc::ObjectClosed, "Operation is not allowed when the object is closed.");
    const QString excluded = ExcludeFields.toUpper();
    // A blank exclusion list turns filtering off.
    const bool filter = !ExcludeFields.trimmed().isEmpty();
    QString list;
    for (int i = 0; i < rstRecordset->FieldCount(); ++i) {
        const QString name = rstRecordset->Fields(i).Name();
        // A field is skipped when its upper-cased name occurs anywhere inside the upper-cased
        // exclusion text.
        if (filter && excluded.contains(name.toUpper()))
            continue;
        list += name + strFieldSep;
    }
    // A recordset left with no names raises error 5.
    if (list.isEmpty())
        throw ado::Exception(5, "Invalid procedure call or argument");
    // chop removes one character: with "," as separator, "A,B," becomes "A,B".
    list.chop(1);
    return list;
}
