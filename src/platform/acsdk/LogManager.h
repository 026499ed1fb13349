#pragma once
#include "SdkObject.h"
#include <QDateTime>
#include <vector>

namespace acsdk {

struct LogItem {
    QString LogIndex; // text of a number
    QDateTime EventTime;
    QString UserID;
    qint32 TerminalID = 0;
    qint32 LogType = 0;
    qint32 FunctionKey = 0;
};

// The authentication log: set the filter, LoadLog, then enumerate.
class LogManager : public SdkObject {
public:
    using SdkObject::SdkObject;

    QDateTime FromDate;
    QDateTime ToDate;
    quint8 FilterByUser = 0;
    quint8 LogFlag = 0;
    qint32 LogLimit = 0;
    QString FilterUserID;

    void LoadLog();
    const std::vector<LogItem>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<LogItem> items_;
};

// The authentication type a log type stands for: fingerprint (128) is 1,
// card (3) is 2, 4 stays 4; other types pass unchanged.
qint32 authTypeOfLogType(qint32 logType);

} // namespace acsdk
