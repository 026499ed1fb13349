/*
 * Decides from block offsets when the Progress handler is next due, and calls it with the whole
 * percentage reached, rounded down.
 */
#include "Progress.h"
#include <cmath>

namespace crypto {

ProgressSchedule::ProgressSchedule(qint64 total, const ProgressHandler& handler) : total_(total), handler_(handler) {}

void ProgressSchedule::blockDone(qint64 offset) {
    if (offset < threshold_)
        return;
    const double total = static_cast<double>(total_);
    // For 1000 bytes and offset 96, percent is 9 and the threshold becomes 101, so the next due
    // block is at 104.
    percent_ = static_cast<qint32>(std::floor(static_cast<double>(offset) / total * 100.0));
    // Ties to even, as the original's rounding did.
    threshold_ = std::llrint((percent_ + 1) / 100.0 * total + 1.0);
    if (handler_)
        handler_(percent_);
}

void ProgressSchedule::finish() {
    if (percent_ == 100)
        return;
    percent_ = 100;
    if (handler_)
        handler_(percent_);
}

} // namespace crypto
