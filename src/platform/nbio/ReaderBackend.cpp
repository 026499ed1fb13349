/*
 * Picks and holds the process's fingerprint reader backend. The first readerBackend call runs
 * chooseReaderBackend, which reads ACCONVERT_READER, then the Reader/Backend and Reader/UsbIds
 * settings; setReaderBackend can swap it later. The USB backend detects a reader by matching
 * vendor and product IDs read from sysfs against the configured list.
 */
#include "ReaderBackend.h"
#include "platform/core/Settings.h"
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <mutex>

namespace nbio {

namespace {

// backendMutex guards current, which stays null until the first choice or install.
std::mutex backendMutex;
std::shared_ptr<ReaderBackend> current;

bool readHexFile(const QString& path, quint16& value) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    // trimmed() drops a trailing newline; text that is not hexadecimal or exceeds 16 bits is
    // rejected.
    const uint v = QString::fromLatin1(f.readAll()).trimmed().toUInt(&ok, 16);
    if (!ok || v > 0xFFFF)
        return false;
    value = static_cast<quint16>(v);
    return true;
}

} // namespace

std::vector<UsbId> parseUsbIds(const QString& text) {
    static const QRegularExpression separators("[,;\\s]+");
    static const QRegularExpression pair("^([0-9A-Fa-f]{1,4}):([0-9A-Fa-f]{1,4})$");
    std::vector<UsbId> ids;
    // For example "1a2b:3c4d; 12:zz ,5e6f:1" gives two IDs, 1a2b:3c4d and 5e6f:0001; "12:zz" is
    // skipped.
    for (const QString& item : text.split(separators, Qt::SkipEmptyParts)) {
        const auto m = pair.match(item);
        if (!m.hasMatch())
            continue;
        ids.push_back({static_cast<quint16>(m.captured(1).toUInt(nullptr, 16)),
                       static_cast<quint16>(m.captured(2).toUInt(nullptr, 16))});
    }
    return ids;
}

UsbReader::UsbReader(std::vector<UsbId> ids, QString sysfsRoot) : ids_(std::move(ids)), root_(std::move(sysfsRoot)) {}

bool UsbReader::readerAttached() const {
    if (ids_.empty())
        return false;
    const QDir dir(root_);
    for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        UsbId found;
        // Entries lacking either file are passed over rather than ending the scan.
        if (!readHexFile(dir.filePath(entry + "/idVendor"), found.vendor) ||
            !readHexFile(dir.filePath(entry + "/idProduct"), found.product))
            continue;
        for (const UsbId& wanted : ids_)
            if (wanted == found)
                return true;
    }
    return false;
}

std::shared_ptr<ReaderBackend> chooseReaderBackend() {
    QString choice = qEnvironmentVariable("ACCONVERT_READER").trimmed().toLower();
    if (choice.isEmpty())
        choice = settings::value("Reader/Backend").toString().trimmed().toLower();
    if (choice == "simulated")
        return std::make_shared<SimulatedReader>();
    if (choice == "none")
        return std::make_shared<NoReader>();
    // A list written without quotes comes back from the INI file as a string list.
    const QVariant v = settings::value("Reader/UsbIds");
    // Joined with commas so that parseUsbIds sees the same text either way.
    const QString idText = v.typeId() == QMetaType::QStringList ? v.toStringList().join(',') : v.toString();
    auto ids = parseUsbIds(idText);
    // An unknown choice, or "usb" with no valid IDs, gives NoReader.
    if ((choice.isEmpty() || choice == "usb") && !ids.empty())
        return std::make_shared<UsbReader>(std::move(ids));
    return std::make_shared<NoReader>();
}

std::shared_ptr<ReaderBackend> readerBackend() {
    std::lock_guard lock(backendMutex);
    // Chosen under the lock, so concurrent first calls agree on one backend.
    if (!current)
        current = chooseReaderBackend();
    return current;
}

std::shared_ptr<ReaderBackend> setReaderBackend(std::shared_ptr<ReaderBackend> backend) {
    std::lock_guard lock(backendMutex);
    // Swapping returns what was replaced, as ScopedHook expects; restoring a null lets the next
    // readerBackend call choose afresh.
    std::swap(current, backend);
    return backend;
}

} // namespace nbio
