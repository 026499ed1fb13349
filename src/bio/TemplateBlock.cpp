/*
 * Lays fingerprint templates out in the fixed block. exportedFingers reads each finger's samples
 * from a template object, writeTemplateBlock checks that everything fits and then writes two
 * records per finger, and convertTemplateText chains import, export and layout without a reader.
 * All checks run before any write, so a refused block stays all zero.
 */
#include "TemplateBlock.h"
#include <cstring>

namespace bio {

namespace {

void logLine(const LogSink& log, const char* line) {
    if (log)
        log(QString::fromLatin1(line));
}

// Header bytes: 2, the finger id's low byte, the sample number (1 or 2), then zero. The data
// follows at offset 4, and bytes past data.size() stay zero. The caller must already have checked
// that data.size() is at most 400.
void writeRecord(QByteArray& block, int record, int fingerId, int sampleNumber, const QByteArray& data) {
    char* r = block.data() + static_cast<qsizetype>(record) * kRecordSize;
    r[0] = 2;
    r[1] = static_cast<char>(fingerId & 0xFF);
    r[2] = static_cast<char>(sampleNumber);
    r[3] = 0;
    std::memcpy(r + kRecordHeaderSize, data.constData(), static_cast<std::size_t>(data.size()));
}

} // namespace

std::vector<nbio::FingerTemplate> exportedFingers(nbio::FPData& fp) {
    std::vector<nbio::FingerTemplate> fingers;
    const int n = fp.FingerCount();
    for (int i = 0; i < n; ++i) {
        nbio::FingerTemplate f;
        f.fingerId = fp.FingerID(i);
        for (int s = 0; s < nbio::kSamplesPerFinger; ++s) {
            const int size = fp.TemplateSize(f.fingerId, s);
            // left(size) trims the library's buffer to the size it reports for this sample.
            f.samples[static_cast<std::size_t>(s)] = fp.TemplateData(f.fingerId, s).left(size);
        }
        fingers.push_back(std::move(f));
    }
    return fingers;
}

TemplateBlock writeTemplateBlock(const std::vector<nbio::FingerTemplate>& fingers, const LogSink& log) {
    TemplateBlock b;
    b.bytes = QByteArray(kBlockSize, '\0');
    // Eleven fingers need 22 records, more than 20, so the template is refused; ten fingers fill
    // all 20 records.
    if (fingers.size() * nbio::kSamplesPerFinger > static_cast<std::size_t>(kRecordCount)) {
        b.refusal = QString("%1 fingers do not fit in %2 records.").arg(fingers.size()).arg(kRecordCount);
        return b;
    }
    for (const nbio::FingerTemplate& f : fingers)
        for (const QByteArray& s : f.samples)
            if (s.size() > kRecordDataSize) {
                b.refusal = QString("A sample of finger %1 has %2 bytes; a record holds %3.")
                                .arg(f.fingerId)
                                .arg(s.size())
                                .arg(kRecordDataSize);
                return b;
            }

    // record advances by two per finger, so after the loop it equals the number of records
    // written. The finger at index 3 writes records 6 and 7.
    int record = 0;
    for (const nbio::FingerTemplate& f : fingers) {
        logLine(log, "ConvertFP 8");
        logLine(log, "ConvertFP 9");
        writeRecord(b.bytes, record++, f.fingerId, 1, f.samples[0]);
        logLine(log, "ConvertFP 10");
        logLine(log, "ConvertFP 11");
        writeRecord(b.bytes, record++, f.fingerId, 2, f.samples[1]);
        logLine(log, "ConvertFP 12");
    }
    b.templateCount = record;
    return b;
}

TextConversion convertTemplateText(const QString& text) {
    TextConversion c;
    if (text.trimmed().isEmpty())
        return c;
    nbio::Extraction extraction;
    nbio::FPData fp(extraction);
    fp.ImportFIRText(text, text, text);
    // The status is set to Refused before the checks, so each early return reports it; only a
    // complete layout raises it to Converted. Whitespace-only text returns Empty with an empty
    // block.
    c.status = TextConversion::Refused;
    if (extraction.ErrorCode() != 0) {
        c.block.bytes = QByteArray(kBlockSize, '\0');
        c.errorCode = extraction.ErrorCode();
        c.errorText = extraction.ErrorText();
        return c;
    }
    fp.ExportData(fp.FIRData(), 1);
    c.block = writeTemplateBlock(exportedFingers(fp));
    if (c.block.refused()) {
        c.errorText = c.block.refusal;
        return c;
    }
    c.status = TextConversion::Converted;
    return c;
}

} // namespace bio
