#pragma once
// What a run did, counted as it goes, for the operator and the log's last lines.
// Holds IDs and the service's texts, never a password.
#include <QString>
#include <QStringList>
#include <map>

struct RunSummary {
    int databasesFound = 0;    // candidates listed, configuration databases included
    int databasesPrepared = 0; // qualified and prepared
    int employeesConverted = 0;
    QStringList employeesRefused; // user IDs whose template the converter refused
    QStringList employeesFailed;  // user IDs whose converter did not run or failed otherwise
    int terminalsFound = 0;
    int terminalsEnrolled = 0;
    QStringList terminalsRefused; // terminal IDs
    int usersFound = 0;           // in the inventory, the administrator aside
    int usersCreated = 0;
    std::map<QString, QString> usersRefused; // user ID -> the service's text
    std::map<QString, QString> usersLeftOut; // user ID -> why (database or employee row missing)
    enum class LeftOut { UnnamedDatabase, DatabaseClosed, NoEmployee };
    std::map<QString, LeftOut> usersLeftOutKind; // the same users, by reason
    int placementsMade = 0;
    QStringList placementsFailed; // "user ID on terminal N"
    QString endedAt;              // empty when the run finished

    // Why a user is left out, one helper per reason.
    void leaveOutUnnamedDatabase(const QString& userId);
    void leaveOutDatabaseClosed(const QString& userId, const QString& database, qint32 code, const QString& text);
    void leaveOutNoEmployee(const QString& userId, const QString& code, const QString& database);
    void recovered(const QString& userId) {
        usersLeftOut.erase(userId);
        usersLeftOutKind.erase(userId);
    }

    // One line per fact, in the order an installer checks them.
    QStringList lines() const;
};
