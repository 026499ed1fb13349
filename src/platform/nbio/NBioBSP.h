#pragma once
// The fingerprint library: a device, an extraction object that tells whether a
// template import was accepted, and a template object. Every object keeps its
// last error (ErrorCode 0 = success) and its text; no call raises.
#include "ReaderBackend.h"
#include "TemplateText.h"
#include <QByteArray>
#include <QString>
#include <memory>

namespace nbio {

constexpr int kAutoDeviceId = 255; // the first reader found

class LibraryObject {
public:
    int ErrorCode() const { return code_; }
    QString ErrorText() const { return text_; }

protected:
    void setError(int code, const QString& text) {
        code_ = code;
        text_ = text;
    }
    void clearError() { setError(0, {}); }

private:
    int code_ = 0;
    QString text_;
};

class Device : public LibraryObject {
public:
    explicit Device(std::shared_ptr<ReaderBackend> backend) : backend_(std::move(backend)) {}
    void Open(int deviceId);
    void Close(int deviceId);
    bool isOpen() const { return open_; }

private:
    std::shared_ptr<ReaderBackend> backend_;
    bool open_ = false;
};

class Extraction : public LibraryObject {
    friend class FPData; // the import reports its result here
};

class FPData : public LibraryObject {
public:
    explicit FPData(Extraction& extraction) : extraction_(extraction) {}

    // Decodes the stored text; the verdict lands in Extraction's ErrorCode and ErrorText.
    // The library takes the text three times; only the first is read.
    void ImportFIRText(const QString& text, const QString& = {}, const QString& = {});
    // The imported template in binary form; empty before a successful import.
    QByteArray FIRData() const { return fir_; }
    // Prepares the per-finger data below; format 1 is the only one known.
    void ExportData(const QByteArray& fir, int format);

    int FingerCount() const;
    int FingerID(int index);                    // 0 and an error when out of range
    int TemplateSize(int fingerId, int sample); // sample 0 or 1; 0 and an error when unknown
    QByteArray TemplateData(int fingerId, int sample);

private:
    const QByteArray* sample(int fingerId, int sample);

    Extraction& extraction_;
    QByteArray fir_;
    Template exported_;
};

class NBioBSP {
public:
    explicit NBioBSP(std::shared_ptr<ReaderBackend> backend = readerBackend());
    NBioBSP(const NBioBSP&) = delete;
    NBioBSP& operator=(const NBioBSP&) = delete;

    nbio::Device& Device() { return device_; }
    nbio::Extraction& Extraction() { return extraction_; }
    // The library's contract allows a missing template object; this one always has it.
    nbio::FPData& FPData() { return fpData_; }

private:
    nbio::Device device_;
    nbio::Extraction extraction_;
    nbio::FPData fpData_;
};

} // namespace nbio
