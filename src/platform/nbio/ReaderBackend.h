#pragma once
// Where the library looks for a fingerprint reader. The backend is chosen once
// from ACCONVERT_READER or the setting Reader/Backend ("simulated", "usb",
// "none"); by default USB devices are scanned when Reader/UsbIds lists any
// vendor:product pair, and otherwise no reader is attached.
#include "platform/core/ScopedHook.h"
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace nbio {

class ReaderBackend {
public:
    virtual ~ReaderBackend() = default;
    // True when a reader is attached and may be opened.
    virtual bool readerAttached() const = 0;
    virtual QString name() const = 0;
};

class SimulatedReader : public ReaderBackend {
public:
    bool readerAttached() const override { return true; }
    QString name() const override { return "simulated"; }
};

class NoReader : public ReaderBackend {
public:
    bool readerAttached() const override { return false; }
    QString name() const override { return "none"; }
};

struct UsbId {
    quint16 vendor = 0;
    quint16 product = 0;
    bool operator==(const UsbId&) const = default;
};

// "vvvv:pppp" pairs in hexadecimal, separated by commas or blanks; malformed entries are skipped.
std::vector<UsbId> parseUsbIds(const QString& text);

// Scans the kernel's list of USB devices (idVendor / idProduct files under sysfsRoot).
class UsbReader : public ReaderBackend {
public:
    explicit UsbReader(std::vector<UsbId> ids, QString sysfsRoot = "/sys/bus/usb/devices");
    bool readerAttached() const override;
    QString name() const override { return "usb"; }

private:
    std::vector<UsbId> ids_;
    QString root_;
};

// The choice described above, read from the environment and the settings now.
std::shared_ptr<ReaderBackend> chooseReaderBackend();

// The process's backend; chosen on first use, replaceable (tests).
std::shared_ptr<ReaderBackend> readerBackend();
// Installs a backend; returns the one it replaces (null: none chosen yet).
std::shared_ptr<ReaderBackend> setReaderBackend(std::shared_ptr<ReaderBackend> backend);
// Installs a backend for the life of a scope (tests).
using ScopedReaderBackend = core::ScopedHook<std::shared_ptr<ReaderBackend>, &setReaderBackend>;

} // namespace nbio
