#pragma once
// The SQL Server helper: connections and the small schema helpers. Operations
// that take a connection never open or close it; the others open a private one
// with the process-wide settings and close it before they return.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include <QString>
#include <QVariant>
#include <functional>
#include <map>

class CSql {
public:
    CSql() = default;
    ~CSql(); // releases the locks still held
    CSql(const CSql&) = delete;
    CSql& operator=(const CSql&) = delete;

    // Opens connServer (created by the caller, not open). On failure, false with
    // the server's number and text in errCode / ErrDescription.
    bool CreateDBConnection(const ado::ConnectionPtr& connServer, const QString& Server, const QString& dDataBase,
                            const QString& uID, const QString& Pwd, qint32 lngTimeOut, qint32& errCode,
                            QString& ErrDescription, qint16 TipoAut);
    // The connection string CreateDBConnection sets (never holds the password).
    static QString BuildConnectionString(const QString& Server, const QString& dDataBase, const QString& uID,
                                         qint16 TipoAut);

    bool SQLCheckTable(const ado::ConnectionPtr& conn, const QString& strTable);
    bool SQLCheckField(const ado::ConnectionPtr& conn, const QString& strTable, const QString& strField);
    bool SQLCheckIndex(const ado::ConnectionPtr& conn, const QString& strTable, const QString& strIndexName);
    bool SQLCreateTable(const ado::ConnectionPtr& conn, const QString& strTable);
    bool SQLAddField(const ado::ConnectionPtr& conn, const QString& strTable, const QString& strField,
                     const QString& strTypes);
    bool SQLChangeField(const ado::ConnectionPtr& conn, const QString& strTable, const QString& strField,
                        const QString& strTypes);
    bool SQLDropField(const ado::ConnectionPtr& connActiva, const QString& Table, const QString& Column, qint32& errC,
                      QString& errD);
    bool SQLCreateIndex(const ado::ConnectionPtr& conn, const QString& strName, const QString& strTable,
                        const QString& strFields, bool blnUnique);

    // Runs strSQL on a private connection to DBName; nullptr when it cannot open,
    // or after a failing statement (shown in a message box).
    ado::RecordsetPtr ExecutaSQL(const QString& DBName, const QString& strSQL);
    // Raises ado::Exception when the query fails.
    bool CheckDatabase(const QString& DBName, bool& ByRefNaoSeSabe);
    bool ValidateLogin(const QString& uID, const QString& Pwd, const QString& DBName, bool ShowMsg);
    // Raises ado::Exception when the connection or the query fails.
    bool ValidarLoginSysAdmin(QString uID, QString Pwd);
    bool SQL_CheckLoginSysAdmin(const ado::ConnectionPtr& connActiva);
    QString SQL_GetLoginName(const ado::ConnectionPtr& connActiva, QString& ByRefAccountName);
    // Field names joined by strFieldSep, without its last character; raises when no field is taken.
    QString CreateFieldList(const ado::RecordsetPtr& rstRecordset, const QString& strFieldSep,
                            const QString& ExcludeFields);

    // ---- logins, roles and database access (CSqlSecurity.cpp). Each opens a private
    // connection with the process-wide settings (ChangeDatabaseOwner excepted) and shows
    // the hourglass while its statements run. Names and passwords go into the statements
    // with apostrophes doubled; a password never appears in a message.

    // ROLE: 0 sysadmin .. 6 diskadmin; "" for another code.
    static QString ServerRoleName(qint32 ROLE);
    // ROLE: 0 "db_owner " (trailing blank kept) .. 8 db_denydatawriter; "" for another code.
    static QString DatabaseRoleName(qint32 ROLE);
    bool CreateLogin(const QString& uID, const QString& Pwd, qint32 ROLE);
    bool DeleteLogin(const QString& UIDtoDelete);
    bool SetServerRoleMember(const QString& uID, qint32 ROLE, qint32 Accao);
    bool SetDBRoleMember(const QString& DBName, const QString& uID, qint32 ROLE, qint32 Accao);
    bool ChangePassword(const QString& uID, const QString& oldPWD, const QString& newPWD, bool UseLoginName = false);
    bool DeleteDatabase(const QString& DBName, const QString& Codigo = {});
    bool GrantAcess(const QString& DBName, const QString& uID);
    bool RevokeAccess(const QString& DBName, const QString& uID);
    bool DropUserFromDB(const QString& DBName, const QString& uID);
    bool CheckUserInDB(const QString& DBName, const QString& uID);
    // Info, when given, is told each database's name as the walk reaches it.
    bool DeleteUserFromAllDatabases(const QString& uID, const std::function<void(const QString&)>& Info = {});
    // Makes NewOwner the owner; with LoginName, only of a database that LoginName owns.
    bool ChangeDatabaseOwner(const ado::ConnectionPtr& connToDataBase, QString strDbName, const QString& LoginName = {},
                             const QString& NewOwner = {});

    // ---- table locks, sessions and single-user mode (CSqlSessions.cpp)

    // The cooperative lock on strTabela of database DBName: the marker table strTabela + "_"
    // (appended to the caller's variable) with one row, updated inside a transaction of a
    // connection that this object keeps open until DesActivaLock.
    bool ActivaLock(QString& strTabela, const QString& DBName);
    QVariant DesActivaLock(QString& strTabela, const QString& DBName);
    // True when no session holds the lock on strTable (gets "_" appended) in DBName;
    // raises ado::Exception when a statement fails.
    bool SQLCheckLock(QString& strTable, const QString& DBName);
    // RetInfo: the distinct hosts of the login's sessions, sorted, joined by ", ".
    bool isLoggedOn(const QString& uID, QString* RetInfo = nullptr);
    void KillAllProcessesInCurrentMachine(const QString& DatabaseName);
    bool TrySingleUserMode(const ado::ConnectionPtr& connConnection, const QString& DBName, qint32* ErrorCode = nullptr,
                           QString* ErrorDescription = nullptr);
    bool SetSingleUserMode(const ado::ConnectionPtr& connConnection, const QString& DBName, bool Setting,
                           qint32& ErrorCode, QString& ErrorDescription);

    // ---- structure duplication and stored procedures (CSqlStructure.cpp)

    // A "Create Table" script for a copy of strTable named strDestinTable; "" when the
    // server cannot be reached. Raises ado::Exception when the description cannot be read.
    QString DuplicateStructure(const QString& strServer, const QString& strLogin, const QString& strPwd,
                               const QString& strDatabase, const QString& strTable, const QString& strDestinTable);
    // Replaces the connection's procedures with those of a script split at GO lines.
    QVariant CreateStoredProcedures(const ado::ConnectionPtr& connActiva, QString strToCreate);

    // An identifier as the statements write it: plain and bracketed parts unchanged, the
    // parts of a qualified name (dbo.T) each kept or bracketed, anything else in brackets.
    static QString SqlName(const QString& name);
    // A text for inside '...': apostrophes doubled.
    static QString SqlText(const QString& text);

private:
    bool runChecked(const ado::ConnectionPtr& conn, const QString& statement); // true when it ran
    bool hasRows(const ado::ConnectionPtr& conn, const QString& statement);

    // The locks ActivaLock took (marker table as named, connection), by database and marker
    // table as the server compares names.
    std::map<std::pair<QString, QString>, std::pair<QString, ado::ConnectionPtr>> lockConnections_;
    void releaseLock(const QString& marker, const ado::ConnectionPtr& conn);
    void releaseLocks();
    static void releaseLocksAtExit();
};

// The program's one shared instance, created on first use.
CSql& sharedCSql();
