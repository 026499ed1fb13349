/*
 * Keeps the service's in-memory state together with the indexes its checks use: users by
 * case-folded key, card numbers pointing to user keys, one ordered placement list per terminal
 * with a map from user key to position, and a count of administrators. putUser and eraseUser keep
 * the card index and the count in step with users_. place, unplace and unplaceKind keep
 * placedIndex_ matching the positions in placed_. toJson exports the state without password hashes
 * or template bytes, and defaultHardware makes up hardware from a terminal ID.
 */
#include "SimModel.h"
#include <QJsonArray>

namespace sim {

// " Alice " and "alice" give the same key, so IDs differing only in case or in outer spaces count
// as one user.
QString idKey(const QString& id) { return id.trimmed().toCaseFolded(); }

const SimUser* SimState::findUser(const QString& id) const {
    auto it = users_.find(idKey(id));
    return it == users_.end() ? nullptr : &it->second;
}

bool SimState::hasAdministrator() const { return administrators_ > 0; }

// An empty card never counts as a duplicate, and the card of exceptId's own user is skipped.
// users_.at relies on every value in cards_ being a current key of users_.
const SimUser* SimState::userWithCard(const QString& card, const QString& exceptId) const {
    if (card.isEmpty())
        return nullptr;
    auto it = cards_.find(card);
    if (it == cards_.end() || it->second == idKey(exceptId))
        return nullptr;
    return &users_.at(it->second);
}

// The old record's card and privilege are removed from the indexes before the new record is
// counted. So replacing an administrator with an ordinary user lowers administrators_ by one, and
// a changed card frees the old number.
void SimState::putUser(const SimUser& u) {
    const QString key = idKey(u.fields.UserID);
    if (auto old = users_.find(key); old != users_.end()) {
        if (!old->second.fields.CardNumber.isEmpty())
            cards_.erase(old->second.fields.CardNumber);
        if (old->second.fields.Privilege == 1)
            --administrators_;
    }
    users_[key] = u;
    if (!u.fields.CardNumber.isEmpty())
        cards_[u.fields.CardNumber] = key;
    if (u.fields.Privilege == 1)
        ++administrators_;
}

// Every terminal whose index holds the key loses that placement before the user goes.
void SimState::eraseUser(const QString& id) {
    const QString key = idKey(id);
    auto it = users_.find(key);
    if (it == users_.end())
        return;
    for (auto& [terminalId, index] : placedIndex_)
        if (index.count(key))
            unplace(terminalId, id);
    if (!it->second.fields.CardNumber.isEmpty())
        cards_.erase(it->second.fields.CardNumber);
    if (it->second.fields.Privilege == 1)
        --administrators_;
    users_.erase(it);
}

// The static empty list lets callers get a reference for an unknown terminal without creating a
// map entry.
const std::vector<TerminalUser>& SimState::placed(qint32 terminalId) const {
    static const std::vector<TerminalUser> none;
    auto it = placed_.find(terminalId);
    return it == placed_.end() ? none : it->second;
}

// The pointer refers into the placement vector, so any later place or unplace on that terminal can
// invalidate it.
const TerminalUser* SimState::placement(qint32 terminalId, const QString& userId) const {
    auto index = placedIndex_.find(terminalId);
    if (index == placedIndex_.end())
        return nullptr;
    auto at = index->second.find(idKey(userId));
    return at == index->second.end() ? nullptr : &placed_.at(terminalId)[at->second];
}

// A user placed already only changes kind and keeps its position; otherwise it is appended, and
// its index is the old list size.
void SimState::place(qint32 terminalId, const TerminalUser& tu) {
    std::vector<TerminalUser>& list = placed_[terminalId];
    auto& index = placedIndex_[terminalId];
    const QString key = idKey(tu.userId);
    if (auto at = index.find(key); at != index.end()) {
        list[at->second].kind = tu.kind;
        return;
    }
    index[key] = list.size();
    list.push_back(tu);
}

// erase_if shifts the entries that follow, so the index is rebuilt. Removing a from [a, b, c]
// gives b at 0 and c at 1. operator[] creates empty entries for a terminal that has none.
void SimState::unplace(qint32 terminalId, const QString& userId) {
    const QString key = idKey(userId);
    std::vector<TerminalUser>& list = placed_[terminalId];
    std::erase_if(list, [&](const TerminalUser& tu) { return idKey(tu.userId) == key; });
    auto& index = placedIndex_[terminalId];
    index.clear();
    for (std::size_t i = 0; i < list.size(); ++i)
        index[idKey(list[i].userId)] = i;
}

void SimState::unplaceKind(qint32 terminalId, qint32 kind) {
    std::vector<TerminalUser>& list = placed_[terminalId];
    std::erase_if(list, [&](const TerminalUser& tu) { return tu.kind == kind; });
    auto& index = placedIndex_[terminalId];
    index.clear();
    for (std::size_t i = 0; i < list.size(); ++i)
        index[idKey(list[i].userId)] = i;
}

// The users stay; only the terminal and both of its placement structures go.
void SimState::eraseTerminal(qint32 terminalId) {
    terminals.erase(terminalId);
    placed_.erase(terminalId);
    placedIndex_.erase(terminalId);
}

// The IP is built from the ID's low two bytes, so ID 258 gives 10.0.1.2. The MAC is a fixed
// three-byte prefix plus the ID's low three bytes. Hardware ID 5 gives 0x1005.
Hardware defaultHardware(qint32 terminalId) {
    Hardware hw;
    hw.ip = QStringLiteral("10.0.%1.%2").arg((terminalId >> 8) & 0xFF).arg(terminalId & 0xFF);
    const quint32 id = quint32(terminalId);
    hw.mac = QByteArray::fromHex("000B4E") + QByteArray(1, char((id >> 16) & 0xFF)) +
             QByteArray(1, char((id >> 8) & 0xFF)) + QByteArray(1, char(id & 0xFF));
    hw.hardwareId = qint32(0x1000u + id); // taken as a 32-bit number: the highest IDs wrap
    return hw;
}

// Terminals and placements come out in terminal ID order and users in key order. Templates appear
// only as a byte count, and the password only as hasPassword.
QJsonObject SimState::toJson() const {
    QJsonArray terms;
    for (const auto& [id, t] : terminals) {
        QJsonArray members;
        for (const TerminalUser& tu : placed(id))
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
    for (const auto& [key, u] : users_) {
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
    for (const auto& [tid, list] : placed_)
        for (const TerminalUser& tu : list)
            placed.append(QJsonObject{{"terminal", tid}, {"user", tu.userId}, {"kind", tu.kind}});
    QJsonArray opts;
    for (qint32 v : options)
        opts.append(v);
    return QJsonObject{{"terminals", terms}, {"users", userList}, {"terminalUsers", placed}, {"options", opts}};
}

} // namespace sim
