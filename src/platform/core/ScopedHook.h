#pragma once
// Installs a process-wide hook (the clock, the reader backend, the message
// service, a log sink) for the life of a scope and puts the previous one back.
// Install must swap: set the new value and return the one it replaced.
#include <utility>

namespace core {

template <class T, T (*Install)(T)> class ScopedHook {
public:
    explicit ScopedHook(T value) : previous_(Install(std::move(value))) {}
    ~ScopedHook() { Install(std::move(previous_)); }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

private:
    T previous_;
};

} // namespace core
