/*
 * Builds the text of CSql's session statements as plain strings: sysprocesses queries, Kill
 * statements and sp_dboption's single-user switch. Every name or login placed between quotes goes
 * through CSql::SqlText. workstationName supplies the host name that sessionsOnDatabase matches.
 */
#include "SessionStatements.h"
#include "CSql.h"
#include "platform/core/Settings.h"
#include "util/EDiv.h"

namespace sqlsessions {

// For example, "Orders" gives "Orders_".
QString markerTable(const QString& strTable) { return strTable + "_"; }

QString sessionsOnDatabase(const QString& workstation, const QString& database) {
    return "Select sysprocesses.spid, sysprocesses.status, sysdatabases.name from SysProcesses "
           "Inner Join sysdatabases on sysdatabases.dbid = sysprocesses.dbid "
           "Where sysprocesses.Hostname='" +
           CSql::SqlText(workstation) + "' and SysDatabases.Name='" + CSql::SqlText(database) + "'";
}

// For example, spids {12, 40} give "Kill 12" and "Kill 40", in the order given.
QStringList killStatements(const std::vector<qint32>& spids) {
    // The list of sessions always has one element: 0 stands in when nothing was found.
    QStringList statements;
    for (qint32 spid : spids)
        statements << "Kill " + QString::number(spid);
    if (statements.isEmpty())
        statements << "Kill 0";
    return statements;
}

QString sessionsOfLogin(const QString& uID) {
    // The login is upper-cased before quoting and compared with upper(loginame), so the match
    // ignores case; rows whose net_address is a single blank are left out.
    return "select * from sysprocesses where net_address<>' ' and upper(loginame)='" + CSql::SqlText(uID.toUpper()) +
           "'";
}

QString singleUserOption(const QString& database, const QString& value) {
    // value is appended unquoted and as given, after the quoted database name.
    return "sp_dboption '" + CSql::SqlText(database) + "','single user'," + value;
}

QString workstationName() {
    // A setting of only blanks counts as absent. The computer's name is used next, and an empty
    // string comes back when neither is available.
    const QString configured = settings::value("MachineName/Name").toString();
    if (!configured.trimmed().isEmpty())
        return configured;
    QVariant computer;
    if (sharedEDiv().GetMachineName(computer))
        return computer.toString();
    return {};
}

} // namespace sqlsessions
