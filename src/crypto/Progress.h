#pragma once
// The schedule on which the cipher classes raise their Progress event.
#include <QtGlobal>
#include <functional>

namespace crypto {

// Percent is passed by reference: a handler that changes it changes the operation's
// current percentage, as the event's by-reference argument always allowed.
using ProgressHandler = std::function<void(qint32& Percent)>;

// Raises the event at most about once per percent of a message of `total` bytes.
class ProgressSchedule {
public:
    ProgressSchedule(qint64 total, const ProgressHandler& handler);

    // The first block offset at or after which the event is due.
    qint64 nextDueBlock() const { return (threshold_ + 7) / 8 * 8; }
    // Called after the block at `offset`; raises the event when it is due.
    void blockDone(qint64 offset);
    // After the last block: raises Progress(100) unless the percentage already is 100.
    void finish();

private:
    qint64 total_;
    const ProgressHandler& handler_;
    qint32 percent_ = 0;
    qint64 threshold_ = 0;
};

} // namespace crypto
