#pragma once
// SQL Server's errors about sessions, one helper each.
#include "platform/ado/Error.h"

namespace ado::embedded::sessionerr {

[[noreturn]] inline void singleUserInUse(const QString& db) {
    throw Exception(924, "Database '" + db + "' is already open and can only have one user at a time.");
}

// Changing a single-user database's state while its one user is someone else.
[[noreturn]] inline void stateChangeWhileSingleUser(const QString& db) {
    throw Exception(5064, "Changes to the state or options of database '" + db +
                              "' cannot be made at this time. The database is in single-user mode, and a user is "
                              "currently connected to it.");
}

// Making a database single-user while others use it, without rolling them back.
[[noreturn]] inline void stateChangeWhileInUse(const QString& db) {
    throw Exception(5070, "Database state cannot be changed while other users are using the database '" + db + "'");
}

[[noreturn]] inline void killOwnProcess() { throw Exception(6104, "Cannot use KILL to kill your own process."); }

[[noreturn]] inline void notActiveProcess(int spid) {
    throw Exception(6106, "Process ID " + QString::number(spid) + " is not an active process ID.");
}

[[noreturn]] inline void killPermissionDenied() {
    throw Exception(6102, "User does not have permission to use the KILL statement.");
}

[[noreturn]] inline void databaseInUse(const QString& db) {
    throw Exception(3702, "Cannot drop database \"" + db + "\" because it is currently in use.");
}

// What a killed session's client sees on its next call: the server closed the
// connection, and SQL Server's OLE DB provider reports a general network error.
[[noreturn]] inline void connectionKilled() {
    throw Exception(Error{errc::NetworkError,
                          "[DBNETLIB][ConnectionWrite (send()).]General network error. Check your network "
                          "documentation.",
                          "08S01"});
}

} // namespace ado::embedded::sessionerr
