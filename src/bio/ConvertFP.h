#pragma once
// Converts a stored template text into the access server's fingerprint block
// through the fingerprint library, with a reader attached.
#include "LogSink.h"
#include "platform/core/ScopedHook.h"
#include <QByteArray>
#include <QString>

namespace bio {

// Installs the sink for the step lines "ConvertFP 1" to "ConvertFP 14"; returns the previous one.
LogSink setConvertFPLog(LogSink sink);
// Installs a sink for the life of a scope (a run, tests).
using ScopedConvertFPLog = core::ScopedHook<LogSink, &setConvertFPLog>;

// The 8,080-byte block, or an empty array when the reader does not open (after a
// message box with the device's error). A refused template gives a block of zeros
// and leaves TemplateCount as it was; otherwise TemplateCount is twice the fingers.
QByteArray ConvertFP(const QString& text, qint16& TemplateCount);

} // namespace bio
