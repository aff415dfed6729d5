// Builds the SFDP space of a part from its profile: revision 1.6 header and
// basic table. Only what the model does is advertised: single-line reads
// (no dual or quad modes), no suspend, the erase types of the part.
#include "sfdp.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace ftsim {
namespace {

constexpr uint8_t kMinor = 6, kMajor = 1, kTableWords = 16;

// A time field: (count + 1) * unit, the unit's index above `countBits` bits.
struct TimeCode {
    uint32_t code;
    double us; // what the code stands for
};

// The code nearest to `us`.
TimeCode encodeTime(double us, std::initializer_list<double> units, int countBits)
{
    const double maxCount = double(1u << countBits);
    TimeCode best{0, 1e300};
    uint32_t index = 0;
    for (double unit : units) {
        const double n = std::clamp(std::round(us / unit), 1.0, maxCount);
        if (std::fabs(n * unit - us) < std::fabs(best.us - us))
            best = {index << countBits | (uint32_t(n) - 1), n * unit};
        ++index;
    }
    return best;
}

// The smallest m with 2 * (m + 1) * typical (as encoded) at or above every
// maximum, so that a host timing out at the table's maximum never gives up
// on the part.
struct TypicalAndMax {
    double typical, maximum;
};
uint32_t multiplier(std::initializer_list<TypicalAndMax> times)
{
    double m = 0;
    for (const auto &t : times)
        if (t.typical > 0)
            m = std::max(m, std::ceil(t.maximum / (2 * t.typical)) - 1);
    return uint32_t(std::clamp(m, 0.0, 15.0));
}

struct EraseType {
    uint32_t typical, maximum;
    uint8_t sizeLog2, opcode;
};

void put32(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

uint32_t word1(const FlashPart &p)
{
    uint32_t w = 0xFF800000u | 0xE0 | 0x04; // reserved ones; write granularity 64 bytes or more
    w |= p.has(kErase4K) ? (0x01u | 0x20u << 8) : (0x03u | 0xFFu << 8);
    if (p.has(kFourByte))
        w |= 1u << 17; // 3- or 4-byte addresses
    return w;
}

uint32_t eraseTimes(const EraseType *types, size_t n)
{
    uint32_t w = 0;
    double worst = 0;
    for (size_t i = 0; i < n; ++i) {
        const TimeCode typ = encodeTime(types[i].typical / 1000.0, {1, 16, 128, 1000}, 5);
        w |= typ.code << (4 + 7 * i);
        worst = std::max(worst, double(multiplier({{typ.us, types[i].maximum / 1000.0}})));
    }
    return w | uint32_t(worst);
}

uint32_t programTimes(const FlashPart &p)
{
    const TimeCode page = encodeTime(p.typical.page, {8, 64}, 5);
    const TimeCode chip = encodeTime(double(p.typical.chip) / 1000.0, {16, 256, 4000, 64000}, 5);
    // One multiplier for page program and chip erase.
    uint32_t w = 0x80000000u |
                 multiplier({{page.us, double(p.maximum.page)}, {chip.us, double(p.maximum.chip) / 1000.0}});
    w |= 8u << 4 | page.code << 8 | chip.code << 24; // 2^8-byte pages
    // Byte program times, first and each further byte (32 us, 3 us): every
    // page program takes the page time here, whatever its length.
    w |= encodeTime(32, {1, 8}, 4).code << 14 | encodeTime(3, {1, 8}, 4).code << 19;
    return w;
}

uint32_t powerDownAndPolling(const FlashPart &p)
{
    // Deep power-down supported (bit 31 clear), enter 0xB9, exit 0xAB, the
    // exit delay, busy polled with 0x05 bit 0.
    return 0xB9u << 23 | 0xABu << 15 | encodeTime(p.wakeUs, {0.128, 1, 8, 64}, 5).code << 8 | 0x04 | 0x03;
}

uint32_t addressingAndReset(const FlashPart &p)
{
    uint32_t w = 0x80; // reserved
    if (p.has(kFourByte)) {
        w |= (0x01u | 0x20u) << 24;            // 0xB7 without write enable; dedicated 4-byte opcodes
        w |= (0x001u | 0x040u | 0x080u) << 14; // exit: 0xE9, software reset, power cycle
    }
    if (p.has(kSoftReset))
        w |= 0x10u << 8;                       // 0x66 then 0x99
    w |= p.has(kVolatileStatus) ? 0x08 : 0x01; // non-volatile status, 0x50 for a volatile override
    return w;
}

} // namespace

std::array<uint8_t, kSfdpSize> buildSfdp(const FlashPart &p, uint32_t size)
{
    std::array<uint8_t, kSfdpSize> s{};
    s.fill(0xFF);
    const uint8_t header[] = {'S',
                              'F',
                              'D',
                              'P',
                              kMinor,
                              kMajor,
                              0x00,
                              0xFF,
                              0x00,
                              kMinor,
                              kMajor,
                              kTableWords,
                              uint8_t(kSfdpTableOffset),
                              0x00,
                              0x00,
                              0xFF};
    std::copy(std::begin(header), std::end(header), s.begin());

    EraseType types[4] = {};
    size_t n = 0;
    if (p.has(kErase4K))
        types[n++] = {p.typical.erase4K, p.maximum.erase4K, 12, 0x20};
    if (p.has(kErase32K))
        types[n++] = {p.typical.erase32K, p.maximum.erase32K, 15, 0x52};
    types[n++] = {p.typical.erase64K, p.maximum.erase64K, 16, 0xD8};

    uint32_t w[kTableWords] = {};
    w[0] = word1(p);
    w[1] = size * 8u - 1; // density in bits, minus one
    w[4] = 0xFFFFFFEEu;   // no 2-2-2 or 4-4-4 reads
    w[5] = w[6] = 0x0000FFFFu;
    w[7] =
        uint32_t(types[0].sizeLog2 | types[0].opcode << 8 | types[1].sizeLog2 << 16 | types[1].opcode << 24);
    w[8] =
        uint32_t(types[2].sizeLog2 | types[2].opcode << 8 | types[3].sizeLog2 << 16 | types[3].opcode << 24);
    w[9] = eraseTimes(types, n);
    w[10] = programTimes(p);
    w[11] = w[12] = 0xFFFFFFFFu; // no suspend and resume
    w[13] = powerDownAndPolling(p);
    w[14] = 0xFF000000u; // no quad enable bit, no 0-4-4 or 4-4-4 modes
    w[15] = addressingAndReset(p);
    for (size_t i = 0; i < kTableWords; ++i)
        put32(s.data() + kSfdpTableOffset + 4 * i, w[i]);
    return s;
}

} // namespace ftsim
