#pragma once
// The fixed block the access server takes as a user's fingerprint data: 20
// records of 404 bytes, two per finger (one per sample), zeros where nothing
// is written. Built here for ConvertFP and for fidrelo alike.
#include "LogSink.h"
#include "platform/nbio/NBioBSP.h"
#include <QByteArray>
#include <vector>

namespace bio {

constexpr int kRecordSize = 404;
constexpr int kRecordCount = 20;
constexpr int kBlockSize = kRecordSize * kRecordCount; // 8,080
constexpr int kRecordHeaderSize = 4;
constexpr int kRecordDataSize = kRecordSize - kRecordHeaderSize; // 400

struct TemplateBlock {
    QByteArray bytes;      // always kBlockSize bytes; all zero when refused
    int templateCount = 0; // records filled: twice the fingers
    QString refusal;       // why nothing was written; empty when the block holds the fingers
    bool refused() const { return !refusal.isEmpty(); }
};

// Reads the per-finger data of a template object after ExportData, in the library's order.
std::vector<nbio::FingerTemplate> exportedFingers(nbio::FPData& fp);

// Finger i fills records 2i and 2i + 1. A template that does not fit (more than ten
// fingers, a sample over 400 bytes) is refused whole, so no copy can run past a record.
// Writes the step lines "ConvertFP 8" to "ConvertFP 12" for each finger.
TemplateBlock writeTemplateBlock(const std::vector<nbio::FingerTemplate>& fingers, const LogSink& log = {});

// A stored template text straight to its block, without a reader (fidrelo).
struct TextConversion {
    enum Status { Empty, Refused, Converted };
    Status status = Empty;
    TemplateBlock block;
    int errorCode = 0; // the library's code when refused
    QString errorText;
};
TextConversion convertTemplateText(const QString& text);

} // namespace bio
