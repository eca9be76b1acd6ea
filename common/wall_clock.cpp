/*
 * Reads the system's time through one shared clock object.
 */
#include "common/wall_clock.h"

namespace {

class SystemWallClock final : public WallClock {
public:
    std::time_t now() const override { return std::time(nullptr); }
};

} // namespace

const WallClock& system_wall_clock() {
    // Built on the first call, once even across threads.
    static const SystemWallClock clock;
    return clock;
}
