#pragma once
// A clock that moves only when the code under test pauses: waits become
// instant and exact, so a test can check how long something waited.
#include "platform/ui/EventPump.h"
#include <atomic>

namespace testsupport {

class ManualClock : public ui::Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 12, 13), QTime(10, 0, 0, 250)))
        : start_(std::move(start)) {}
    QDateTime now() const override { return start_.addMSecs(elapsedMs_.load()); }
    void pause(int clockMilliseconds) override { elapsedMs_ += clockMilliseconds; }
    void advance(qint64 ms) { elapsedMs_ += ms; }
    qint64 elapsedMs() const { return elapsedMs_.load(); }

private:
    QDateTime start_;
    std::atomic<qint64> elapsedMs_{0};
};

} // namespace testsupport
