// The clock divisor and divisor base chosen for each chip type and rate,
// against the chips' clock rules: SCK = 30 MHz / (1 + divisor) with
// divide-by-5 off (0x8A), 6 MHz / (1 + divisor) with it on (0x8B) and always
// 6 MHz / (1 + divisor) on the FT2232D, which has no switch.
#include <gtest/gtest.h>

#include <cstdint>

#include "d2xx_types.h"
#include "mpsse_clock.h"

namespace {

constexpr int kNone = -1;

struct ClockCase {
    uint32_t type;
    uint32_t rate;
    int opcode; // 0x8A, 0x8B or kNone
    uint32_t divisor;
};

constexpr ClockCase kCases[] = {
    {FT_DEVICE_232H, 1000000, 0x8B, 0x0005},    {FT_DEVICE_232H, 10000000, 0x8A, 0x0002},
    {FT_DEVICE_232H, 7000000, 0x8A, 0x0003},    {FT_DEVICE_232H, 30000000, 0x8A, 0x0000},
    {FT_DEVICE_232H, 100, 0x8B, 0xEA5F},        {FT_DEVICE_232H, 6000000, 0x8B, 0x0000},
    {FT_DEVICE_232H, 6000001, 0x8A, 0x0003},    {FT_DEVICE_232H, 92, 0x8B, 0xFEC0},
    {FT_DEVICE_232H, 91, 0x8B, 0xFFFF},         {FT_DEVICE_232H, 50, 0x8B, 0xFFFF},
    {FT_DEVICE_232H, 1, 0x8B, 0xFFFF},          {FT_DEVICE_232H, 0, 0x8B, 0xFFFF},
    {FT_DEVICE_2232H, 10000000, 0x8A, 0x0002},  {FT_DEVICE_2232H, 400000, 0x8B, 0x000E},
    {FT_DEVICE_4232H, 1000000, 0x8B, 0x0005},   {FT_DEVICE_4232H, 15000000, 0x8A, 0x0001},
    {FT_DEVICE_2232C, 1000000, kNone, 0x0005},  {FT_DEVICE_2232C, 3000000, kNone, 0x0001},
    {FT_DEVICE_2232C, 6000000, kNone, 0x0000},  {FT_DEVICE_2232C, 6000001, kNone, 0x0000},
    {FT_DEVICE_2232C, 30000000, kNone, 0x0000}, {FT_DEVICE_2232C, 92, kNone, 0xFEC0},
    {FT_DEVICE_2232C, 91, kNone, 0xFFFF},
};

int opcodeOf(const mpsse::ClockSetting &s) { return s.baseOpcode ? mpsse::byte(*s.baseOpcode) : kNone; }

// The base a chip counts down from, from the opcode it was sent.
double chipBase(uint32_t type, int opcode)
{
    if (type == FT_DEVICE_2232C)
        return 6e6;
    return opcode == 0x8A ? 30e6 : 6e6;
}

TEST(ClockTest, DivisorAndBaseForEachChipAndRate)
{
    for (const ClockCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " rate " << c.rate);
        const mpsse::ClockSetting s = mpsse::clockFor(c.type, c.rate);
        EXPECT_EQ(opcodeOf(s), c.opcode);
        EXPECT_EQ(s.divisor, c.divisor);
    }
}

// Over the rates the chip can reach, the clock is never below the request
// and one divisor step slower would be.
TEST(ClockTest, ClockIsTheSlowestNotBelowTheRequest)
{
    for (uint32_t type : {FT_DEVICE_2232C, FT_DEVICE_2232H, FT_DEVICE_4232H, FT_DEVICE_232H}) {
        const double fastest = type == FT_DEVICE_2232C ? 6e6 : 30e6;
        for (uint32_t rate = 92; rate <= fastest; rate = rate * 3 / 2 + 7) {
            SCOPED_TRACE(testing::Message() << "type " << type << " rate " << rate);
            const mpsse::ClockSetting s = mpsse::clockFor(type, rate);
            const double base = chipBase(type, opcodeOf(s));
            EXPECT_GE(base / (1.0 + s.divisor), rate);
            EXPECT_LT(base / (2.0 + s.divisor), rate);
        }
    }
}

} // namespace
