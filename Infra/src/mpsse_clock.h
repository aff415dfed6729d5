// The MPSSE clock setting for a chip type and a requested SCK rate: which
// divisor base to select and the 16-bit divisor. Pure; no driver involved.
#ifndef TARNWICK_MPSSE_CLOCK_H
#define TARNWICK_MPSSE_CLOCK_H

#include <cstdint>
#include <optional>

#include "mpsse_commands.h"

namespace mpsse {

inline constexpr uint32_t kBase30MHz = 30000000;
inline constexpr uint32_t kBase6MHz = 6000000;

struct ClockSetting {
    std::optional<Op> baseOpcode; // DivideBy5Off/On; none where the chip has no divide-by-5
    uint32_t base;                // Hz at divisor 0
    uint16_t divisor;             // SCK = base / (1 + divisor)
};

// The slowest divisor that still gives at least `rate` (a rate of 0 gets the
// slowest clock), limited to what the chip can do.
[[nodiscard]] ClockSetting clockFor(uint32_t chipType, uint32_t rate) noexcept;

} // namespace mpsse

#endif
