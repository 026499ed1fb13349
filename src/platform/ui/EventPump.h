#pragma once
// Letting pending window events run once, and the program's notion of "now".
#include "platform/core/ScopedHook.h"
#include <QDateTime>
#include <functional>
#include <memory>

namespace ui {

// Processes pending events of the application, if there is one.
void DoEvents();

// A clock whose time may run faster than the wall clock (setting TimeScale,
// 1 in production) so that tests and demos do not sit through real waits.
// Scale 0 is instant time: it stands still but for the pauses, which pass at once.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Lets a short stretch of clock time pass (a poll interval).
    virtual void pause(int clockMilliseconds) = 0;
};

class ScaledClock : public Clock {
public:
    explicit ScaledClock(double scale);
    QDateTime now() const override;
    void pause(int clockMilliseconds) override;
    double scale() const { return scale_; }

private:
    double scale_;
    QDateTime start_;
    qint64 startMs_;
    qint64 skippedMs_ = 0;
};

// The program's clock; created from the TimeScale setting on first use.
Clock& clock();
// Installs a clock; returns the one it replaces (null: none made yet).
std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> c);
// Installs a clock for the life of a scope (tests, the benchmark).
using ScopedClock = core::ScopedHook<std::shared_ptr<Clock>, &setClock>;

// Whole seconds from a to b, counted as a date difference does: the change of the
// seconds count, not the elapsed time rounded.
qint64 secondsBetween(const QDateTime& a, const QDateTime& b);

// Polls the clock until more than `seconds` whole seconds have passed, letting
// window events run between polls (the run's waits).
void waitWhilePumping(int seconds);

} // namespace ui
