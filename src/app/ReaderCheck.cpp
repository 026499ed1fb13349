#include "ReaderCheck.h"
#include "platform/nbio/NBioBSP.h"

bool HamsterPresent() {
    try {
        nbio::NBioBSP bsp;
        nbio::Device& device = bsp.Device();
        device.Open(nbio::kAutoDeviceId);
        const bool present = device.ErrorCode() == 0;
        device.Close(nbio::kAutoDeviceId);
        return present;
    } catch (...) {
        // A library that cannot be reached counts as no reader.
        return false;
    }
}
