#pragma once
// Gives a variable a value for the life of a scope and puts the old one back
// however the scope ends (a nested call's frame, the batch being read).
#include <utility>

namespace core {

template <class T> class ScopedValue {
public:
    ScopedValue(T& variable, T value) : variable_(variable), previous_(std::exchange(variable, std::move(value))) {}
    ~ScopedValue() { variable_ = std::move(previous_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& variable_;
    T previous_;
};

} // namespace core
