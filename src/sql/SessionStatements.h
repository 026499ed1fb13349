#pragma once
// The statements of CSql's session operations, built apart from the connections
// that send them so that what goes to the server can be read and checked.
#include <QString>
#include <QStringList>
#include <vector>

namespace sqlsessions {

// The marker table that stands for a lock on strTable.
QString markerTable(const QString& strTable);

// The sessions of workstation on database, with their spid.
QString sessionsOnDatabase(const QString& workstation, const QString& database);
// One "Kill n" per session found; "Kill 0" alone when none was.
QStringList killStatements(const std::vector<qint32>& spids);

// The sessions of login uID that came with a network address.
QString sessionsOfLogin(const QString& uID);

// sp_dboption's single-user switch to value ("true", "False" ...), the database named as a string.
QString singleUserOption(const QString& database, const QString& value);

// This workstation as the server lists it: the setting MachineName/Name, else the computer's name.
QString workstationName();

} // namespace sqlsessions
