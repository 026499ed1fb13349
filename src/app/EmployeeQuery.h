#pragma once
// The statements that read one employee of a source database. The employee
// code is passed as a parameter, never spliced into the statement.
#include "SourceKind.h"
#include "platform/ado/Recordset.h"

// Name, privilege, password, template text, cards, template count and
// authentication type of one employee (inventory).
ado::RecordsetPtr openEmployeeDetails(const ado::ConnectionPtr& conn, const SourceKind& kind, const QString& code);
// The converted template and its count of one employee (registration).
ado::RecordsetPtr openEmployeeTemplate(const ado::ConnectionPtr& conn, const SourceKind& kind, const QString& code);
