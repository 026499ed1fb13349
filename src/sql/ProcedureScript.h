#pragma once
// A script of stored-procedure definitions as query tools write it: batches
// separated by lines that hold only "GO".
#include <QString>
#include <QStringList>

namespace sql {

// The statements to send, in order: each batch from its first word "create" on
// (whatever comes before it, a comment or a "use", is left out); batches without
// that word are left out. Batches end at a line holding only "go" in any case,
// blanks around it allowed, after any line end (CR LF, LF or CR) or at the end.
QStringList procedureStatements(const QString& script);

// True when the statement is CREATE [OR ALTER] PROC[EDURE].
bool createsProcedure(const QString& statement);

// A procedure that sp_stored_procedures lists and the script may replace: not one of
// the server's own (sys or INFORMATION_SCHEMA, sp_*, dt_*).
bool isUserProcedure(const QString& owner, const QString& name);

// sp_stored_procedures' PROCEDURE_NAME without its ";n" group number.
QString procedureName(const QString& listed);

} // namespace sql
