#pragma once
// The SQL Server helper: connections and the small schema helpers. Operations
// that take a connection never open or close it; the others open a private one
// with the process-wide settings and close it before they return.
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include <QString>

class CSql {
public:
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

    // An identifier as the statements write it: plain and bracketed parts unchanged, the
    // parts of a qualified name (dbo.T) each kept or bracketed, anything else in brackets.
    static QString SqlName(const QString& name);
    // A text for inside '...': apostrophes doubled.
    static QString SqlText(const QString& text);

private:
    bool runChecked(const ado::ConnectionPtr& conn, const QString& statement); // true when it ran
    bool hasRows(const ado::ConnectionPtr& conn, const QString& statement);
};

// The program's one shared instance, created on first use.
CSql& sharedCSql();
