/*
 * Holds the design-build flag in one atomic, which is read from ACC_DESIGN on first use and can be
 * switched at run time by setDesignBuild.
 */
#include "DesignBuild.h"
#include <QString>
#include <atomic>

namespace {
std::atomic<bool>& designFlag() {
    static std::atomic<bool> flag{qEnvironmentVariable("ACC_DESIGN") == QLatin1String("1")};
    return flag;
}
} // namespace

bool ISDesign() { return designFlag().load(); }

bool setDesignBuild(bool on) { return designFlag().exchange(on); }
