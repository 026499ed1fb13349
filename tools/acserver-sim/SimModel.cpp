#include "SimModel.h"
#include <QJsonArray>

namespace sim {

QString idKey(const QString& id) { return id.trimmed().toCaseFolded(); }

const SimUser* SimState::findUser(const QString& id) const {
    auto it = users.find(idKey(id));
    return it == users.end() ? nullptr : &it->second;
}

bool SimState::hasAdministrator() const {
    for (const auto& [key, u] : users)
        if (u.fields.Privilege == 1)
            return true;
    return false;
}

const SimUser* SimState::userWithCard(const QString& card, const QString& exceptId) const {
    if (card.isEmpty())
        return nullptr;
    const QString except = idKey(exceptId);
    for (const auto& [key, u] : users)
        if (key != except && u.fields.CardNumber == card)
            return &u;
    return nullptr;
}

Hardware defaultHardware(qint32 terminalId) {
    Hardware hw;
    hw.ip = QStringLiteral("10.0.%1.%2").arg((terminalId >> 8) & 0xFF).arg(terminalId & 0xFF);
    const quint32 id = quint32(terminalId);
    hw.mac = QByteArray::fromHex("000B4E") + QByteArray(1, char((id >> 16) & 0xFF)) +
             QByteArray(1, char((id >> 8) & 0xFF)) + QByteArray(1, char(id & 0xFF));
    hw.hardwareId = 0x1000 + terminalId;
    return hw;
}

QJsonObject SimState::toJson() const {
    QJsonArray terms;
    for (const auto& [id, t] : terminals) {
        QJsonArray members;
        auto it = terminalUsers.find(id);
        if (it != terminalUsers.end())
            for (const TerminalUser& tu : it->second)
                members.append(tu.userId);
        terms.append(QJsonObject{{"id", t.id},
                                 {"name", t.name},
                                 {"description", t.description},
                                 {"ip", t.hw.ip},
                                 {"mac", QString::fromLatin1(t.hw.mac.toHex().toUpper())},
                                 {"hardwareId", t.hw.hardwareId},
                                 {"fwVersion", t.hw.fwVersion},
                                 {"fwMinorVersion", t.hw.fwMinorVersion},
                                 {"status", t.hw.status},
                                 {"users", members}});
    }
    QJsonArray userList;
    for (const auto& [key, u] : users) {
        const acsdk::UserFields& f = u.fields;
        userList.append(QJsonObject{{"id", f.UserID},
                                    {"name", f.UserName},
                                    {"privilege", f.Privilege},
                                    {"authType", f.AuthType},
                                    {"cardNumber", f.CardNumber},
                                    {"startDate", f.StartDate.toString(Qt::ISODate)},
                                    {"endDate", f.EndDate.toString(Qt::ISODate)},
                                    {"templateCount", f.TemplateCount},
                                    {"templateBytes", f.FingerData.toByteArray().size()},
                                    {"hasPassword", !u.passwordHash.isEmpty()}});
    }
    QJsonArray placed;
    for (const auto& [tid, list] : terminalUsers)
        for (const TerminalUser& tu : list)
            placed.append(QJsonObject{{"terminal", tid}, {"user", tu.userId}, {"kind", tu.kind}});
    QJsonArray opts;
    for (qint32 v : options)
        opts.append(v);
    return QJsonObject{{"terminals", terms}, {"users", userList}, {"terminalUsers", placed}, {"options", opts}};
}

} // namespace sim
