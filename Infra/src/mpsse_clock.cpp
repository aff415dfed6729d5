// Divisor and divisor-base choice for the MPSSE clock.
#include "mpsse_clock.h"

#include "d2xx_types.h"

namespace mpsse {

namespace {

constexpr uint32_t kSlowestDivisor = 0xFFFF;

uint16_t divisorFor(uint32_t base, uint32_t rate) noexcept
{
    if (rate == 0)
        return kSlowestDivisor;
    const uint32_t quotient = base / rate;
    // Above the base the chip can only run at its fastest (divisor 0); below
    // base / 65536 only at its slowest: the low 16 bits of a larger divisor
    // would give an arbitrary, faster clock.
    if (quotient == 0)
        return 0;
    if (quotient - 1 > kSlowestDivisor)
        return kSlowestDivisor;
    return static_cast<uint16_t>(quotient - 1);
}

} // namespace

ClockSetting clockFor(uint32_t chipType, uint32_t rate) noexcept
{
    // The FT2232C/D has no divide-by-5 switch: its MPSSE always counts down
    // from 6 MHz, and the opcodes that select a base are unknown to it.
    if (chipType == FT_DEVICE_2232C)
        return {std::nullopt, kBase6MHz, divisorFor(kBase6MHz, rate)};
    if (rate > kBase6MHz)
        return {Op::DivideBy5Off, kBase30MHz, divisorFor(kBase30MHz, rate)};
    return {Op::DivideBy5On, kBase6MHz, divisorFor(kBase6MHz, rate)};
}

} // namespace mpsse
