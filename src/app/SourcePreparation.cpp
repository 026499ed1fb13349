/*
 * Prepares one qualifying source database on the connection SourcePass left open. It adds the
 * service's columns, runs fidrelo once for the configuration table and once per employee, and
 * points the configuration row at the new server. The order matters: the columns must exist before
 * fidrelo fills them, and the configuration row is read after its own conversion so that the
 * administrator's converted template reaches the RunContext. Each employee's outcome is counted in
 * the run summary.
 */
#include "SourcePreparation.h"
#include "crypto/StoredPassword.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Variant.h"
#include "platform/ui/EventPump.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"

namespace {

// One column the service needs, with the SQL type text that is passed to SQLAddField.
struct AddedColumn {
    bool configuration; // in the configuration table, else in the employee table
    const char* name;
    const char* type;
};

// The columns the service needs, in the order they are added.
constexpr AddedColumn kAddedColumns[] = {
    {true, "byteNacAdminFir", "image null"},     {true, "NacAdminTemplateCount", "smallint null"},
    {true, "ServerNew", "smallint null"},        {true, "NitSQL", "varchar (128) null"},
    {true, "NitSQLLogin", "varchar (128) null"}, {true, "NitSQLPassword", "text null"},
    {false, "byteImpressao1", "image null"},     {false, "Impressao1TemplateCount", "smallint null"},
};

// fidrelo's exit codes (docs/fidrelo.md).
constexpr int kFidreloConverted = 0;
// Any other result counts as a failed employee.
constexpr int kFidreloRefused = 1;

} // namespace

SourcePreparation::SourcePreparation(RunEnvironment& env, const QString& database, int databaseNumber,
                                     int databaseCount)
    : env_(env), database_(database), kind_(SourceKind::ofDatabase(database)), databaseNumber_(databaseNumber),
      databaseCount_(databaseCount) {}

// Ten fields joined by semicolons: server, login, empty password, database, table, key column,
// key, and three column names. For the configuration table the key column and key stay empty; for
// an employee the key names that one row.
QString SourcePreparation::fidreloParameters(const QString& database, const SourceKind& kind, bool configuration,
                                             const QString& key) {
    QStringList fields{gSQLServer, gSQLLogin, QString(), database};
    if (configuration)
        fields << kind.configTable.toLower() << QString() << QString() << "nacadminfir"
               << "bytenacadminfir"
               << "nacadmintemplatecount";
    else
        fields << kind.employeeTable.toLower() << (kind.ardun ? "Codigo" : "empregado") << key << "impressao1"
               << "byteimpressao1"
               << "impressao1templatecount";
    return fields.join(';');
}

void SourcePreparation::run() {
    // Does nothing unless the source connection is open, as SourcePass leaves it for a qualifying
    // database.
    if (!env_.connSource || env_.connSource->State() != ado::ObjectState::Open)
        return;
    env_.caption(QStringLiteral("Convertendo Impressões Digitais dos Utilizadores"), databaseNumber_, databaseCount_);
    addColumns();
    convert(true);
    updateConfigurationRow();

    const QStringList keys = employeeKeys();
    // For example, a database ending in "0012", kind digit "0" and key "00042" give the user ID
    // "0001200042".
    const QString company = database_.right(4);
    for (int i = 0; i < keys.size(); ++i) {
        const QString userId = kind_.kindDigit + company + keys[i];
        env_.write("Início ConvertFP User " + userId);
        env_.caption("Convertendo FP do Utilizador " + userId, i + 1, static_cast<int>(keys.size()));
        // Lets the window process events between one employee's conversion and the next.
        ui::DoEvents();
        const LaunchResult result = convert(false, keys[i]);
        if (result == kFidreloConverted)
            ++env_.summary.employeesConverted;
        else if (result == kFidreloRefused)
            env_.summary.employeesRefused << userId;
        else
            env_.summary.employeesFailed << userId;
    }
    env_.closeSource();
    ++env_.summary.databasesPrepared;
}

void SourcePreparation::addColumns() {
    env_.write(QStringLiteral("Início ActConfigura"));
    for (const AddedColumn& c : kAddedColumns)
        sharedCSql().SQLAddField(env_.connSource, c.configuration ? kind_.configTable : kind_.employeeTable, c.name,
                                 c.type);
    env_.write(QStringLiteral("Fim ActConfigura"));
}

LaunchResult SourcePreparation::convert(bool configuration, const QString& key) {
    // fidrelo gets the parameter string as its one argument; the SQL password is passed
    // separately, which matches the empty third field.
    return ShellExecuteAndWait(programFolder() + "/fidrelo", true, nullptr,
                               {fidreloParameters(database_, kind_, configuration, key)}, gSQLPassword);
}

void SourcePreparation::updateConfigurationRow() {
    auto row = ado::Recordset::create();
    // Opened dynamic and optimistic so that the row can be changed and written back with Update.
    row->Open("Select * from " + kind_.configTable, env_.connSource, ado::adOpenDynamic, ado::adLockOptimistic);
    if (!row->Eof()) {
        const QVariant block = row->Fields("byteNacAdminFir").Value();
        env_.ctx.adminTemplate = var::hasValue(block) ? block.toByteArray() : QByteArray();
        env_.ctx.adminTemplateCount = static_cast<qint16>(row->Fields("NacAdminTemplateCount").Value().toInt());
        // Only the first row is read and changed; a table with no row leaves the context's
        // template untouched.
        row->Fields("ServerNew").setValue(static_cast<qint16>(1));
        row->Fields("NitSQL").setValue(gSQLServer);
        row->Fields("NitSQLLogin").setValue(gSQLLogin);
        // Enciphered by the same routine whose counterpart readConfigurationRow uses to decipher
        // the administrator password.
        row->Fields("NitSQLPassword").setValue(EncryptStoredPassword(gSQLPassword));
        row->Update();
    }
    row->Close();
}

QStringList SourcePreparation::employeeKeys() {
    auto employees = ado::Recordset::create();
    employees->Open("Select * from " + kind_.employeeTable.toLower(), env_.connSource, ado::adOpenForwardOnly,
                    ado::adLockReadOnly);
    QStringList keys;
    for (; !employees->Eof(); employees->MoveNext()) {
        const QVariant key = employees->Fields(kind_.keyColumn).Value();
        // An empty key would make fidrelo convert the whole table again, once per such row.
        if (var::hasValue(key) && !key.toString().isEmpty())
            keys << key.toString();
    }
    employees->Close();
    return keys;
}
