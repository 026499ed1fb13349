#pragma once
// The screen's mouse pointer (the original's Screen.MousePointer), reached through
// one replaceable service: a Qt one shows a wait cursor while a GUI runs, the
// default one only remembers the value (nothing to show without a window).
#include "platform/core/ScopedHook.h"
#include <memory>

namespace ui {

enum MousePointer { vbDefault = 0, vbHourglass = 11 };

class PointerService {
public:
    virtual ~PointerService() = default;
    virtual void set(int pointer) = 0;
};

// Installs a service; returns the one it replaces (null: the remembering one).
std::shared_ptr<PointerService> setPointerService(std::shared_ptr<PointerService> service);
using ScopedPointerService = core::ScopedHook<std::shared_ptr<PointerService>, &setPointerService>;

void setScreenMousePointer(int pointer);
// The value last set (vbDefault at start).
int screenMousePointer();

// The hourglass for the life of a scope: set on construction, back to the default
// pointer when the scope ends however it ends (a failing step included).
class Hourglass {
public:
    Hourglass() { setScreenMousePointer(vbHourglass); }
    ~Hourglass() { setScreenMousePointer(vbDefault); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

} // namespace ui
