#pragma once
// SQL Server's errors about sessions and database modes, one helper each, in the
// style of ServerErrors.h: "throw sqlerr::singleUserInUse(db);".
#include "platform/ado/Error.h"
#include <QString>

namespace ado::embedded::sqlerr {

inline Exception singleUserInUse(const QString& db) {
    return Exception(924, "Database '" + db + "' is already open and can only have one user at a time.");
}
// Changing a single-user database's state while its one user is someone else.
inline Exception stateChangeWhileSingleUser(const QString& db) {
    return Exception(5064, "Changes to the state or options of database '" + db +
                               "' cannot be made at this time. The database is in single-user mode, and a user is "
                               "currently connected to it.");
}
// Making a database single-user while others use it, without rolling them back.
inline Exception stateChangeWhileInUse(const QString& db) {
    return Exception(5070, "Database state cannot be changed while other users are using the database '" + db + "'");
}
inline Exception alterDatabaseInTransaction() {
    return Exception(226, "ALTER DATABASE statement not allowed within multi-statement transaction.");
}
inline Exception cannotAlterDatabase(const QString& db) {
    return Exception(5011, "User does not have permission to alter database '" + db +
                               "', the database does not exist, or the database is not in a state that allows "
                               "access checks.");
}
inline Exception optionNotInMaster(const QString& option) {
    return Exception(5058, "Option '" + option + "' cannot be set in database 'master'.");
}
inline Exception noSuchDatabaseForOption(const QString& db) {
    return Exception(15010, "The database '" + db + "' does not exist. Use sp_helpdb to show available databases.");
}
inline Exception dboptionUsage() {
    return Exception(15241, "Usage: sp_dboption [dbname [,optname [,'true' | 'false']]]");
}
inline Exception killOwnProcess() { return Exception(6104, "Cannot use KILL to kill your own process."); }
inline Exception notActiveProcess(int spid) {
    return Exception(6106, "Process ID " + QString::number(spid) + " is not an active process ID.");
}
inline Exception killPermissionDenied() {
    return Exception(6102, "User does not have permission to use the KILL statement.");
}
// What a killed session's client sees on its next call: the server closed the
// connection, and SQL Server's OLE DB provider reports a general network error.
inline Exception connectionKilled() {
    return Exception(Error{errc::NetworkError,
                           "[DBNETLIB][ConnectionWrite (send()).]General network error. Check your network "
                           "documentation.",
                           "08S01"});
}

} // namespace ado::embedded::sqlerr
