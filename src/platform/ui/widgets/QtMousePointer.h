#pragma once
#include "platform/ui/MousePointer.h"

namespace ui {

// The hourglass as the application's override wait cursor; any other pointer
// removes it. Must be used on the GUI thread.
class QtMousePointer : public PointerService {
public:
    void set(int pointer) override;

private:
    bool waiting_ = false;
};

} // namespace ui
