/*
 * Finds the payroll and time-attendance databases on the server, tests each one, and hands each
 * qualifying one to a handler while the source connection is still open on it. run lists the names
 * through the master connection. For each one, qualifies opens it and reads its first
 * configuration row into the shared RunContext. It then checks that the access server answers and
 * accepts the administrator. The context keeps the last address it was given, so a database with
 * an empty address depends on the databases before it in the list. Each verdict and its reason are
 * kept for the caller.
 */
#include "SourcePass.h"
#include "SourcePreparation.h"
#include "crypto/StoredPassword.h"
#include "platform/acsdk/AppAcServerLink.h"
#include "platform/ado/Recordset.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"

namespace {

const QString kConfigurationColumns =
    QStringLiteral("Select IsNull(IpAddr,'') as IpAddr, IsNull(Port,0) as Port, IsNull(NacAdminPwd,'') as NacAdminPwd, "
                   "IsNull(NacAdminTipoAut,0) as NacAdminTipoAut , IsNull(NacAdminRf1,'') as NacAdminRF1, "
                   "IsNull(NacAdminRf2,'') as NacAdminRF2 ");

QString configurationQuery(const SourceKind& kind) {
    // The payroll text has two blanks before "from".
    return kConfigurationColumns +
           (kind.ardun ? QStringLiteral("from Configura") : QStringLiteral(" from RP_Configura"));
}

} // namespace

// Read forward-only and read-only; run numbers the databases by the order in which this query
// returns them.
QStringList candidateDatabases(const ado::ConnectionPtr& connMaster) {
    auto list = ado::Recordset::create();
    list->Open(QStringLiteral("Select name from sysdatabases where (name like 'Vantiro%' or name like 'ArdunPonto%')"),
               connMaster, ado::adOpenForwardOnly, ado::adLockReadOnly);
    QStringList names;
    for (; !list->Eof(); list->MoveNext())
        names << list->Fields("name").Value().toString();
    list->Close();
    return names;
}

ConfigurationRow readConfigurationRow(const ado::ConnectionPtr& conn, const SourceKind& kind) {
    auto config = ado::Recordset::create();
    config->Open(configurationQuery(kind), conn, ado::adOpenForwardOnly, ado::adLockReadOnly);
    ConfigurationRow row;
    // Eof and Bof together mean the query returned no row; when there are several rows, only the
    // first is read.
    if (!(config->Eof() && config->Bof())) {
        row.present = true;
        row.address = config->Fields("IpAddr").Value().toString();
        // The port is kept as a signed 16-bit number, so 40000 is stored as -25536;
        // accessServerAccepts casts it back to unsigned to show it.
        row.port = static_cast<qint16>(config->Fields("Port").Value().toInt());
        row.adminPassword = DecryptStoredPassword(config->Fields("NacAdminPwd").Value().toString());
        row.adminAuthType = static_cast<qint16>(config->Fields("NacAdminTipoAut").Value().toInt());
        row.adminRf1 = config->Fields("NacAdminRF1").Value().toString();
        row.adminRf2 = config->Fields("NacAdminRF2").Value().toString();
    }
    config->Close();
    return row;
}

void RunEnvironment::closeSource() {
    if (connSource && connSource->State() == ado::ObjectState::Open)
        connSource->Close();
}

// The connection object is made once and reused for every database. gErrCode and gErrDescription
// are passed in here, and qualifies reads them for its refusal text.
bool RunEnvironment::openSource(const QString& database, qint32 timeout) {
    if (!connSource)
        connSource = ado::Connection::create();
    return sharedCSql().CreateDBConnection(connSource, gSQLServer, database, gSQLLogin, gSQLPassword, timeout, gErrCode,
                                           gErrDescription, 0);
}

// An empty handler is replaced by one that runs SourcePreparation, so run always has something to
// call.
SourcePass::SourcePass(RunEnvironment& env, Handler handler) : env_(env), handler_(std::move(handler)) {
    if (!handler_)
        handler_ = [](RunEnvironment& e, const QString& database, int number, int count) {
            SourcePreparation(e, database, number, count).run();
        };
}

void SourcePass::run() {
    // Taken whole before the first database is opened, so the count is known for the progress.
    const QStringList names = candidateDatabases(env_.connMaster);
    env_.summary.databasesFound = static_cast<int>(names.size());
    // Verdicts from an earlier run are dropped; configuration databases get no verdict at all.
    verdicts_.clear();
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        // Closes whatever the previous database or its handler left open, also after a skipped
        // configuration database.
        env_.closeSource();
        if (SourceKind::isConfigurationDatabase(name))
            continue;
        why_.clear();
        const bool qualified = qualifies(name);
        verdicts_.push_back({name, qualified, why_});
        if (!qualified)
            continue;
        // The number is one-based over the whole list, skipped names included: the third of five
        // names is passed as 3 of 5.
        handler_(env_, name, i + 1, static_cast<int>(names.size()));
    }
}

// Stores the reason and returns false, so a check can refuse with a single return statement.
bool SourcePass::refuse(const QString& why) {
    why_ = why;
    return false;
}

bool SourcePass::qualifies(const QString& database) {
    RunContext& ctx = env_.ctx;
    const SourceKind& kind = SourceKind::ofDatabase(database);
    ctx.SourceIsArdun = kind.ardun;
    if (!env_.openSource(database, 600))
        return refuse(QStringLiteral("the database does not open (%1 - %2)").arg(gErrCode).arg(gErrDescription));

    // From here connSource is open; each refusal below closes it, while the qualifying paths leave
    // it open for the handler.
    const ConfigurationRow row = readConfigurationRow(env_.connSource, kind);
    // A configuration table without rows qualifies without any contact with the server.
    if (!row.present)
        return true;
    // An empty address keeps the settings an earlier database gave.
    if (!row.address.isEmpty()) {
        ctx.address = row.address;
        ctx.port = row.port;
        ctx.adminPassword = row.adminPassword;
        ctx.adminAuthType = row.adminAuthType;
        ctx.adminRf1 = row.adminRf1;
        ctx.adminRf2 = row.adminRf2;
    }
    if (ctx.address.isEmpty()) {
        env_.closeSource();
        return refuse(QStringLiteral("no access-server address in its configuration row"));
    }
    if (!accessServerAccepts()) {
        env_.closeSource();
        return false;
    }
    return true;
}

bool SourcePass::accessServerAccepts() {
    const RunContext& ctx = env_.ctx;
    const QString where = ctx.address + ':' + QString::number(static_cast<quint16>(ctx.port));
    acsdk::AppAcServerLink link;
    link.Connect(ctx.address, ctx.port);
    if (link.LastError() != 0)
        return refuse(QStringLiteral("the access server at %1 does not answer (%2)").arg(where, link.LastErrorText()));
    link.LoginAdmin(RunContext::AdminID, ctx.adminPassword, ctx.adminAuthType);
    if (link.LastError() != 0) {
        // Not returned directly, because the link must still be disconnected after the failed
        // login.
        refuse(
            QStringLiteral("the access server at %1 refuses the administrator (%2)").arg(where, link.LastErrorText()));
        link.Disconnect();
        return false;
    }
    // A port above 32767 travels as a negative 16-bit number; it is shown as the port it is.
    env_.view.showAccessServer(ctx.address, QString::number(static_cast<quint16>(ctx.port)), ctx.adminPassword);
    env_.write("Ligado ao AppAcServer " + ctx.address + "' ");
    // The link only proves that the server and the administrator password work; nothing else is
    // done over it.
    link.Disconnect();
    env_.write("Desligado do AppAcServer " + ctx.address + "' ");
    return true;
}
