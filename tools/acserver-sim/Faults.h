#pragma once
// Fault switches for tests: lost connections, refused users and latency.
#include "platform/acsdk/Protocol.h"
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace sim {

class Faults {
public:
    // Parses one switch value; false with the reason in *error when it is malformed.
    bool addDropOn(const QString& value, QString* error);     // "OP[:TIMES[:SKIP]]"
    bool addRefuseUser(const QString& value, QString* error); // "ID:CODE", code decimal or 0x hexadecimal
    void setDropAfter(qint64 requests, qint64 times) {
        dropAfter_ = requests;
        dropTimes_ = times;
    }
    void setLatencyMs(int ms) { latencyMs_ = ms; }

    // Counts the request and tells whether its connection must be dropped unanswered.
    bool shouldDrop(acsdk::wire::Op op);
    // The code to refuse a request that names this user with, if any.
    std::optional<qint32> refusalFor(const acsdk::wire::Message& request) const;
    int latencyMs() const { return latencyMs_; }

private:
    std::optional<qint64> dropAfter_;
    qint64 dropTimes_ = 1;
    qint64 requests_ = 0;
    struct DropOn {
        qint64 skip = 0;  // requests of the operation still answered first
        qint64 times = 0; // drops left after them
    };
    std::map<acsdk::wire::Op, DropOn> dropOn_;
    std::map<QString, qint32> refused_; // by case-folded user ID
    int latencyMs_ = 0;
};

} // namespace sim
