/*
 * Runs the conversion's checks without converting anything. It checks whether a reader is attached
 * and whether the SQL login works. A SourcePass over the source databases then calls
 * checkTemplates to convert each employee's template text, and the Inventory stage runs with
 * unprepared reads. Users, cards and terminals are checked last. Every problem becomes a Finding
 * in report_, which run resets and returns; ctx_ and the RunSummary filled by the stages feed the
 * later checks. A refused SQL login or a failed inventory returns the report as it stands.
 */
#include "Rehearsal.h"
#include "ConversionLog.h"
#include "Inventory.h"
#include "ReaderCheck.h"
#include "acserver/cAcServer.h"
#include "bio/TemplateBlock.h"
#include "platform/ado/Recordset.h"
#include "platform/core/Text.h"
#include "platform/core/Variant.h"
#include "platform/ui/EventPump.h"
#include "sql/CSql.h"
#include "sql/SqlGlobals.h"
#include <map>

namespace {

// A name longer than this is reported together with the shortened form serverUserName gives it.
constexpr int kMaxServerNameLength = 29;

// An ID is readable only when it starts with "0" (payroll) or "1" (time attendance) and userSource
// finds where it lives, so an ID starting with "2" fails at once.
bool hasUserLayout(const QString& userId) {
    const QString first = userId.left(1);
    if (first != "0" && first != "1")
        return false;
    return userSource(userId, first == "0" ? SourceKind::payroll() : SourceKind::timeAttendance()).has_value();
}

} // namespace

// An empty text means the terminal is acceptable. The ID is checked first, so ID 0 with no name
// reports only the ID.
QString terminalRefusal(const NodeRecord& node) {
    if (node.NodeID <= 0)
        return QStringLiteral("terminal ID %1 is not valid").arg(node.NodeID);
    if (node.NodeName.isEmpty())
        return QStringLiteral("a terminal needs a name");
    return {};
}

// HamsterPresent is the default check; run treats an empty readerCheck_ as no reader.
Rehearsal::Rehearsal(ConvertView& view) : view_(view), readerCheck_(HamsterPresent) {}

void Rehearsal::add(Finding::Kind kind, const QString& subject, const QString& detail) {
    report_.findings.push_back({kind, subject, detail});
}

RehearsalReport Rehearsal::run() {
    // Both are reset, so a second run reports nothing left over from the first.
    report_ = RehearsalReport{};
    ctx_ = RunContext{};
    if (!readerCheck_ || !readerCheck_())
        add(Finding::Kind::NoReader, {}, QStringLiteral("the run needs a fingerprint reader attached"));
    takeSqlFields(view_);

    ado::ConnectionPtr connMaster = ado::Connection::create();
    ado::ConnectionPtr connSource;
    if (!sharedCSql().CreateDBConnection(connMaster, gSQLServer, "master", gSQLLogin, gSQLPassword, 10, gErrCode,
                                         gErrDescription, 0)) {
        add(Finding::Kind::LoginRefused, gSQLServer, QStringLiteral("%1 - %2").arg(gErrCode).arg(gErrDescription));
        return report_;
    }
    // A log that is never prepared: the stages' lines go nowhere.
    ConversionLog silent;
    RunSummary summary;
    RunEnvironment env{view_, silent, ctx_, summary, connMaster, connSource};
    // Findings added from here on come from the pass; the database verdicts are later inserted at
    // this index.
    const std::size_t passStart = report_.findings.size();
    SourcePass pass(env, [this](RunEnvironment& e, const QString& database, int number, int count) {
        checkTemplates(e, database, number, count);
    });
    pass.run();
    env.closeSource();
    connMaster->Close();
    report_.databases = pass.verdicts();
    // The databases' verdicts go before their templates' findings.
    std::vector<Finding> refused;
    for (const SourceVerdict& v : report_.databases)
        if (!v.qualifies)
            refused.push_back({Finding::Kind::DatabaseRefused, v.database, v.why});
    // For example, with one reader finding passStart is 1, so refused databases land at index 1,
    // before every template finding the pass added.
    report_.findings.insert(report_.findings.begin() + static_cast<long>(passStart), refused.begin(), refused.end());

    Inventory inventory(env);
    inventory.setReadsUnprepared(true);
    if (inventory.run() == StageResult::EndRun) {
        // The subject is the service address, and the text is the reason the inventory ended.
        add(Finding::Kind::InventoryFailed, ctx_.address, inventory.failure());
        return report_;
    }
    env.closeSource();
    report_.terminals = ctx_.NodeCount;
    // The user count is read from the shared summary rather than from RunUsers.
    report_.users = summary.usersFound;
    findUserProblems(summary);
    findTerminalProblems();
    view_.setProgress(QStringLiteral("Verificação terminada"), 0, 0);
    return report_;
}

void Rehearsal::checkTemplates(RunEnvironment& env, const QString& database, int number, int count) {
    const SourceKind& kind = SourceKind::ofDatabase(database);
    env.caption(QStringLiteral("Verificando Impressões Digitais"), number, count);
    ui::DoEvents();
    // The last four characters of the database name form the company part of a user ID, which is
    // the kind digit, the company, then the key. Digit "0", a name ending "0012" and key "345"
    // give "00012345".
    const QString company = database.right(4);
    auto employees = ado::Recordset::create();
    employees->Open("Select * from " + kind.employeeTable.toLower(), env.connSource, ado::adOpenForwardOnly,
                    ado::adLockReadOnly);
    for (; !employees->Eof(); employees->MoveNext()) {
        const QVariant key = employees->Fields(kind.keyColumn).Value();
        // Rows the run skips (no key) are not converted, so not checked either.
        if (!var::hasValue(key) || key.toString().isEmpty())
            continue;
        const QString userId = kind.kindDigit + company + key.toString();
        const QVariant text = employees->Fields("Impressao1").Value();
        // Counts only rows with a key, the ones the run would convert.
        ++report_.employeesChecked;
        // A null template column is converted as empty text and reported as NoTemplate.
        const bio::TextConversion c = bio::convertTemplateText(var::hasValue(text) ? text.toString() : QString());
        if (c.status == bio::TextConversion::Empty)
            add(Finding::Kind::NoTemplate, userId, QStringLiteral("no fingerprint in %1").arg(database));
        else if (c.status == bio::TextConversion::Refused)
            add(Finding::Kind::TemplateRefused, userId,
                QStringLiteral("%1 (%2)").arg(c.errorText.isEmpty() ? c.block.refusal : c.errorText).arg(c.errorCode));
    }
    employees->Close();
}

void Rehearsal::findUserProblems(const RunSummary& summary) {
    // Each left-out reason maps to a kind: an unnamed database to IdLayout, a closed database to
    // MissingDatabase, and anything else to MissingEmployee. The text is looked up under the same
    // ID in usersLeftOut.
    for (const auto& [userId, why] : summary.usersLeftOutKind) {
        const Finding::Kind kind = why == RunSummary::LeftOut::UnnamedDatabase  ? Finding::Kind::IdLayout
                                   : why == RunSummary::LeftOut::DatabaseClosed ? Finding::Kind::MissingDatabase
                                                                                : Finding::Kind::MissingEmployee;
        add(kind, userId, summary.usersLeftOut.at(userId));
    }
    // Cards in the order the service receives them: the administrator first, then the users.
    std::map<QString, QString> cardHolder;
    // The administrator's card is entered first, so a user holding the same card is the one
    // reported.
    if (const QString card = acserver::cardNumber(ctx_.adminRf1, ctx_.adminRf2); !card.isEmpty())
        cardHolder[card] = RunContext::AdminID;
    for (const auto& user : ctx_.RunUsers) {
        const QString& id = user->UserID;
        // These are the users Registration creates and places: not the administrator, and not one
        // with no terminals.
        if (id == RunContext::AdminID || user->TerminalList.isEmpty())
            continue;
        if (!hasUserLayout(id))
            add(Finding::Kind::IdLayout, id, QStringLiteral("registered without name, card or template"));
        if (user->UserName.size() > kMaxServerNameLength)
            add(Finding::Kind::LongName, id,
                QStringLiteral("\"%1\" becomes \"%2\"").arg(user->UserName, acserver::serverUserName(user->UserName)));
        // Only checked when the layout is readable, so an ID already reported as IdLayout does not
        // also get a privilege finding.
        if (user->UserPrivilege != 1 && user->UserPrivilege != 2 && hasUserLayout(id))
            add(Finding::Kind::Privilege, id,
                QStringLiteral("privilege %1 is registered as 2 (user)").arg(user->UserPrivilege));
        const QString card = acserver::cardNumber(user->UserRf1, user->UserRf2);
        if (card.isEmpty())
            continue;
        // emplace keeps the first holder, so a later user with the same card gets a finding that
        // names that holder.
        const auto [holder, first] = cardHolder.emplace(card, id);
        if (!first)
            add(Finding::Kind::DuplicateCard, id,
                QStringLiteral("card %1 is held by %2 too").arg(card, holder->second));
    }
}

void Rehearsal::findTerminalProblems() {
    for (int i = 0; i < ctx_.NodeCount; ++i) {
        const NodeRecord& node = ctx_.NodeList[static_cast<std::size_t>(i)];
        // The subject is the terminal ID as text.
        if (const QString why = terminalRefusal(node); !why.isEmpty())
            add(Finding::Kind::TerminalRefused, QString::number(node.NodeID), why);
    }
}
