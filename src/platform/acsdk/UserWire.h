#pragma once
// The user record in messages, shared by the SDK and the simulator (fifteen
// values in the order of UserFields).
#include "ErrorCodes.h"
#include "Protocol.h"
#include "UserManager.h"

namespace acsdk {

std::vector<wire::Value> userToWire(const UserFields& u);
// Reads fifteen values from `start`; false when they do not have the right types.
bool userFromWire(const std::vector<wire::Value>& values, UserFields& out, std::size_t start = 0);

} // namespace acsdk
