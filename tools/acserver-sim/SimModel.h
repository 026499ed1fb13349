#pragma once
// The simulator's picture of one access server: users, terminals, the users
// placed on each terminal, the ten server options and the authentication log.
#include "platform/acsdk/UserManager.h"
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace sim {

struct SimUser {
    acsdk::UserFields fields; // Password is always empty here
    QString passwordHash;     // salted hash, empty for no password
};

// What a physical terminal reports about itself (from the seed, or made up from its ID).
struct Hardware {
    QString ip;
    QByteArray mac; // six bytes
    qint32 hardwareId = 0;
    qint32 fwVersion = 1;
    qint32 fwMinorVersion = 0;
    qint32 status = 0;
};

struct SimTerminal {
    qint32 id = 0;
    QString name;
    QString description;
    Hardware hw;
};

struct TerminalUser {
    QString userId;
    qint32 kind = 0;
};

struct LogRecord {
    qint64 index = 0;
    QString eventTime; // ISO date and time
    QString userId;
    qint32 terminalId = 0;
    qint32 logType = 0;
    qint32 functionKey = 0;
};

// Text keys compare without case, as the server's database does.
QString idKey(const QString& id);

struct SimState {
    std::map<QString, SimUser> users;             // by idKey
    std::map<qint32, SimTerminal> terminals;      // by ID
    std::map<qint32, std::vector<TerminalUser>> terminalUsers; // in the order they were added
    std::array<qint32, 10> options{};
    std::vector<LogRecord> log;

    const SimUser* findUser(const QString& id) const;
    bool hasAdministrator() const; // any user of privilege 1
    const SimUser* userWithCard(const QString& card, const QString& exceptId) const;

    // State as JSON for checks: no password hashes, no templates.
    QJsonObject toJson() const;
};

Hardware defaultHardware(qint32 terminalId);

} // namespace sim
