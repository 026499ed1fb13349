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
    return kConfigurationColumns + (kind.ardun ? QStringLiteral("from Configura") : QStringLiteral(" from RP_Configura"));
}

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

} // namespace

void RunEnvironment::closeSource() {
    if (connSource && connSource->State() == ado::ObjectState::Open)
        connSource->Close();
}

bool RunEnvironment::openSource(const QString& database, qint32 timeout) {
    if (!connSource)
        connSource = ado::Connection::create();
    return sharedCSql().CreateDBConnection(connSource, gSQLServer, database, gSQLLogin, gSQLPassword, timeout, gErrCode,
                                           gErrDescription, 0);
}

void SourcePass::run() {
    // Taken whole before the first database is opened, so the count is known for the progress.
    const QStringList names = candidateDatabases(env_.connMaster);
    env_.summary.databasesFound = static_cast<int>(names.size());
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        env_.closeSource();
        if (SourceKind::isConfigurationDatabase(name))
            continue;
        if (!qualifies(name))
            continue;
        SourcePreparation(env_, name, i + 1, static_cast<int>(names.size())).run();
    }
}

bool SourcePass::qualifies(const QString& database) {
    RunContext& ctx = env_.ctx;
    const SourceKind& kind = SourceKind::ofDatabase(database);
    ctx.SourceIsArdun = kind.ardun;
    if (!env_.openSource(database, 600))
        return false;

    auto config = ado::Recordset::create();
    config->Open(configurationQuery(kind), env_.connSource, ado::adOpenForwardOnly, ado::adLockReadOnly);
    // A configuration table without rows qualifies without any contact with the server.
    if (config->Eof() && config->Bof()) {
        config->Close();
        return true;
    }
    if (!config->Fields("IpAddr").Value().toString().isEmpty()) {
        ctx.address = config->Fields("IpAddr").Value().toString();
        ctx.port = static_cast<qint16>(config->Fields("Port").Value().toInt());
        ctx.adminPassword = DecryptStoredPassword(config->Fields("NacAdminPwd").Value().toString());
        ctx.adminAuthType = static_cast<qint16>(config->Fields("NacAdminTipoAut").Value().toInt());
        ctx.adminRf1 = config->Fields("NacAdminRF1").Value().toString();
        ctx.adminRf2 = config->Fields("NacAdminRF2").Value().toString();
    }
    config->Close();
    if (ctx.address.isEmpty() || !accessServerAccepts()) {
        env_.closeSource();
        return false;
    }
    return true;
}

bool SourcePass::accessServerAccepts() {
    const RunContext& ctx = env_.ctx;
    acsdk::AppAcServerLink link;
    link.Connect(ctx.address, ctx.port);
    if (link.LastError() != 0)
        return false;
    link.LoginAdmin(RunContext::AdminID, ctx.adminPassword, ctx.adminAuthType);
    if (link.LastError() != 0) {
        link.Disconnect();
        return false;
    }
    // A port above 32767 travels as a negative 16-bit number; it is shown as the port it is.
    env_.view.showAccessServer(ctx.address, QString::number(static_cast<quint16>(ctx.port)), ctx.adminPassword);
    env_.write("Ligado ao AppAcServer " + ctx.address + "' ");
    link.Disconnect();
    env_.write("Desligado do AppAcServer " + ctx.address + "' ");
    return true;
}
