#pragma once
#include <QString>
#include <functional>

namespace bio {

// Where a conversion writes its step lines; the run connects it to InsertTelvaneLog
// (with the invalid-fingerprint flag 0). An empty sink drops the lines.
using LogSink = std::function<void(const QString&)>;

} // namespace bio
