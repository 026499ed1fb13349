/*
 * Opens the reader through the fingerprint library, imports the template text into a template
 * object, exports its per-finger data and lays it out with writeTemplateBlock. Step lines go
 * through a sink held under a mutex, so setConvertFPLog may swap it while a conversion is logging.
 */
#include "ConvertFP.h"
#include "TemplateBlock.h"
#include "platform/nbio/NBioBSP.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/MessageService.h"
#include <mutex>

namespace bio {

namespace {

std::mutex sinkMutex;
LogSink sink;

// Copies the sink under the lock and calls it after releasing it, so a sink that installs another
// sink does not block on the non-recursive mutex.
void log(const QString& line) {
    LogSink s;
    {
        std::lock_guard lock(sinkMutex);
        s = sink;
    }
    if (s)
        s(line);
}

QString withCode(const QString& text, int code) { return text + "[" + QString::number(code) + "]"; }

} // namespace

LogSink setConvertFPLog(LogSink s) {
    std::lock_guard lock(sinkMutex);
    // After the swap, s holds the sink that was installed before, and that is what the caller gets
    // back.
    std::swap(sink, s);
    return s;
}

QByteArray ConvertFP(const QString& text, qint16& TemplateCount) {
    log("ConvertFP 1");
    nbio::NBioBSP bsp;
    log("ConvertFP 2");

    nbio::Device& device = bsp.Device();
    device.Open(nbio::kAutoDeviceId);
    if (device.ErrorCode() != 0) {
        ui::MsgBox(withCode(device.ErrorText(), device.ErrorCode()), ui::vbOKOnly);
        return {};
    }

    nbio::Extraction& extraction = bsp.Extraction();
    log("ConvertFP 3");
    nbio::FPData& fp = bsp.FPData();
    log("ConvertFP 4");

    fp.ImportFIRText(text, text, text);
    ui::clock().pause(1000);
    log("ConvertFP 5");

    // The block starts as zeros, so an import error or a refused layout returns 8,080 zero bytes
    // and leaves TemplateCount as it was.
    QByteArray block(kBlockSize, '\0');
    if (extraction.ErrorCode() != 0) {
        ui::MsgBox(withCode("Enroll Function Failed ! : " + extraction.ErrorText(), extraction.ErrorCode()),
                   ui::vbOKOnly);
    } else {
        log("ConvertFP 6");
        fp.ExportData(fp.FIRData(), 1);
        log("ConvertFP 7");
        const TemplateBlock filled = writeTemplateBlock(exportedFingers(fp), [](const QString& line) { log(line); });
        if (!filled.refused()) {
            TemplateCount = static_cast<qint16>(filled.templateCount);
            block = filled.bytes;
        }
    }

    device.Close(nbio::kAutoDeviceId);
    log("ConvertFP 13");
    log("ConvertFP 14");
    return block;
}

} // namespace bio
