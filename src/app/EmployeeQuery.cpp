/*
 * Builds the two queries that read one employee from a payroll or a time-attendance source. Both
 * go through openWithCode, which binds the employee code as the single input parameter of a
 * command on the given connection and returns the command's recordset. kind.ardun chooses between
 * them: payroll reads the rp_empRelPonto row matched by employee code, and time-attendance reads
 * Empregados alone.
 */
#include "EmployeeQuery.h"
#include "platform/ado/Command.h"

namespace {

ado::RecordsetPtr openWithCode(const ado::ConnectionPtr& conn, const QString& statement, const QString& code) {
    ado::Command command;
    command.setActiveConnection(conn);
    command.setCommandText(statement);
    command.appendParameter(
        command.CreateParameter("@code", ado::adVarWChar, ado::adParamInput, std::max<qint64>(1, code.size()), code));
    return command.Execute();
}

} // namespace

// The payroll statement takes only Nome from Empregados; every other field the caller reads comes
// from the rp_empRelPonto columns.
ado::RecordsetPtr openEmployeeDetails(const ado::ConnectionPtr& conn, const SourceKind& kind, const QString& code) {
    return openWithCode(conn,
                        kind.ardun
                            ? QStringLiteral("Select * from Empregados Where Codigo=? ")
                            : QStringLiteral("Select Empregados.Nome, rp_empRelPonto.* from Empregados Inner Join "
                                             "rp_empRelPonto on rp_emprelponto.empregado = empregados.codigo "
                                             "Where empregados.Codigo=? "),
                        code);
}

// Payroll templates are matched on Rp_EmpRelPonto.Empregado, and time-attendance ones on
// Empregados.Codigo.
ado::RecordsetPtr openEmployeeTemplate(const ado::ConnectionPtr& conn, const SourceKind& kind, const QString& code) {
    return openWithCode(conn,
                        kind.ardun
                            ? QStringLiteral("Select byteImpressao1, Impressao1TemplateCount from Empregados "
                                             "Where Codigo=? ")
                            : QStringLiteral("Select byteImpressao1, Impressao1TemplateCount from Rp_EmpRelPonto "
                                             "Where Empregado=?"),
                        code);
}
