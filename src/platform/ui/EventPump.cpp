/*
 * Keeps one process-wide Clock behind clockMutex; the first call to clock() creates it from the
 * TimeScale setting, and setClock swaps in a replacement. ScaledClock maps monotonic elapsed time
 * onto the wall time at which it was built, multiplied by its scale. waitWhilePumping polls that
 * clock, running pending events between 20 ms clock pauses.
 */
#include "EventPump.h"
#include "platform/core/Settings.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <mutex>

namespace ui {

namespace {
std::mutex clockMutex;
std::shared_ptr<Clock> currentClock;

qint64 monotonicMs() {
    // The timer starts on the first call, and every later reading measures from that moment.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}
} // namespace

void DoEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

ScaledClock::ScaledClock(double scale)
    : scale_(scale >= 0 ? scale : 1.0), start_(QDateTime::currentDateTime()), startMs_(monotonicMs()) {}

QDateTime ScaledClock::now() const {
    if (scale_ == 0)
        return start_.addMSecs(skippedMs_);
    const qint64 elapsed = monotonicMs() - startMs_;
    // At scale 60, 2000 ms of real time reads as 120000 ms, so the clock shows two minutes after
    // start_.
    return start_.addMSecs(static_cast<qint64>(static_cast<double>(elapsed) * scale_));
}

void ScaledClock::pause(int clockMilliseconds) {
    if (scale_ == 0) {
        // Instant time: a pause moves the clock on without waiting.
        skippedMs_ += clockMilliseconds > 0 ? clockMilliseconds : 1;
        return;
    }
    // Clock time is turned into real time: pause(20) at scale 10 sleeps 2 ms. At scale 100 the
    // result is 0, so the sleep is raised to 1 ms.
    const auto realMs = static_cast<unsigned long>(static_cast<double>(clockMilliseconds) / scale_);
    QThread::msleep(realMs > 0 ? realMs : 1);
}

Clock& clock() {
    std::lock_guard lock(clockMutex);
    if (!currentClock)
        currentClock = std::make_shared<ScaledClock>(settings::value("TimeScale", 1.0).toDouble());
    return *currentClock;
}

std::shared_ptr<Clock> setClock(std::shared_ptr<Clock> c) {
    std::lock_guard lock(clockMutex);
    // The swap hands back the previous clock, which is null if none was made yet.
    std::swap(currentClock, c);
    return c;
}

// From 10:00:00.900 to 10:00:01.100 this gives 1, although only 200 ms pass.
qint64 secondsBetween(const QDateTime& a, const QDateTime& b) { return b.toSecsSinceEpoch() - a.toSecsSinceEpoch(); }

void waitWhilePumping(int seconds) {
    Clock& c = clock();
    const QDateTime start = c.now();
    // Because the test is <=, a wait of 0 lasts until the seconds count changes. In instant time
    // each pause adds 20 ms, so the loop still ends.
    while (secondsBetween(start, c.now()) <= seconds) {
        DoEvents();
        c.pause(20);
    }
}

} // namespace ui
