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

// The state with the indexes the server's checks need (cards, places on
// terminals), kept consistent by the operations below.
class SimState {
public:
    std::map<qint32, SimTerminal> terminals; // by ID
    std::array<qint32, 10> options{};
    std::vector<LogRecord> log;

    const std::map<QString, SimUser>& users() const { return users_; }
    const SimUser* findUser(const QString& id) const;
    bool hasAdministrator() const; // any user of privilege 1
    const SimUser* userWithCard(const QString& card, const QString& exceptId) const;
    void putUser(const SimUser& u);    // adds or replaces by ID
    void eraseUser(const QString& id); // and its places on terminals

    // The users placed on a terminal, in the order they were placed.
    const std::vector<TerminalUser>& placed(qint32 terminalId) const;
    const TerminalUser* placement(qint32 terminalId, const QString& userId) const;
    void place(qint32 terminalId, const TerminalUser& tu); // adds, or changes the kind of one placed already
    void unplace(qint32 terminalId, const QString& userId);
    void unplaceKind(qint32 terminalId, qint32 kind);
    void eraseTerminal(qint32 terminalId); // and its users' places

    // State as JSON for checks: no password hashes, no templates.
    QJsonObject toJson() const;

private:
    std::map<QString, SimUser> users_;                             // by idKey
    std::map<QString, QString> cards_;                             // card number -> idKey of its user
    std::map<qint32, std::vector<TerminalUser>> placed_;           // by terminal, in order
    std::map<qint32, std::map<QString, std::size_t>> placedIndex_; // idKey -> position in placed_
    int administrators_ = 0;
};

Hardware defaultHardware(qint32 terminalId);

} // namespace sim
