/*
 * Implements TerminalManager's calls, each sending one wire operation through SdkObject::call so
 * that LastError holds the reply's code. Refresh and SelectTerminal also parse the reply values
 * with wire::Args. A reply that does not parse sets err::General, keeps the earlier list and
 * clears the selection. Enrol and UpdateTerminal send the public enrol fields, which a successful
 * SelectTerminal fills, so selecting a terminal before an update carries its current name and
 * description forward.
 */
#include "TerminalManager.h"
#include "ErrorCodes.h"
#include <QFile>

namespace acsdk {

using wire::Op;

void TerminalManager::Refresh() {
    Channel::Reply r = call(Op::ListTerminals);
    if (r.code != 0)
        return;
    // The reply is a count followed by eight values per terminal. readItems stops after count
    // items, so any extra trailing values are ignored, and a count of zero or less gives an empty
    // list.
    wire::Args a(r.values);
    const qint32 count = a.int32();
    auto list = wire::readItems<TerminalItem>(
        a,
        [](wire::Args& a) {
            TerminalItem t;
            t.ID = a.int32();
            t.Name = a.text();
            t.Description = a.text();
            t.IPAddress = a.text();
            t.Status = a.int32();
            t.FWVersion = a.int32();
            t.FWMinorVersion = a.int32();
            t.HardwareID = a.int32();
            return t;
        },
        count);
    // A list that fails to parse leaves the previous items_ in place rather than a partial one.
    if (!list) {
        setLastError(err::General);
        return;
    }
    items_ = std::move(*list);
}

void TerminalManager::SelectTerminal(qint32 terminalId) {
    Channel::Reply r = call(Op::SelectTerminal, {terminalId});
    // a failed selection leaves no earlier terminal's data behind
    mac_.clear();
    selectedHardwareId_ = 0;
    if (r.code != 0)
        return;
    wire::Args a(r.values);
    // The values are read into locals and copied only after ok(). On a short or mistyped reply the
    // enrol fields keep their earlier values, while MAC and hardware ID stay cleared.
    QByteArray mac = a.bytes();
    const qint32 hardwareId = a.int32();
    const QString name = a.text();
    const QString description = a.text();
    if (!a.ok()) {
        setLastError(err::General);
        return;
    }
    mac_ = mac;
    selectedHardwareId_ = hardwareId;
    TerminalID = terminalId;
    TerminalName = name;
    TerminalDescription = description;
}

void TerminalManager::Enrol() {
    call(Op::EnrolTerminal, {TerminalID, TerminalName, TerminalDescription, qint32(EnrolFlag)});
}

void TerminalManager::UpdateTerminal(qint32 terminalId) {
    call(Op::UpdateTerminal, {terminalId, TerminalName, TerminalDescription});
}

void TerminalManager::ResetNotice(qint32 terminalId) { call(Op::ResetNotice, {terminalId}); }

void TerminalManager::DeleteTerminal(qint32 terminalId, bool deleteUsers) {
    call(Op::DeleteTerminal, {terminalId, deleteUsers});
}

void TerminalManager::UpdateFirmware(qint32 terminalId, qint32 hardwareId, const QString& firmwareFile) {
    QFile f(firmwareFile);
    // An empty path or a file that cannot be opened sets InvalidFwPath without calling the server.
    // Otherwise the whole file is read into memory and sent together with its path.
    if (firmwareFile.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        setLastError(err::InvalidFwPath);
        return;
    }
    call(Op::UpdateFirmware, {terminalId, hardwareId, firmwareFile, f.readAll()});
}

void TerminalManager::Synchronize(qint32 terminalId, qint32 arg2, qint32 arg3, bool arg4, qint32 arg5) {
    call(Op::Synchronize, {terminalId, arg2, arg3, arg4, arg5});
}

} // namespace acsdk
