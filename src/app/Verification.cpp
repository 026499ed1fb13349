/*
 * Reads back what the service holds and compares it with the stored inventory and the source
 * databases' employee rows. checkTerminals checks enrolment and who is placed on each inventory
 * terminal. checkUsers checks each user's presence, template count and block, using
 * expectedTemplates, which opens each source database once. Each mismatch becomes a Difference,
 * and most also add an entry to the RepairPlan; users placed where the inventory does not put
 * them, and unreadable employee rows, are only reported.
 */
#include "Verification.h"
#include "EmployeeQuery.h"
#include "platform/core/Variant.h"
#include "sql/SqlGlobals.h"
#include <map>

namespace {

struct DifferenceEntry {
    Difference::Kind kind;
    const char* text; // %1 user, %2 terminal, %3 detail
};

constexpr DifferenceEntry kDifferences[] = {
    {Difference::Kind::TerminalNotEnrolled, "terminal %2 is not enrolled"},
    {Difference::Kind::AdministratorNotPlaced, "the administrator is not on terminal %2"},
    {Difference::Kind::UserMissing, "user %1 is not on the service"},
    {Difference::Kind::TemplateCountDiffers, "user %1 has another template count: %3"},
    {Difference::Kind::BlockDiffers, "user %1 has another fingerprint block than its employee row"},
    {Difference::Kind::NotPlaced, "user %1 is not on terminal %2"},
    {Difference::Kind::PlacedButNotInInventory, "user %1 is on terminal %2, which the inventory does not give it"},
    {Difference::Kind::SourceRowUnreadable, "user %1: its employee row cannot be read (%3)"},
};

// A linear search; a kind missing from the table yields an empty text.
QString kindText(Difference::Kind kind) {
    for (const auto& e : kDifferences)
        if (e.kind == kind)
            return QString::fromUtf8(e.text);
    return {};
}

} // namespace

QString Difference::text() const {
    // Placeholders a text lacks are left out, so user differences show no terminal and terminal
    // differences show no user.
    return kindText(kind).replace("%1", userId).replace("%2", QString::number(terminal)).replace("%3", detail);
}

QStringList VerificationResult::lines() const {
    QStringList out;
    for (const Difference& d : differences)
        out << d.text();
    out << QStringLiteral("%1 terminals and %2 users checked: %3 differences")
               .arg(terminalsChecked)
               .arg(usersChecked)
               .arg(differences.size());
    return out;
}

// The administrator is excluded here because checkTerminals expects it on every inventory terminal
// by itself.
bool isRegisteredUser(const StoredUser& user) { return user.id != RunContext::AdminID && !user.terminals.isEmpty(); }

std::vector<qint32> terminalsOf(const QString& terminalList) {
    std::vector<qint32> out;
    // For example, "3;7;" gives 3 and 7; empty pieces are skipped, and a piece that is zero or not
    // a number (toInt gives 0) is dropped.
    for (const QString& piece : terminalList.split(';', Qt::SkipEmptyParts))
        if (const qint32 id = piece.toInt(); id != 0)
            out.push_back(id);
    return out;
}

VerificationResult Verification::run(const StoredInventory& inventory, acserver::cAcServer& server) {
    VerificationResult out;
    checkTerminals(inventory, server, out);
    checkUsers(inventory, server, out);
    return out;
}

void Verification::checkTerminals(const StoredInventory& inventory, acserver::cAcServer& server,
                                  VerificationResult& out) {
    server.Terminal_LoadTerminais();
    const auto enrolled = server.Terminais();
    // Who each terminal should hold: the administrator and the registered users the inventory puts there.
    std::map<qint32, std::set<QString>> expected;
    for (const StoredTerminal& t : inventory.terminals)
        expected[t.id].insert(RunContext::AdminID);
    for (const StoredUser& u : inventory.users)
        if (isRegisteredUser(u))
            for (const qint32 t : terminalsOf(u.terminals))
                expected[t].insert(u.id);

    for (const StoredTerminal& t : inventory.terminals) {
        ++out.terminalsChecked;
        // Terminals named only in user lists get expected entries but are never checked, because
        // this loop walks only the inventory's terminals.
        const std::set<QString>& wanted = expected[t.id];
        // A missing terminal list counts every terminal as not enrolled. Everyone expected on such
        // a terminal goes into the plan as placements, with no NotPlaced difference for each.
        if (!enrolled || !enrolled->Item(acserver::terminalKey(t.id))) {
            out.differences.push_back({Difference::Kind::TerminalNotEnrolled, {}, t.id, {}});
            out.plan.terminals.insert(t.id);
            for (const QString& id : wanted)
                out.plan.placements.insert({id, t.id});
            continue;
        }
        std::set<QString> held;
        if (const auto list = server.Terminal_GetTerminalUserList(t.id))
            for (const auto& entry : *list)
                held.insert(entry->Codigo);
        for (const QString& id : wanted) {
            if (held.count(id))
                continue;
            const bool admin = id == RunContext::AdminID;
            out.differences.push_back({admin ? Difference::Kind::AdministratorNotPlaced : Difference::Kind::NotPlaced,
                                       admin ? QString() : id,
                                       t.id,
                                       {}});
            out.plan.placements.insert({id, t.id});
        }
        // Extra users are reported, but the plan gets no entry for them, since it holds no
        // removals.
        for (const QString& id : held)
            if (!wanted.count(id))
                out.differences.push_back({Difference::Kind::PlacedButNotInInventory, id, t.id, {}});
    }
}

std::map<QString, Verification::Expected> Verification::expectedTemplates(const StoredInventory& inventory) {
    // Grouped by database, so that each one is opened once.
    std::map<QString, std::vector<std::pair<QString, UserSource>>> byDatabase;
    std::map<QString, Expected> out;
    for (const StoredUser& u : inventory.users) {
        if (!isRegisteredUser(u))
            continue;
        // The first character chooses the kind: "0" is payroll, anything else time-attendance.
        const SourceKind& kind = u.id.left(1) == "0" ? SourceKind::payroll() : SourceKind::timeAttendance();
        if (const auto source = userSource(u.id, kind))
            byDatabase[source->database].push_back({u.id, *source});
        else
            out[u.id] = Expected{};
    }
    for (const auto& [database, users] : byDatabase) {
        env_.closeSource();
        // If the database does not open, every user in it is marked unreadable.
        if (!env_.openSource(database, 30)) {
            for (const auto& entry : users)
                out[entry.first] = Expected{};
            continue;
        }
        for (const auto& [id, source] : users) {
            const SourceKind& kind = id.left(1) == "0" ? SourceKind::payroll() : SourceKind::timeAttendance();
            auto row = openEmployeeTemplate(env_.connSource, kind, source.code);
            Expected e;
            // A closed recordset or a missing row leaves readable false.
            if (row && row->State() == ado::ObjectState::Open && !row->Eof()) {
                e.readable = true;
                const QVariant bytes = row->Fields("byteImpressao1").Value();
                const QByteArray block = var::hasValue(bytes) ? bytes.toByteArray() : QByteArray();
                const qint16 count = static_cast<qint16>(row->Fields("Impressao1TemplateCount").Value().toInt());
                // What the registration sends: a block only with a count, else none.
                if (!block.isEmpty() && count != 0) {
                    e.block = block;
                    e.count = count;
                }
            }
            if (row && row->State() == ado::ObjectState::Open)
                row->Close();
            out[id] = e;
        }
        // Each database is closed after its users, before the next one is opened.
        env_.closeSource();
    }
    return out;
}

void Verification::checkUsers(const StoredInventory& inventory, acserver::cAcServer& server, VerificationResult& out) {
    // Computed before the loop, so each source database is opened once for all its users rather
    // than once per user.
    const std::map<QString, Expected> expected = expectedTemplates(inventory);
    for (const StoredUser& u : inventory.users) {
        if (!isRegisteredUser(u))
            continue;
        ++out.usersChecked;
        const std::optional<bool> present = server.User_CheckUserInDB(u.id);
        // Both a false answer and no answer count as missing; only no answer carries the server's
        // error text as the detail.
        if (present != std::optional<bool>(true)) {
            out.differences.push_back(
                {Difference::Kind::UserMissing, u.id, 0, present ? QString() : server.ErrorDescription()});
            out.plan.usersToAdd.insert(u.id);
            continue;
        }
        // Every registered user got an entry in expectedTemplates, which uses the same filter, so
        // at finds it.
        const Expected& e = expected.at(u.id);
        if (!e.readable) {
            out.differences.push_back(
                {Difference::Kind::SourceRowUnreadable, u.id, 0, QStringLiteral("no employee row")});
            continue;
        }
        // Read right after the presence check for this same ID.
        const acsdk::UserManager& held = *server.AccessManager()->UserManager();
        const QByteArray block = var::hasValue(held.FingerData) ? held.FingerData.toByteArray() : QByteArray();
        // The block is compared only when the counts agree; for example, a service count of 2
        // against a row count of 0 reports only the count.
        if (held.TemplateCount != e.count) {
            out.differences.push_back(
                {Difference::Kind::TemplateCountDiffers, u.id, 0,
                 QStringLiteral("service %1, employee row %2").arg(held.TemplateCount).arg(e.count)});
            out.plan.usersToUpdate.insert(u.id);
        } else if (block != e.block) {
            out.differences.push_back({Difference::Kind::BlockDiffers, u.id, 0, {}});
            out.plan.usersToUpdate.insert(u.id);
        }
    }
}
