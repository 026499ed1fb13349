/*
 * Implements the library objects over a reader backend and the template codecs. A successful
 * import keeps the template in binary form; ExportData must then be called on that data before
 * FingerCount, FingerID and the sample accessors see any finger. Each call sets or clears its
 * object's error, and the import reports to both FPData and Extraction.
 */
#include "NBioBSP.h"
#include "Errors.h"

namespace nbio {

void Device::Open(int deviceId) {
    if (deviceId != kAutoDeviceId) {
        setError(err::InvalidDeviceId, QString("Device ID %1 is not known.").arg(deviceId));
        return;
    }
    // A null backend counts as no reader attached.
    if (!backend_ || !backend_->readerAttached()) {
        setError(err::DeviceNotFound, "No fingerprint reader is attached.");
        return;
    }
    open_ = true;
    clearError();
}

void Device::Close(int deviceId) {
    if (deviceId != kAutoDeviceId) {
        setError(err::InvalidDeviceId, QString("Device ID %1 is not known.").arg(deviceId));
        return;
    }
    if (!open_) {
        setError(err::DeviceNotOpen, "The device is not open.");
        return;
    }
    open_ = false;
    clearError();
}

void FPData::ImportFIRText(const QString& text, const QString&, const QString&) {
    DecodedTemplate d = decodeTemplateText(text);
    extraction_.setError(d.error, d.errorText);
    setError(d.error, d.errorText);
    // A refused import leaves no template, and any earlier export is discarded so that old fingers
    // are not read alongside new data.
    fir_ = d.error == 0 ? encodeFir(d.value) : QByteArray();
    exported_ = {};
}

void FPData::ExportData(const QByteArray& fir, int format) {
    exported_ = {};
    if (format != 1) {
        setError(err::UnsupportedExportFormat, QString("Export format %1 is not supported.").arg(format));
        return;
    }
    if (fir.isEmpty()) {
        setError(err::NoTemplate, "There is no template to export.");
        return;
    }
    // The bytes are decoded again, so any data passed in, not only FIRData(), gets the structural
    // checks.
    DecodedTemplate d = decodeFir(fir);
    setError(d.error, d.errorText);
    if (d.error == 0)
        exported_ = std::move(d.value);
}

int FPData::FingerCount() const { return static_cast<int>(exported_.fingers.size()); }

int FPData::FingerID(int index) {
    if (index < 0 || index >= FingerCount()) {
        setError(err::UnknownFinger, QString("There is no finger at index %1.").arg(index));
        return 0;
    }
    clearError();
    return exported_.fingers[static_cast<std::size_t>(index)].fingerId;
}

// Returns a pointer into exported_ that stays valid until the next export or import; a missing
// finger and a sample index outside 0 to kSamplesPerFinger - 1 set the same error.
const QByteArray* FPData::sample(int fingerId, int sample) {
    if (sample >= 0 && sample < kSamplesPerFinger)
        for (const FingerTemplate& f : exported_.fingers)
            if (f.fingerId == fingerId) {
                clearError();
                return &f.samples[static_cast<std::size_t>(sample)];
            }
    setError(err::UnknownFinger, QString("There is no sample %1 of finger %2.").arg(sample).arg(fingerId));
    return nullptr;
}

int FPData::TemplateSize(int fingerId, int s) {
    const QByteArray* data = sample(fingerId, s);
    return data ? static_cast<int>(data->size()) : 0;
}

QByteArray FPData::TemplateData(int fingerId, int s) {
    const QByteArray* data = sample(fingerId, s);
    return data ? *data : QByteArray();
}

// fpData_ keeps a reference to this object's extraction_, valid for as long as the NBioBSP lives.
NBioBSP::NBioBSP(std::shared_ptr<ReaderBackend> backend) : device_(std::move(backend)), fpData_(extraction_) {}

} // namespace nbio
