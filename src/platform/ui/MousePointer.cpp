/*
 * Keeps the screen pointer value in an atomic and passes each change on to whichever
 * PointerService is installed. The mutex guards only the service pointer: setScreenMousePointer
 * copies it under the lock and calls it outside, so a service can be swapped while a call runs.
 */
#include "MousePointer.h"
#include <atomic>
#include <mutex>

namespace ui {
namespace {

std::mutex serviceMutex;
std::shared_ptr<PointerService> installed;
std::atomic<int> current{vbDefault};

} // namespace

std::shared_ptr<PointerService> setPointerService(std::shared_ptr<PointerService> service) {
    std::lock_guard lock(serviceMutex);
    std::swap(installed, service);
    return service;
}

void setScreenMousePointer(int pointer) {
    current = pointer;
    std::shared_ptr<PointerService> service;
    {
        std::lock_guard lock(serviceMutex);
        service = installed;
    }
    if (service)
        service->set(pointer);
}

int screenMousePointer() { return current; }

} // namespace ui
