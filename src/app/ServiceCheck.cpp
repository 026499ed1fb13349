/*
 * Compares what the access service holds with the last inventory a run stored, reading only.
 * checkService opens the master database with the view's SQL login, reads the inventory from
 * Telvane, then walks the source databases to recover the server's address and administrator. It
 * then connects to the service as the administrator and hands both sides to Verification. Each
 * step that fails ends the check at once, with its reason in failure. The RunContext and
 * RunSummary are local, so nothing from a run is changed.
 */
#include "ServiceCheck.h"
#include "SourcePass.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Text.h"
#include "platform/core/Variant.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"

namespace {

// The administrator's converted template, when this database was prepared by a run.
void recallAdministratorTemplate(RunEnvironment& env, const SourceKind& kind) {
    // Only databases a run prepared have this column; without it the context keeps whatever
    // template it already had.
    CSql sql;
    if (!sql.SQLCheckField(env.connSource, kind.configTable, "byteNacAdminFir"))
        return;
    auto row = env.connSource->Execute("Select byteNacAdminFir, NacAdminTemplateCount From " + kind.configTable);
    if (!row->Eof()) {
        const QVariant block = row->Fields(0).Value();
        // A NULL column becomes an empty array rather than a null-holding variant.
        env.ctx.adminTemplate = var::hasValue(block) ? block.toByteArray() : QByteArray();
        env.ctx.adminTemplateCount = static_cast<qint16>(row->Fields(1).Value().toInt());
    }
    row->Close();
}

// Relies on CreateDBConnection having just set gErrCode and gErrDescription.
QString connectionFailure(const QString& what) {
    return QStringLiteral("%1 (%2 - %3)").arg(what).arg(gErrCode).arg(gErrDescription);
}

} // namespace

// Each later row with an address overwrites the earlier one, so the last qualifying database in
// candidate order wins; databases that fail to open are skipped silently.
bool recallAccessServer(RunEnvironment& env) {
    RunContext& ctx = env.ctx;
    for (const QString& name : candidateDatabases(env.connMaster)) {
        if (SourceKind::isConfigurationDatabase(name))
            continue;
        env.closeSource();
        if (!env.openSource(name, 30))
            continue;
        const SourceKind& kind = SourceKind::ofDatabase(name);
        const ConfigurationRow row = readConfigurationRow(env.connSource, kind);
        // A row without an address is ignored, so it cannot blank settings taken from an earlier
        // database.
        if (row.present && !row.address.isEmpty()) {
            ctx.address = row.address;
            ctx.port = row.port;
            ctx.adminPassword = row.adminPassword;
            ctx.adminAuthType = row.adminAuthType;
            ctx.adminRf1 = row.adminRf1;
            ctx.adminRf2 = row.adminRf2;
            recallAdministratorTemplate(env, kind);
        }
        env.closeSource();
    }
    return !ctx.address.isEmpty();
}

ServiceCheckResult checkService(ConvertView& view) {
    ServiceCheckResult out;
    takeSqlFields(view);
    ado::ConnectionPtr connMaster = ado::Connection::create();
    ado::ConnectionPtr connSource;
    if (!sharedCSql().CreateDBConnection(connMaster, gSQLServer, "master", gSQLLogin, gSQLPassword, 10, gErrCode,
                                         gErrDescription, 0)) {
        out.failure = connectionFailure(QStringLiteral("the SQL login is refused"));
        return out;
    }
    auto connLog = ado::Connection::create();
    if (!sharedCSql().CreateDBConnection(connLog, gSQLServer, "Telvane", gSQLLogin, gSQLPassword, 30, gErrCode,
                                         gErrDescription, 0)) {
        out.failure = connectionFailure(QStringLiteral("database Telvane does not open: has a run been made?"));
        return out;
    }
    // Telvane is needed only for the stored inventory, so it is closed before any other work.
    out.inventory = InventoryStore(connLog).last();
    connLog->Close();
    if (!out.inventory) {
        out.failure = QStringLiteral("no run has stored its inventory in Telvane");
        return out;
    }

    ConversionLog silent;
    RunContext ctx;
    RunSummary summary;
    // The environment is assembled around local state only, for recallAccessServer and
    // Verification.
    RunEnvironment env{view, silent, ctx, summary, connMaster, connSource};
    const bool recalled = recallAccessServer(env);
    connMaster->Close();
    if (!recalled) {
        out.failure = QStringLiteral("no source database gives the access server's address");
        return out;
    }
    acserver::cAcServer server;
    // The error code is shown as eight zero-padded hex digits, so 0x1F prints as "0000001f".
    if (!server.AM_ConnectToServer(0, ctx.address, static_cast<quint16>(ctx.port)) ||
        !server.AM_CheckAdmin(RunContext::AdminID, ctx.adminPassword, false)) {
        out.failure = QStringLiteral("the service at %1:%2 does not let the administrator in (%3 - %4)")
                          .arg(ctx.address)
                          .arg(static_cast<quint16>(ctx.port))
                          .arg(server.ErrorCode(), 8, 16, QLatin1Char('0'))
                          .arg(server.ErrorDescription());
        return out;
    }
    view.setProgress(QStringLiteral("Verificando o Serviço"), 0, 0);
    out.result = Verification(env).run(*out.inventory, server);
    // The service is disconnected and the source closed only on this success path.
    server.AM_Disconnect();
    env.closeSource();
    return out;
}
