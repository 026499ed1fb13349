/*
 * Runs the inventory stage. It connects to the access server and logs in as administrator, then
 * lists the terminals into ctx.NodeList. For each terminal it lists the users, adding each user
 * once to ctx.RunUsers with details read from the employee's source database. A user found on
 * several terminals gets every terminal id appended to its TerminalList. A connection or login
 * failure ends the run with a critical box; a user that cannot be read is recorded in the summary
 * as left out and skipped.
 */
#include "Inventory.h"
#include "EmployeeQuery.h"
#include "crypto/StoredPassword.h"
#include "platform/ui/MessageService.h"
#include "sql/SqlGlobals.h"

namespace {

bool hasField(ado::Recordset& row, const QString& name) {
    // Column names are compared ignoring case.
    for (int i = 0; i < row.FieldCount(); ++i)
        if (row.Fields(i).Name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

StageResult Inventory::run() {
    RunContext& ctx = env_.ctx;
    env_.caption(QStringLiteral("Recolhendo Informações sobre os Terminais"));
    acsdk::AppAcServerLink link;
    link.Connect(ctx.address, ctx.port);
    if (link.LastError() != 0) {
        // Read before Disconnect, which leaves its own (successful) status behind.
        const QString why = link.LastErrorText();
        link.Disconnect();
        return fail("Falha na ligação ao Access Server!" + QStringLiteral(" - ") + why);
    }
    link.LoginAdmin(RunContext::AdminID, ctx.adminPassword, ctx.adminAuthType);
    if (link.LastError() != 0) {
        return fail("Erro ao Autenticar Admin!" + QStringLiteral(" - ") + link.LastErrorText());
    }
    readTerminals(link);

    // Starts from an empty collection so users from an earlier run are not kept.
    ctx.RunUsers = acserver::cUserCOL();
    const QString caption = QStringLiteral("Recolhendo Informações sobre os Utilizadores dos Terminais");
    env_.caption(caption, 0, ctx.NodeCount);
    for (int i = 0; i < ctx.NodeCount; ++i) {
        readUsersOf(link, ctx.NodeList[i]);
        env_.caption(caption, i + 1, ctx.NodeCount);
    }
    link.Disconnect();
    env_.write(QStringLiteral("Disconnect da AppACServer"));
    // The administrator is added when a terminal lists it, but is not counted among the users
    // found.
    env_.summary.usersFound = ctx.RunUsers.Count() - (ctx.RunUsers.FindUser(RunContext::AdminID) ? 1 : 0);
    return StageResult::GoOn;
}

// Keeps the text in failure_ as well as showing it, then ends the run.
StageResult Inventory::fail(const QString& text) {
    failure_ = text;
    ui::MsgBox(text, ui::vbCritical);
    return StageResult::EndRun;
}

void Inventory::readTerminals(acsdk::AppAcServerLink& link) {
    RunContext& ctx = env_.ctx;
    // Resets to a single empty record; the list grows as terminals arrive, so the k-th terminal
    // reported lands at index k.
    ctx.NodeList.assign(1, NodeRecord{});
    int last = -1;
    auto data = link.Data();
    env_.write(QStringLiteral("Início GetTerminais"));
    data->LoadNodes(0, data->NodeCount());
    for (const acsdk::AppNodeItem& item : data->Nodes()) {
        ++last;
        if (last >= static_cast<int>(ctx.NodeList.size()))
            ctx.NodeList.resize(last + 1);
        NodeRecord& node = ctx.NodeList[last];
        node.NodeID = item.ID;
        node.NodeName = item.Name;
        node.NodeDescription = item.Description;
        env_.write("Node -> " + QString::number(node.NodeID) + " - " + node.NodeDescription);
    }
    env_.write(QStringLiteral("Fim GetTerminais"));
    // With no terminal reported the single empty record stays, and is never taken for terminal 0.
    ctx.NodeCount = last + 1;
    env_.summary.terminalsFound = ctx.NodeCount;
}

void Inventory::readUsersOf(acsdk::AppAcServerLink& link, const NodeRecord& node) {
    const QString nodeId = QString::number(node.NodeID);
    auto data = link.Data();
    env_.write("Início Get NodeUserList " + nodeId);
    data->LoadNodeUsers(node.NodeID, 1, QString(), 0);
    env_.write("Fim Get NodeUserList " + nodeId);
    for (const acsdk::AppNodeUser& item : data->NodeUsers()) {
        const QString& userId = item.UserID;
        env_.write("Recolhendo Informações do Utilizador " + userId + "' para o terminal " + nodeId);
        // A user already collected from an earlier terminal is not read again; a user whose read
        // fails is skipped and gets no terminal added.
        if (!env_.ctx.RunUsers.FindUser(userId) && !readUser(userId))
            continue;
        auto user = env_.ctx.RunUsers.FindUser(userId);
        // Terminal ids accumulate, each followed by ';', e.g. terminals 1 then 3 give "1;3;".
        user->TerminalList += nodeId + ";";
        env_.write("Acrescentou o nó " + nodeId + " ao utilizador " + user->UserID);
    }
}

bool Inventory::readUser(const QString& userId) {
    QString name;
    qint16 privilege = 0;
    QString password;
    QString templateText;
    QString rf1;
    QString rf2;
    qint16 templateCount = 0;
    qint16 authType = 0;

    // Any source connection left open is closed first, so each user opens only the database it
    // needs.
    env_.closeSource();
    const QString first = userId.left(1);
    // The first digit selects the source kind: '0' payroll, '1' time-attendance. Other IDs are not
    // looked up in any database.
    if (first == "0" || first == "1") {
        const SourceKind& kind = first == "0" ? SourceKind::payroll() : SourceKind::timeAttendance();
        const auto source = userSource(userId, kind);
        if (!source) {
            // No database could be named for this ID, so the user is left out.
            env_.summary.leaveOutUnnamedDatabase(userId);
            return false;
        }
        env_.write("Abrindo Connecção a base de dados " + source->database);
        if (!env_.openSource(source->database, 600)) {
            env_.summary.leaveOutDatabaseClosed(userId, source->database, gErrCode, gErrDescription);
            return false;
        }
        env_.write("Open Recordset para o Empregado " + userId + "' ");
        auto row = openEmployeeDetails(env_.connSource, kind, source->code);
        // No recordset, a recordset that is not open, or one with no row all mean the employee is
        // missing; whatever is open is closed before leaving.
        if (!row || row->State() != ado::ObjectState::Open || row->Eof()) {
            if (row && row->State() == ado::ObjectState::Open)
                row->Close();
            env_.closeSource();
            env_.summary.leaveOutNoEmployee(userId, source->code, source->database);
            return false;
        }
        name = row->Fields("Nome").Value().toString();
        privilege = static_cast<qint16>(row->Fields("NacPrevilege").Value().toInt());
        // Pin holds the password enciphered; it is deciphered here, so RunUsers carries it in
        // clear.
        password = DecryptStoredPassword(row->Fields("Pin").Value().toString());
        templateText = row->Fields("Impressao1").Value().toString();
        rf1 = row->Fields("NacRf1").Value().toString();
        rf2 = row->Fields("NacRf2").Value().toString();
        // With readsUnprepared_ set, the template count is read only when the column exists, and
        // stays 0 otherwise.
        if (!readsUnprepared_ || hasField(*row, QStringLiteral("Impressao1TemplateCount")))
            templateCount = static_cast<qint16>(row->Fields("Impressao1TemplateCount").Value().toInt());
        authType = static_cast<qint16>(row->Fields("NacTipoAut").Value().toInt());
        row->Close();
        env_.write("Close Recordset para o Empregado " + userId + "' ");
        env_.closeSource();
        env_.write("Fechando Connecção a base de dados " + source->database);
    } else if (userId == RunContext::AdminID) {
        name = QStringLiteral("Administrador Nitgen");
    }
    // Also reached for IDs that start with neither 0 nor 1. Those are added with an empty name and
    // zeroed fields, except the administrator, which gets a fixed name.
    env_.ctx.RunUsers.add(userId, name, privilege, password, templateText, rf1, rf2, templateCount, authType);
    env_.summary.recovered(userId);
    env_.write("Adicionou utilizador " + userId + " à colecção");
    return true;
}
