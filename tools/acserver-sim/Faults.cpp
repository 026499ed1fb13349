/*
 * Parses fault switches and applies them per request. The add methods fill per-operation drop
 * counters and per-user refusal codes. shouldDrop, called once per request, counts it for the
 * global drop window and uses up the per-operation counters. refusalFor finds the user ID among
 * the request's arguments and looks it up case-folded.
 */
#include "Faults.h"
#include "SimModel.h"

namespace sim {

using acsdk::wire::Op;

bool Faults::addDropOn(const QString& value, QString* error) {
    const QStringList parts = value.split(':');
    const auto op = acsdk::wire::opFromName(parts.value(0));
    bool timesOk = true, skipOk = true;
    // TIMES defaults to 1 and SKIP to 0. For example, "AddUser:2:1" answers the first AddUser and
    // drops the next two.
    const qint64 times = parts.size() > 1 ? parts[1].toLongLong(&timesOk) : 1;
    const qint64 skip = parts.size() > 2 ? parts[2].toLongLong(&skipOk) : 0;
    if (!op || parts.size() > 3 || !timesOk || !skipOk || times < 1 || skip < 0) {
        *error = QString("--drop-on wants OPERATION[:TIMES[:SKIP]], got \"%1\"").arg(value);
        return false;
    }
    // A repeated switch for the same operation replaces the earlier one.
    dropOn_[*op] = DropOn{skip, times};
    return true;
}

bool Faults::addRefuseUser(const QString& value, QString* error) {
    // The last colon splits, so an ID may contain colons. colon <= 0 refuses both a missing colon
    // (-1) and an empty ID.
    const qsizetype colon = value.lastIndexOf(':');
    bool ok = false;
    const QString codeText = value.mid(colon + 1);
    const qint64 code = codeText.startsWith("0x", Qt::CaseInsensitive) ? codeText.mid(2).toLongLong(&ok, 16)
                                                                       : codeText.toLongLong(&ok, 10);
    // Accepts INT32_MIN through 0xFFFFFFFF. Going through quint32 folds the top half into
    // negatives: 0xFFFFFFFF is stored as -1.
    if (colon <= 0 || !ok || code == 0 || code > 0xFFFFFFFFLL || code < INT32_MIN) {
        *error = QString("--refuse-user wants ID:CODE with a non-zero code, got \"%1\"").arg(value);
        return false;
    }
    refused_[idKey(value.left(colon))] = qint32(quint32(code));
    return true;
}

bool Faults::shouldDrop(Op op) {
    ++requests_;
    // With dropAfter 5 and times 2, requests 6 and 7 are dropped. A drop here leaves the
    // per-operation counters untouched.
    if (dropAfter_ && requests_ > *dropAfter_ && requests_ <= *dropAfter_ + dropTimes_)
        return true;
    auto it = dropOn_.find(op);
    if (it == dropOn_.end())
        return false;
    DropOn& d = it->second;
    if (d.skip > 0) {
        --d.skip;
        return false;
    }
    if (d.times > 0) {
        --d.times;
        return true;
    }
    return false;
}

std::optional<qint32> Faults::refusalFor(const acsdk::wire::Message& request) const {
    if (refused_.empty())
        return std::nullopt;
    // Position of the user ID: the first argument for user requests, the second for terminal-user
    // requests.
    int index = -1;
    switch (request.op) {
    case Op::LoginAdmin:
    case Op::AddUser:
    case Op::SelectUser:
    case Op::UpdateUser:
    case Op::UserPostUpdate:
    case Op::DeleteUser: index = 0; break;
    case Op::AddTerminalUser:
    case Op::RemoveTerminalUser: index = 1; break;
    default: return std::nullopt;
    }
    if (index >= int(request.values.size()))
        return std::nullopt;
    const QString* id = std::get_if<QString>(&request.values[std::size_t(index)]);
    if (!id)
        return std::nullopt;
    auto it = refused_.find(idKey(*id));
    return it == refused_.end() ? std::nullopt : std::optional<qint32>(it->second);
}

} // namespace sim
