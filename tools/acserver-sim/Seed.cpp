/*
 * Loads the simulator's seed from a JSON object: an optional administrator, an authentication log,
 * and terminals with their users. loadSeed reads them in that order and stops at the first
 * malformed part, with the reason in *error. readTerminal starts each terminal from
 * defaultHardware for its ID and lets the JSON override each hardware field. The administrator's
 * password is hashed as it loads.
 */
#include "Seed.h"
#include "PasswordHash.h"
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace sim {

// Linear search; returns the first match, or nullptr.
const SeedTerminal* Seed::terminal(qint32 id) const {
    for (const SeedTerminal& t : terminals)
        if (t.terminal.id == id)
            return &t;
    return nullptr;
}

namespace {

// `error` may be null, and then the text is dropped.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

bool readTerminal(const QJsonObject& o, SeedTerminal& out, QString* error) {
    if (!o.value("id").isDouble())
        return fail(error, "a terminal has no numeric \"id\"");
    SimTerminal& t = out.terminal;
    t.id = o.value("id").toInt();
    // Zero and negative IDs are refused.
    if (t.id <= 0)
        return fail(error, QString("terminal %1: the ID must be positive").arg(t.id));
    t.name = o.value("name").toString();
    t.description = o.value("description").toString();
    t.hw = defaultHardware(t.id);
    if (o.contains("ip"))
        t.hw.ip = o.value("ip").toString();
    if (o.contains("mac")) {
        // ':' and '-' separators are stripped: "00:11:22:33:44:55" leaves 12 digits and 6 bytes.
        // fromHex skips invalid characters, so checking both lengths refuses 12 characters that
        // are not all hexadecimal.
        const QString mac = o.value("mac").toString().remove(':').remove('-');
        const QByteArray bytes = QByteArray::fromHex(mac.toLatin1());
        if (mac.size() != 12 || bytes.size() != 6)
            return fail(error, QString("terminal %1: \"mac\" must be 12 hexadecimal digits").arg(t.id));
        t.hw.mac = bytes;
    }
    // toInt with a fallback keeps the default when the key is missing or not a number.
    t.hw.hardwareId = o.value("hardwareId").toInt(t.hw.hardwareId);
    t.hw.fwVersion = o.value("fwVersion").toInt(t.hw.fwVersion);
    t.hw.fwMinorVersion = o.value("fwMinorVersion").toInt(t.hw.fwMinorVersion);
    t.hw.status = o.value("status").toInt(t.hw.status);
    // A missing "users" gives an empty list.
    for (const QJsonValue& u : o.value("users").toArray()) {
        if (!u.isString() || u.toString().isEmpty())
            return fail(error, QString("terminal %1: user IDs must be non-empty texts").arg(t.id));
        out.users.append(u.toString());
    }
    return true;
}

} // namespace

std::optional<Seed> loadSeed(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(error, QString("cannot read the seed %1: %2").arg(path, f.errorString()));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    if (!doc.isObject()) {
        fail(error, QString("the seed %1 is not a JSON object: %2").arg(path, parseError.errorString()));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    Seed seed;
    if (root.contains("admin")) {
        const QJsonObject a = root.value("admin").toObject();
        if (a.value("id").toString().isEmpty()) {
            fail(error, "the seed's \"admin\" has no \"id\"");
            return std::nullopt;
        }
        SeedAdmin admin;
        admin.id = a.value("id").toString();
        // An empty or missing password hashes to empty, which verifies only against an empty
        // password.
        admin.passwordHash = hashPassword(a.value("password").toString());
        if (a.contains("authType"))
            admin.authType = a.value("authType").toInt();
        seed.admin = admin;
    }
    qint64 index = 0;
    for (const QJsonValue& v : root.value("authLog").toArray()) {
        const QJsonObject o = v.toObject();
        LogRecord r;
        // Log indexes count from 1 in seed order.
        r.index = ++index;
        const QDateTime when = QDateTime::fromString(o.value("time").toString(), Qt::ISODate);
        if (!when.isValid()) {
            fail(error, QString("authLog entry %1: \"time\" must be an ISO date and time").arg(index));
            return std::nullopt;
        }
        // The time is stored normalised to ISO form.
        r.eventTime = when.toString(Qt::ISODate);
        r.userId = o.value("user").toString();
        // Missing user, terminal, type or key fields become empty or 0 and are not checked.
        r.terminalId = o.value("terminal").toInt();
        r.logType = o.value("type").toInt();
        r.functionKey = o.value("functionKey").toInt();
        seed.authLog.push_back(r);
    }
    for (const QJsonValue& v : root.value("terminals").toArray()) {
        SeedTerminal t;
        if (!readTerminal(v.toObject(), t, error))
            return std::nullopt;
        // The lookup runs over the terminals already added, so a second occurrence of an ID is
        // refused.
        if (seed.terminal(t.terminal.id)) {
            fail(error, QString("terminal %1 is listed twice").arg(t.terminal.id));
            return std::nullopt;
        }
        seed.terminals.push_back(t);
    }
    return seed;
}

} // namespace sim
