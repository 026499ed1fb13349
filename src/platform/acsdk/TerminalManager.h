#pragma once
#include "SdkObject.h"
#include <QByteArray>
#include <vector>

namespace acsdk {

struct TerminalItem {
    qint32 ID = 0;
    QString Name;
    QString Description;
    QString IPAddress;
    qint32 Status = 0;
    qint32 FWVersion = 0;
    qint32 FWMinorVersion = 0;
    qint32 HardwareID = 0;
};

// Refresh loads the list that the manager then enumerates. SelectTerminal
// reads one terminal's MAC address and hardware ID and fills the enrol fields
// with its name and description, so that UpdateTerminal can change them.
class TerminalManager : public SdkObject {
public:
    using SdkObject::SdkObject;

    void Refresh();
    const std::vector<TerminalItem>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    void SelectTerminal(qint32 terminalId);
    QByteArray MACAddress() const { return mac_; }
    qint32 SelectedHardwareID() const { return selectedHardwareId_; }

    // enrol fields
    qint32 TerminalID = 0;
    QString TerminalName;
    QString TerminalDescription;
    quint8 EnrolFlag = 0;

    void Enrol();
    void UpdateTerminal(qint32 terminalId);
    void ResetNotice(qint32 terminalId);
    void DeleteTerminal(qint32 terminalId, bool deleteUsers);
    // Reads the firmware file here and sends its bytes.
    void UpdateFirmware(qint32 terminalId, qint32 hardwareId, const QString& firmwareFile);
    void Synchronize(qint32 terminalId, qint32 arg2, qint32 arg3, bool arg4, qint32 arg5);

private:
    std::vector<TerminalItem> items_;
    QByteArray mac_;
    qint32 selectedHardwareId_ = 0;
};

} // namespace acsdk
