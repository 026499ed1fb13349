/*
 * Rebuilds the service side once the switch-over has happened. openSession first makes sure the
 * administrator can log in, using a throwaway connection. It then opens server_, the connection
 * every later call uses, and waits before the terminals are touched. carry then enrols terminals,
 * creates users with templates read from their source databases, and places each user on its
 * terminals, in that order. openSession must succeed before carry, which dereferences server_. A
 * RepairPlan narrows each step to what it names, and failures along the way are recorded in
 * env_.summary while the run goes on.
 */
#include "Registration.h"
#include "EmployeeQuery.h"
#include "bio/TemplateBlock.h"
#include "platform/core/Variant.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include "sql/SqlGlobals.h"
#include "util/EDiv.h"

namespace {

// The name the administrator is created with when the service cannot log it in.
const QString kAdminName = QStringLiteral("Administrador Nitgen");

// The administrator is handled apart from the users, and a user on no terminal is neither created
// nor placed.
bool isRegisteredUser(const acserver::cUser& user) {
    return user.UserID != RunContext::AdminID && !user.TerminalList.isEmpty();
}

} // namespace

bool Registration::connect(acserver::cAcServer& server) {
    // The port read as a signed 16-bit number is the unsigned port it stands for.
    if (server.AM_ConnectToServer(0, env_.ctx.address, static_cast<quint16>(env_.ctx.port)))
        return true;
    // Only tells the operator; each caller decides what the failed connection means.
    ui::MsgBox(QStringLiteral("Falha na Ligação ao serviço do Access Server!"), ui::vbCritical);
    return false;
}

StageResult Registration::run() {
    if (openSession() == StageResult::EndRun)
        return StageResult::EndRun;
    // carry always lets the run go on: refused terminals, users and placements are counted in the
    // summary instead.
    carry();
    return StageResult::GoOn;
}

StageResult Registration::openSession() {
    env_.caption(QStringLiteral("Configurando o Novo Servidor"));
    // This check runs on its own connection, which is disconnected before server_ is opened.
    if (makeSureOfTheAdministrator() == StageResult::EndRun)
        return StageResult::EndRun;

    server_ = std::make_unique<acserver::cAcServer>();
    env_.write(QStringLiteral("AM_ConnectToServer - para inserir"));
    if (!connect(*server_)) {
        // Dropped so that server() and takeServer() hand back nothing after a failed connection.
        server_.reset();
        return StageResult::EndRun;
    }
    env_.write(QStringLiteral("AM_CheckAdmin - para inserir"));
    if (!server_->AM_CheckAdmin(RunContext::AdminID, env_.ctx.adminPassword, false)) {
        // The error code is written as eight lower-case hex digits, so code 0x1F appears as
        // "0000001f".
        env_.summary.endedAt = QStringLiteral("the administrator's login on the service (%1 - %2)")
                                   .arg(server_->ErrorCode(), 8, 16, QLatin1Char('0'))
                                   .arg(server_->ErrorDescription());
        return StageResult::EndRun;
    }
    env_.write(QStringLiteral("Espera para os Terminais Acordarem"));
    // Pauses with window events still running before any terminal is enrolled; the argument 30 is
    // passed as is.
    ui::waitWhilePumping(30);
    env_.write(QStringLiteral("Fim da Espera para os Terminais Acordarem"));
    return StageResult::GoOn;
}

void Registration::carry(const RepairPlan* plan) {
    registerTerminals(plan);
    createUsers(plan);
    placeUsers(plan);
}

StageResult Registration::makeSureOfTheAdministrator() {
    const RunContext& ctx = env_.ctx;
    acserver::cAcServer server;
    env_.write(QStringLiteral("AM_ConnectToServer"));
    if (!connect(server))
        return StageResult::EndRun;
    env_.write(QStringLiteral("AM_CheckAdmin - para criar os vários admins"));
    // When this check fails, the administrator is added with the context's password, template,
    // cards and privilege 1, and the check is repeated. Only the second failure ends the run.
    if (!server.AM_CheckAdmin(RunContext::AdminID, ctx.adminPassword, true)) {
        const bool created = server.User_AddUser(RunContext::AdminID, kAdminName, ctx.adminPassword, QString(),
                                                 ctx.adminTemplate, ctx.adminTemplateCount, ctx.adminRf1, ctx.adminRf2,
                                                 QString(), 1, ctx.adminAuthType) == true;
        // The outcome of the add is kept as text, so the ending reason tells whether the add
        // itself was refused.
        const QString creation = created ? QStringLiteral("created")
                                         : QStringLiteral("not created: %1 - %2")
                                               .arg(server.ErrorCode(), 8, 16, QLatin1Char('0'))
                                               .arg(server.ErrorDescription());
        if (!server.AM_CheckAdmin(RunContext::AdminID, ctx.adminPassword, true)) {
            env_.summary.endedAt = QStringLiteral("the administrator's login on the service (administrator %1; "
                                                  "login: %2 - %3)")
                                       .arg(creation)
                                       .arg(server.ErrorCode(), 8, 16, QLatin1Char('0'))
                                       .arg(server.ErrorDescription());
            ui::MsgBox(QStringLiteral("Falha na ligação ao Serviço Access Manager!"), ui::vbCritical);
            server.AM_Disconnect();
            return StageResult::EndRun;
        }
    }
    server.AM_Disconnect();
    env_.write(QStringLiteral("AM_Disconnect"));
    return StageResult::GoOn;
}

void Registration::registerTerminals(const RepairPlan* plan) {
    RunContext& ctx = env_.ctx;
    for (int i = 0; i < ctx.NodeCount; ++i) {
        NodeRecord& node = ctx.NodeList[i];
        const QString id = QString::number(node.NodeID);
        // With a plan, a terminal the plan does not name is neither enrolled again nor emptied.
        if (plan && !plan->terminals.count(node.NodeID)) {
            // An enrolled terminal keeps its users; only a missing administrator is put back.
            if (plan->placements.count({RunContext::AdminID, node.NodeID})) {
                env_.write("Inserir Admin no Terminal " + id);
                server_->User_AddUserToTerminal(RunContext::AdminID, node.NodeID);
            }
            continue;
        }
        env_.caption(QStringLiteral("Registando Terminais"), i + 1, ctx.NodeCount);
        env_.write("Enroll terminal " + id);
        // A refused enrolment is counted and shown, yet the terminal is still emptied and given
        // the administrator below, and the loop goes on.
        if (server_->Terminal_EnrolTerminal(node.NodeID, node.NodeName, node.NodeDescription, false) == true) {
            ++env_.summary.terminalsEnrolled;
        } else {
            env_.summary.terminalsRefused << id;
            ui::MsgBox(QStringLiteral("Erro ao Enrolar Terminal!"), ui::vbCritical);
        }
        env_.write("Eliminar utilizadores do terminal " + id);
        // Emptying comes first so that the administrator added next is not removed along with the
        // other users.
        server_->Terminal_DeleteAllUsersInTerminal(node.NodeID);
        env_.write("Inserir Admin no Terminal " + id);
        server_->User_AddUserToTerminal(RunContext::AdminID, node.NodeID);
    }
    // Called once, after every terminal has been enrolled or skipped.
    server_->Terminal_LoadTerminais();
}

void Registration::createUsers(const RepairPlan* plan) {
    const acserver::cUserCOL& users = env_.ctx.RunUsers;
    env_.caption(QStringLiteral("Registando Utilizadores"));
    // Items are numbered from 1. The caption uses the position in the whole collection, so skipped
    // users leave gaps in the count.
    for (int i = 1; i <= users.Count(); ++i) {
        const acserver::cUser& user = *users.Item(i);
        if (!isRegisteredUser(user))
            continue;
        // With a plan, a user it lists for update is updated, one it lists for adding is added,
        // and any other is skipped. With no plan every user is added.
        const bool update = plan && plan->usersToUpdate.count(user.UserID);
        if (plan && !update && !plan->usersToAdd.count(user.UserID))
            continue;
        // Privilege 1 stays 1 and any other value becomes 2, so a user registered with 3 is
        // created as 2.
        const qint32 privilege = user.UserPrivilege == 1 ? 1 : 2;
        const QString verb =
            update ? QStringLiteral("Actualizando Utilizador ") : QStringLiteral("Criando Utilizador ");
        env_.caption(verb + user.UserID, i, users.Count());
        env_.write(verb + user.UserID);
        // A zeroed block of the template size. readTemplate replaces it with the stored bytes, or
        // with an empty array when the column is null.
        QByteArray block(bio::kBlockSize, '\0');
        qint16 count = 0;
        // A user whose template cannot be read is left out here; readTemplate has already recorded
        // why.
        if (!readTemplate(user, block, count))
            continue;
        const auto done = update ? server_->User_UpdateUser(user.UserID, user.UserName, user.UserPwd, QString(), block,
                                                            count, user.UserRf1, user.UserRf2, user.UserName, privilege,
                                                            user.UserAuthenticationType)
                                 : server_->User_AddUser(user.UserID, user.UserName, user.UserPwd, QString(), block,
                                                         count, user.UserRf1, user.UserRf2, user.UserName, privilege,
                                                         user.UserAuthenticationType);
        if (done == true) {
            ++env_.summary.usersCreated;
        } else {
            const QString why = server_->ErrorDescription();
            env_.write("Utilizador " + user.UserID + " Erro: " + why, 1);
            // The service's description is kept under the user ID for the summary.
            env_.summary.usersRefused[user.UserID] = why;
        }
    }
}

bool Registration::readTemplate(const acserver::cUser& user, QByteArray& block, qint16& count) {
    // Each user opens the source database its ID names, so any connection left open by the
    // previous user is closed first.
    env_.closeSource();
    // An ID starting with "0" reads the payroll source; any other first character reads the
    // time-attendance source.
    const SourceKind& kind = user.UserID.left(1) == "0" ? SourceKind::payroll() : SourceKind::timeAttendance();
    const auto source = userSource(user.UserID, kind);
    if (!source) {
        env_.write("Não foi Possível obter os dados do utilizador " + user.UserID);
        env_.summary.leaveOutUnnamedDatabase(user.UserID);
        return false;
    }
    // 30 is passed to openSource as is. On failure, the global error code and description fill
    // both the box and the summary.
    if (!env_.openSource(source->database, 30)) {
        env_.write("erro na criação da conecção à base de dados :" + source->database);
        ui::MsgBox(QString::number(gErrCode) + "\r" + gErrDescription, ui::vbCritical);
        env_.summary.leaveOutDatabaseClosed(user.UserID, source->database, gErrCode, gErrDescription);
        return false;
    }
    auto row = openEmployeeTemplate(env_.connSource, kind, source->code);
    // A missing, closed or empty result all mean there is no employee row. The row is closed only
    // when it is open, and the source is closed before returning.
    if (!row || row->State() != ado::ObjectState::Open || row->Eof()) {
        env_.write("Não foi Possível obter os dados do utilizador " + user.UserID);
        if (row && row->State() == ado::ObjectState::Open)
            row->Close();
        env_.closeSource();
        env_.summary.leaveOutNoEmployee(user.UserID, source->code, source->database);
        return false;
    }
    const QVariant bytes = row->Fields("byteImpressao1").Value();
    block = var::hasValue(bytes) ? bytes.toByteArray() : QByteArray();
    // The template count comes from its own column, whatever the block holds.
    count = static_cast<qint16>(row->Fields("Impressao1TemplateCount").Value().toInt());
    row->Close();
    env_.closeSource();
    return true;
}

void Registration::placeUsers(const RepairPlan* plan) {
    const acserver::cUserCOL& users = env_.ctx.RunUsers;
    env_.write(QStringLiteral("Registo dos Utilizadores nos Terminais"));
    int total = 0;
    // With no plan every placement is wanted; with one, only the user and terminal pairs it lists.
    const auto wanted = [plan](const QString& userId, qint32 terminal) {
        return !plan || plan->placements.count({userId, terminal}) > 0;
    };
    for (int i = 1; i <= users.Count(); ++i) {
        const acserver::cUser& user = *users.Item(i);
        if (!isRegisteredUser(user))
            continue;
        // This first pass only sizes the progress bar. Each terminal ID in the list is followed by
        // ";", so "3;7;" counts 2 without a plan. With a plan, only the wanted pieces count.
        if (!plan)
            total += static_cast<int>(user.TerminalList.count(';'));
        else
            for (const QString& piece : user.TerminalList.split(';', Qt::SkipEmptyParts))
                total += wanted(user.UserID, piece.toInt()) ? 1 : 0;
    }
    int done = 0;
    for (int i = 1; i <= users.Count(); ++i) {
        const acserver::cUser& user = *users.Item(i);
        if (!isRegisteredUser(user))
            continue;
        // Splitting keeps the empty piece after the last ";". toInt turns it into 0, and the check
        // below skips it, as it skips any ID of 0.
        for (const QString& piece : user.TerminalList.split(';')) {
            const qint32 terminal = piece.toInt();
            if (terminal == 0 || !wanted(user.UserID, terminal))
                continue;
            env_.caption("Inserindo Utilizador " + user.UserID + " no Terminal " + piece, ++done, total);
            env_.write("Inserindo Utilizador " + user.UserID + " no terminal " + piece);
            // A refused placement is recorded as "user on terminal N", and the loop continues with
            // the next terminal.
            if (server_->User_AddUserToTerminal(user.UserID, terminal))
                ++env_.summary.placementsMade;
            else
                env_.summary.placementsFailed << user.UserID + " on terminal " + piece;
            sharedEDiv().Espera(1);
        }
    }
}
