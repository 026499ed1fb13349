/*
 * Serves the service mode of the simulated access server. Each request's arguments are read from
 * the wire and checked, then written to the Store, and only after that applied to the in-memory
 * SimState. serve wraps dispatch, and dispatch sends each operation to its handler. A Store
 * exception therefore ends the request as DbError before state_ is touched. Users, placements and
 * the log use the stored spelling of a user ID, while lookups go through SimState's
 * case-insensitive keys.
 */
#include "ServiceBackend.h"
#include "PasswordHash.h"
#include "platform/acsdk/ErrorCodes.h"
#include "platform/acsdk/UserWire.h"
#include "platform/ado/Error.h"
#include "platform/core/Variant.h"
#include <QDateTime>

namespace sim {

using namespace acsdk;
using wire::Op;

namespace {

// checkUser counts the untrimmed size, so 21 characters are refused even if some are spaces, and
// an ID that is blank after trimming is refused too.
constexpr int kMaxUserIdLength = 20;
// A 29-character name passes and a 30-character one fails with InvalidParam.
constexpr int kMaxUserNameLength = 29;
constexpr int kMaxTemplateCount = 20; // two templates for each of ten fingers

// Returned whenever a.ok() reports that reading the request's arguments failed; nothing is changed
// in that case.
Outcome malformed() { return failure(err::InvalidParam, "malformed request"); }
Outcome noUser(const QString& id) { return failure(err::NoUser, QString("no user %1").arg(id)); }
Outcome noTerminal(qint32 id) { return failure(err::NodeNotRegistered, QString("no terminal %1").arg(id)); }

// addUser and updateUser return this when a privilege-1 record ends up with an empty password
// hash.
Outcome adminWithoutPassword() { return failure(err::InvalidParam, "an administrator needs a password"); }

// ASCII digits only: other scripts' digits are no card number a terminal can read.
bool isDigits(const QString& s) {
    // Compares UTF-16 code units, so only U+0030 to U+0039 pass.
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    // An empty string is not digits; checkUser only calls this for a non-empty card number.
    return !s.isEmpty();
}

} // namespace

// The store is loaded first. The seed log is applied only when the loaded log is empty, so
// restarting on a store that already holds records never adds the seed records twice. The store is
// written before memory, as in every handler.
ServiceBackend::ServiceBackend(std::unique_ptr<Store> store, Seed seed)
    : store_(std::move(store)), seed_(std::move(seed)) {
    store_->load(state_);
    if (state_.log.empty() && !seed_.authLog.empty()) {
        store_->insertLog(seed_.authLog);
        state_.log = seed_.authLog;
    }
}

// Returns a pointer into the std::map node. It stays valid until that terminal is erased, so
// handlers may hold it across store calls.
SimTerminal* ServiceBackend::terminal(qint32 id) {
    auto it = state_.terminals.find(id);
    return it == state_.terminals.end() ? nullptr : &it->second;
}

// The greeting is answered with AdminNotFound while state_ counts no privilege-1 user, and with
// success otherwise.
Outcome ServiceBackend::greeted() {
    if (!state_.hasAdministrator())
        return failure(err::AdminNotFound, "the server has no administrator");
    return {};
}

// Handlers call the Store before changing state_, so an ado::Exception thrown by a store call
// leaves memory unchanged and is reported as DbError with the exception's number and description.
Outcome ServiceBackend::serve(ClientSession& session, const wire::Message& request, wire::Args& a) {
    try {
        return dispatch(session, request, a);
    } catch (const ado::Exception& e) {
        // the store refused the change; memory was not touched
        return failure(err::DbError, QString("database error %1: %2").arg(e.number()).arg(e.description()));
    }
}

Outcome ServiceBackend::dispatch(ClientSession& session, const wire::Message& request, wire::Args& a) {
    // A login is required only while an administrator exists. With none, any session reaches the
    // handlers, which is how AddUser can create the first privilege-1 user.
    if (!session.loggedIn && state_.hasAdministrator())
        return failure(err::NotLogin, "log in first");
    switch (request.op) {
    case Op::ReadOptions: return readOptions();
    case Op::WriteOptions: return writeOptions(a);
    case Op::AddUser: return addUser(a);
    case Op::SelectUser: return selectUser(a);
    case Op::UpdateUser: return updateUser(a);
    case Op::UserPostUpdate: return userPostUpdate(a);
    case Op::DeleteUser: return deleteUser(a);
    case Op::ListTerminals: return listTerminals();
    case Op::SelectTerminal: return selectTerminal(a);
    case Op::EnrolTerminal: return enrolTerminal(a);
    case Op::UpdateTerminal: return updateTerminal(a);
    case Op::ResetNotice: return resetNotice(a);
    case Op::DeleteTerminal: return deleteTerminal(a);
    case Op::UpdateFirmware: return updateFirmware(a);
    case Op::Synchronize: return synchronize(a);
    case Op::LoadTerminalUsers: return loadTerminalUsers(a);
    case Op::AddTerminalUser: return addTerminalUser(a);
    case Op::RemoveTerminalUser: return removeTerminalUser(a);
    case Op::ClearTerminalUsers: return clearTerminalUsers(a);
    case Op::LoadLog: return loadLog(a);
    case Op::RecordAuth: return recordAuth(a);
    // Operations without a case here, login included, are answered with NotSupported.
    default: return failure(err::NotSupported, "not served by the service");
    }
}

// All three arguments are read before a.ok() is tested. loggedIn is cleared before the checks, so
// a failed attempt also logs out a session that was logged in. The ID lookup ignores case and
// surrounding spaces.
Outcome ServiceBackend::login(ClientSession& session, wire::Args& a) {
    const QString id = a.text();
    const QString password = a.text();
    a.int32(); // authentication type: an administrator logs in by password here
    if (!a.ok())
        return malformed();
    session.loggedIn = false;
    const SimUser* u = state_.findUser(id);
    if (!u)
        return failure(err::UserNotFound, QString("no user %1").arg(id));
    if (u->fields.Privilege != 1)
        return failure(err::UserNotAdmin, QString("%1 is not an administrator").arg(id));
    if (!verifyPassword(password, u->passwordHash))
        return failure(err::AuthFail, "wrong password");
    session.loggedIn = true;
    return {};
}

// Answers the ten options in their array order.
Outcome ServiceBackend::readOptions() {
    Outcome out;
    for (qint32 v : state_.options)
        out.values.push_back(v);
    return out;
}

// Exactly ten int32 values are read. If any is missing, a.ok() fails and neither the store nor
// state_ changes.
Outcome ServiceBackend::writeOptions(wire::Args& a) {
    std::array<qint32, 10> options{};
    for (auto& v : options)
        v = a.int32();
    if (!a.ok())
        return malformed();
    store_->putOptions(options);
    state_.options = options;
    return {};
}

// The rules are tried in order and the first one that fails decides the code. For example, ID "  "
// with a bad date gives InvalidUserIdLenServer. existingId is handed to userWithCard so that a
// user keeping its own card is not a duplicate.
qint32 ServiceBackend::checkUser(const UserFields& f, const QString& existingId, QString* why) const {
    if (f.UserID.trimmed().isEmpty() || f.UserID.size() > kMaxUserIdLength) {
        *why = QString("user IDs have 1 to %1 characters").arg(kMaxUserIdLength);
        return err::InvalidUserIdLenServer;
    }
    if (f.UserName.size() > kMaxUserNameLength) {
        *why = QString("user names have at most %1 characters").arg(kMaxUserNameLength);
        return err::InvalidParam;
    }
    if (f.Privilege != 1 && f.Privilege != 2) {
        *why = "privilege must be 1 (administrator) or 2 (user)";
        return err::InvalidPrivId;
    }
    // Only 0 to 15 are accepted; -1 or 16 gives InvalidAuthType.
    if (f.AuthType < 0 || f.AuthType > 15) {
        *why = "authentication type out of range";
        return err::InvalidAuthType;
    }
    if (!f.StartDate.isValid() || !f.EndDate.isValid() || f.StartDate > f.EndDate) {
        *why = "the start and end dates must be valid and in order";
        return err::RegistDate;
    }
    if (!f.CardNumber.isEmpty() && !isDigits(f.CardNumber)) {
        *why = "card numbers are decimal";
        return err::InvalidParam;
    }
    // addUser passes an empty existingId, so a card held by any user counts as taken.
    if (state_.userWithCard(f.CardNumber, existingId)) {
        *why = QString("card %1 belongs to another user").arg(f.CardNumber);
        return err::DuplicateRfid;
    }
    // With finger data the count must be 1 to 20, and without it exactly 0. So data with count 0
    // fails, and so does no data with count 2.
    const bool hasData = var::hasValue(f.FingerData) && !f.FingerData.toByteArray().isEmpty();
    if (hasData ? (f.TemplateCount < 1 || f.TemplateCount > kMaxTemplateCount) : f.TemplateCount != 0) {
        *why = QString("template count %1 does not fit the data").arg(f.TemplateCount);
        return err::InvalidTemplateCount;
    }
    return 0;
}

// An existing ID, compared without case, is refused before the field checks run. The plain
// password is hashed and cleared, so the SimUser never keeps it. An empty hash means no password.
Outcome ServiceBackend::addUser(wire::Args& a) {
    SimUser u;
    if (!userFromWire(a.values(), u.fields, a.position()))
        return malformed();
    if (state_.findUser(u.fields.UserID))
        return failure(err::UserExist, QString("user %1 exists").arg(u.fields.UserID));
    QString why;
    if (const qint32 code = checkUser(u.fields, QString(), &why))
        return failure(code, why);
    u.passwordHash = hashPassword(u.fields.Password);
    u.fields.Password.clear();
    if (u.fields.Privilege == 1 && u.passwordHash.isEmpty())
        return adminWithoutPassword();
    store_->insertUser(u);
    state_.putUser(u);
    return {};
}

// The reply carries the stored fields; the password field is empty because records never hold a
// plain password.
Outcome ServiceBackend::selectUser(wire::Args& a) {
    const QString id = a.text();
    if (!a.ok())
        return malformed();
    const SimUser* u = state_.findUser(id);
    if (!u)
        return noUser(id);
    return Outcome{0, userToWire(u->fields), {}, false};
}

// The key is read before the record fields, and userFromWire starts at the reader's position after
// it. checkUser receives that key, so the user's own card number is accepted.
Outcome ServiceBackend::updateUser(wire::Args& a) {
    const QString id = a.text();
    SimUser u;
    if (!a.ok() || !userFromWire(a.values(), u.fields, a.position()))
        return malformed();
    const SimUser* old = state_.findUser(id);
    if (!old)
        return noUser(id);
    // the record keeps its ID: the key is what was selected
    u.fields.UserID = old->fields.UserID;
    QString why;
    if (const qint32 code = checkUser(u.fields, id, &why))
        return failure(code, why);
    // SelectUser never answers the password, so the fields it gave come back with none:
    // an empty password leaves the stored one
    u.passwordHash = u.fields.Password.isEmpty() ? old->passwordHash : hashPassword(u.fields.Password);
    u.fields.Password.clear();
    if (u.fields.Privilege == 1 && u.passwordHash.isEmpty())
        return adminWithoutPassword();
    // The store is addressed by the stored ID. putUser then replaces the record under the same
    // key, moving the card index and the administrator count from the old fields to the new ones.
    store_->updateUser(old->fields.UserID, u);
    state_.putUser(u);
    return {};
}

// Only confirms that the user exists; nothing is changed.
Outcome ServiceBackend::userPostUpdate(wire::Args& a) {
    const QString id = a.text();
    if (!a.ok())
        return malformed();
    return state_.findUser(id) ? Outcome{} : noUser(id);
}

// The boolean argument is read so that the arguments can be checked, and is then ignored.
// eraseUser also removes the user's placements on every terminal.
Outcome ServiceBackend::deleteUser(wire::Args& a) {
    const QString id = a.text();
    a.boolean();
    if (!a.ok())
        return malformed();
    const SimUser* u = state_.findUser(id);
    if (!u)
        return noUser(id);
    store_->deleteUser(u->fields.UserID);
    state_.eraseUser(id);
    return {};
}

// The first value is the terminal count, followed by eight values per terminal in ascending ID
// order. Two terminals give 1 + 16 values.
Outcome ServiceBackend::listTerminals() {
    Outcome out;
    out.values.push_back(qint32(state_.terminals.size()));
    for (const auto& [id, t] : state_.terminals)
        out.values.insert(out.values.end(), {t.id, t.name, t.description, t.hw.ip, t.hw.status, t.hw.fwVersion,
                                             t.hw.fwMinorVersion, t.hw.hardwareId});
    return out;
}

// Answers four values: MAC bytes, hardware ID, name, description.
Outcome ServiceBackend::selectTerminal(wire::Args& a) {
    const qint32 id = a.int32();
    if (!a.ok())
        return malformed();
    const SimTerminal* t = terminal(id);
    if (!t)
        return noTerminal(id);
    return Outcome{0, {t->hw.mac, t->hw.hardwareId, t->name, t->description}, {}, false};
}

// The ID must be positive and the name non-empty. A new terminal takes its hardware from the seed
// when the seed lists its ID, and from defaultHardware otherwise. A known one keeps its hardware
// and only gets the new name and description. putTerminal's flag is true only for a new terminal.
Outcome ServiceBackend::enrolTerminal(wire::Args& a) {
    const qint32 id = a.int32();
    const QString name = a.text();
    const QString description = a.text();
    a.int32(); // enrol flag
    if (!a.ok())
        return malformed();
    if (id <= 0)
        return failure(err::InvalidNodeId, QString("terminal ID %1 is not valid").arg(id));
    if (name.isEmpty())
        return failure(err::InvalidParam, "a terminal needs a name");
    // enrolling a known terminal again renames it, so that a repeated migration goes through
    const SimTerminal* known = terminal(id);
    SimTerminal t;
    if (known) {
        t = *known;
    } else {
        t.id = id;
        const SeedTerminal* s = seed_.terminal(id);
        t.hw = s ? s->terminal.hw : defaultHardware(id);
    }
    t.name = name;
    t.description = description;
    store_->putTerminal(t, !known);
    state_.terminals[id] = t;
    return {};
}

// An unknown ID is reported before an empty name. The copy is stored first and assigned after, so
// a store exception leaves *t as it was.
Outcome ServiceBackend::updateTerminal(wire::Args& a) {
    const qint32 id = a.int32();
    const QString name = a.text();
    const QString description = a.text();
    if (!a.ok())
        return malformed();
    SimTerminal* t = terminal(id);
    if (!t)
        return noTerminal(id);
    if (name.isEmpty())
        return failure(err::InvalidParam, "a terminal needs a name");
    SimTerminal changed = *t;
    changed.name = name;
    changed.description = description;
    store_->putTerminal(changed, false);
    *t = changed;
    return {};
}

// Only confirms that the terminal exists.
Outcome ServiceBackend::resetNotice(wire::Args& a) {
    const qint32 id = a.int32();
    if (!a.ok())
        return malformed();
    return terminal(id) ? Outcome{} : noTerminal(id);
}

// Without withUsers, a terminal that still has placements is refused. With it, eraseTerminal drops
// the placements together with the terminal; the users themselves stay.
Outcome ServiceBackend::deleteTerminal(wire::Args& a) {
    const qint32 id = a.int32();
    const bool withUsers = a.boolean();
    if (!a.ok())
        return malformed();
    if (!terminal(id))
        return noTerminal(id);
    if (!withUsers && !state_.placed(id).empty())
        return failure(err::NodeUserNotEmpty, QString("terminal %1 still has users").arg(id));
    store_->deleteTerminal(id);
    state_.eraseTerminal(id);
    return {};
}

// The image must be non-empty and built for this terminal's hardware ID. On success only the minor
// firmware version goes up by one; the image itself is not kept.
Outcome ServiceBackend::updateFirmware(wire::Args& a) {
    const qint32 id = a.int32();
    const qint32 hardwareId = a.int32();
    a.text(); // file name
    const QByteArray image = a.bytes();
    if (!a.ok())
        return malformed();
    SimTerminal* t = terminal(id);
    if (!t)
        return noTerminal(id);
    if (image.isEmpty())
        return failure(err::NoFirmware, "empty firmware image");
    if (hardwareId != t->hw.hardwareId)
        return failure(err::InvalidFirmware, "firmware for another hardware");
    SimTerminal changed = *t;
    ++changed.hw.fwMinorVersion;
    store_->putTerminal(changed, false);
    *t = changed;
    return {};
}

// Sends total + 1 events before the reply. With 3 placed users, done values 0, 1 and 2 carry
// status 1 and done 3 carries status 2; with none, a single status-2 event is sent. The last value
// counts events over the backend's lifetime, starting at 1.
Outcome ServiceBackend::synchronize(wire::Args& a) {
    const qint32 id = a.int32();
    if (!a.ok())
        return malformed();
    if (!terminal(id))
        return noTerminal(id);
    const qint32 total = qint32(state_.placed(id).size());
    Outcome out;
    // status 1 while users are sent, 2 when the terminal holds them all
    for (qint32 done = 0; done <= total; ++done) {
        wire::Message e;
        e.kind = wire::Kind::Event;
        e.op = Op::TerminalSyncStatus;
        e.values = {id, qint32(done == total ? 2 : 1), done, total, ++syncEvents_};
        out.events.push_back(e);
    }
    return out;
}

// The list mode is read and ignored. IDs are answered in placement order.
Outcome ServiceBackend::loadTerminalUsers(wire::Args& a) {
    const qint32 id = a.int32();
    a.int32(); // list mode
    if (!a.ok())
        return malformed();
    if (!terminal(id))
        return noTerminal(id);
    Outcome out;
    for (const TerminalUser& tu : state_.placed(id))
        out.values.push_back(tu.userId);
    return out;
}

// The trailing boolean is ignored. A user already placed keeps its position and spelling, and only
// its kind changes. A new placement stores the user's stored ID, not the request's spelling.
Outcome ServiceBackend::addTerminalUser(wire::Args& a) {
    const qint32 id = a.int32();
    const QString userId = a.text();
    const qint32 kind = a.int32();
    a.boolean();
    if (!a.ok())
        return malformed();
    if (!terminal(id))
        return noTerminal(id);
    const SimUser* u = state_.findUser(userId);
    if (!u)
        return noUser(userId);
    if (const TerminalUser* placed = state_.placement(id, userId)) {
        const TerminalUser changed{placed->userId, kind};
        store_->setTerminalUserKind(id, changed);
        state_.place(id, changed);
        return {};
    }
    const TerminalUser tu{u->fields.UserID, kind};
    store_->addTerminalUser(id, tu);
    state_.place(id, tu);
    return {};
}

// A user that exists but is not placed on this terminal is also answered with NoUser.
Outcome ServiceBackend::removeTerminalUser(wire::Args& a) {
    const qint32 id = a.int32();
    const QString userId = a.text();
    if (!a.ok())
        return malformed();
    if (!terminal(id))
        return noTerminal(id);
    const TerminalUser* placed = state_.placement(id, userId);
    if (!placed)
        return noUser(userId);
    store_->removeTerminalUser(id, placed->userId);
    state_.unplace(id, userId);
    return {};
}

// Only the placements of the given kind are removed; the others keep their order.
Outcome ServiceBackend::clearTerminalUsers(wire::Args& a) {
    const qint32 id = a.int32();
    const qint32 kind = a.int32();
    if (!a.ok())
        return malformed();
    if (!terminal(id))
        return noTerminal(id);
    store_->clearTerminalUsers(id, kind);
    state_.unplaceKind(id, kind);
    return {};
}

// A date that does not parse leaves that bound open. The user filter ignores case. A limit of 0 or
// less means no limit. With limit 2, the third matching record finds n == 2 and the loop stops.
// Each record gives six values, with its index as text.
Outcome ServiceBackend::loadLog(wire::Args& a) {
    const QDateTime from = QDateTime::fromString(a.text(), Qt::ISODate);
    const QDateTime to = QDateTime::fromString(a.text(), Qt::ISODate);
    const bool byUser = a.int32() != 0;
    a.int32(); // log flag
    const qint32 limit = a.int32();
    const QString userId = a.text();
    if (!a.ok())
        return malformed();
    Outcome out;
    qint32 n = 0;
    for (const LogRecord& r : state_.log) {
        const QDateTime when = QDateTime::fromString(r.eventTime, Qt::ISODate);
        if ((from.isValid() && when < from) || (to.isValid() && when > to))
            continue;
        if (byUser && idKey(r.userId) != idKey(userId))
            continue;
        if (limit > 0 && n++ >= limit)
            break;
        out.values.insert(out.values.end(),
                          {QString::number(r.index), r.eventTime, r.userId, r.terminalId, r.logType, r.functionKey});
    }
    return out;
}

// A terminal reports an authentication: the server numbers it, keeps it in its
// log and in the capture table, stamped with the server's time to the second.
Outcome ServiceBackend::recordAuth(wire::Args& a) {
    const qint32 terminalId = a.int32();
    const QString userId = a.text();
    const qint32 logType = a.int32();
    const qint32 functionKey = a.int32();
    if (!a.ok())
        return malformed();
    if (!terminal(terminalId))
        return noTerminal(terminalId);
    const SimUser* u = state_.findUser(userId);
    if (!u)
        return noUser(userId);
    // Drops the milliseconds from the current time before formatting.
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    // The new index is one past the last record's, or 1 for an empty log; after index 41 comes 42.
    // This relies on the log being kept in increasing index order.
    const LogRecord r{state_.log.empty() ? 1 : state_.log.back().index + 1,
                      now.toString(Qt::ISODate),
                      u->fields.UserID,
                      terminalId,
                      logType,
                      functionKey};
    store_->insertLog({r});
    state_.log.push_back(r);
    Outcome out;
    // Answers the new index as a 32-bit value.
    out.values.push_back(qint32(r.index));
    return out;
}

} // namespace sim
