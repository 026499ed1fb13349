/*
 * Records what a run did and prints it for the operator. Users left out are written by helpers
 * into two maps keyed by user ID, one holding a readable reason and one its kind. recovered()
 * removes a user from both maps. lines() turns the counters, lists and maps into one fixed
 * sequence of summary lines.
 */
#include "RunSummary.h"

namespace {

// Empty list gives an empty suffix, so the line ends at its count; {"12", "34"} gives ": 12, 34".
QString listed(const QStringList& ids) { return ids.isEmpty() ? QString() : ": " + ids.join(", "); }

// std::map iterates in key order, so the reasons come out sorted by user ID, one indented line
// each.
template <class Map> QStringList withReasons(const Map& entries) {
    QStringList out;
    for (const auto& [id, why] : entries)
        out << QStringLiteral("  %1: %2").arg(id, why);
    return out;
}

} // namespace

// emplace keeps an existing entry, so a user already left out keeps the first reason; both maps
// are written together so they stay in step.
void RunSummary::leaveOutUnnamedDatabase(const QString& userId) {
    usersLeftOut.emplace(userId, QStringLiteral("the ID does not name a source database"));
    usersLeftOutKind.emplace(userId, LeftOut::UnnamedDatabase);
}

void RunSummary::leaveOutDatabaseClosed(const QString& userId, const QString& database, qint32 code,
                                        const QString& text) {
    // The database name, error code and server text go into the reason, e.g. "database X does not
    // open (5 - text)".
    usersLeftOut.emplace(userId,
                         QStringLiteral("database %1 does not open (%2 - %3)").arg(database).arg(code).arg(text));
    usersLeftOutKind.emplace(userId, LeftOut::DatabaseClosed);
}

void RunSummary::leaveOutNoEmployee(const QString& userId, const QString& code, const QString& database) {
    usersLeftOut.emplace(userId, QStringLiteral("no employee %1 in %2").arg(code, database));
    usersLeftOutKind.emplace(userId, LeftOut::NoEmployee);
}

QStringList RunSummary::lines() const {
    QStringList out;
    // An empty endedAt means the run was not cut short.
    out << QStringLiteral("Summary: %1")
               .arg(endedAt.isEmpty() ? QStringLiteral("run finished") : QStringLiteral("run ended at ") + endedAt);
    out << QStringLiteral("Databases: %1 found, %2 prepared").arg(databasesFound).arg(databasesPrepared);
    out << QStringLiteral("Employees: %1 converted, %2 refused%3")
               .arg(employeesConverted)
               .arg(employeesRefused.size())
               .arg(listed(employeesRefused));
    // The converter-failure line appears only when there are such users, while refusals always
    // print their count, even 0.
    if (!employeesFailed.isEmpty())
        out << QStringLiteral("Employees not converted (converter failed): %1%2")
                   .arg(employeesFailed.size())
                   .arg(listed(employeesFailed));
    out << QStringLiteral("Terminals: %1 found, %2 enrolled, %3 refused%4")
               .arg(terminalsFound)
               .arg(terminalsEnrolled)
               .arg(terminalsRefused.size())
               .arg(listed(terminalsRefused));
    // Left-out users are counted here and listed with their reasons just below.
    out << QStringLiteral("Users: %1 found, %2 created, %3 refused by the service, %4 left out")
               .arg(usersFound)
               .arg(usersCreated)
               .arg(usersRefused.size())
               .arg(usersLeftOut.size());
    if (!usersRefused.empty()) {
        out << QStringLiteral("Users refused by the service:");
        out << withReasons(usersRefused);
    }
    if (!usersLeftOut.empty()) {
        out << QStringLiteral("Users left out:");
        out << withReasons(usersLeftOut);
    }
    out << QStringLiteral("Placements on terminals: %1 made, %2 failed%3")
               .arg(placementsMade)
               .arg(placementsFailed.size())
               .arg(listed(placementsFailed));
    return out;
}
