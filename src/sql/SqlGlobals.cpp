/*
 * Defines the process-wide SQL settings and last-error globals, which start with no error code, no
 * integrated security and no sysadmin rights.
 */
#include "SqlGlobals.h"

QString gSQLServer;
QString gSQLLogin;
QString gSQLPassword;
qint32 gErrCode = 0;
QString gErrDescription;
bool gIntegratedSecurity = false;
bool gIsSysAdmin = false;
