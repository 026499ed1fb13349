#pragma once
// Process-wide SQL settings: the form fills the first three from its boxes,
// CreateDBConnection's callers leave the last failure in gErrCode / gErrDescription.
#include <QString>

extern QString gSQLServer;
extern QString gSQLLogin;
extern QString gSQLPassword;
extern qint32 gErrCode;
extern QString gErrDescription;
extern bool gIntegratedSecurity;
extern bool gIsSysAdmin;
