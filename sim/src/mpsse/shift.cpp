// The shifting half of the MPSSE engine: data, TMS and clock-only commands.
#include <algorithm>
#include <cstdio>

#include "mpsse/engine.h"
#include "mpsse/opcodes.h"

namespace ftsim::mpsse {
namespace {

constexpr uint8_t kSck = 0x01, kDo = 0x02;
constexpr uint8_t kDoPin = 1, kTmsPin = 3;

Edge other(Edge e) { return e == Edge::Rising ? Edge::Falling : Edge::Rising; }

} // namespace

void Engine::shift(const Command &cmd)
{
    const uint8_t op = cmd.opcode;
    checkFit(op);
    const bool writes = op & DoWrite, reads = op & DoRead;
    if (op & BitMode) {
        const uint8_t in = shiftBits(op, cmd.length, writes ? cmd.data()[0] : 0, kDoPin);
        if (reads)
            out_.data({&in, 1});
        return;
    }
    if (fastPathFits(op))
        return fastBytes(cmd);
    scratch_.resize(reads ? cmd.length : 0);
    for (uint32_t i = 0; i < cmd.length; ++i) {
        const uint8_t in = shiftBits(op, 8, writes ? cmd.data()[i] : 0, kDoPin);
        if (reads)
            scratch_[i] = in;
    }
    if (reads)
        out_.data(scratch_);
}

void Engine::tms(const Command &cmd)
{
    const uint8_t data = cmd.bytes[2];
    setPin(kDoPin, data & 0x80); // DO holds bit 7 for the whole command
    const uint8_t in = shiftBits(cmd.opcode, cmd.length, data, kTmsPin);
    if (cmd.opcode & DoRead)
        out_.data({&in, 1});
}

void Engine::clockOnly(uint32_t bits)
{
    const Edge first = (low.value & kSck) ? Edge::Falling : Edge::Rising;
    const uint64_t q = quarterBitTicks();
    for (uint32_t i = 0; i < bits; ++i) {
        for (Edge e : {first, other(first)}) {
            clock_.ticks += q;
            edgeOnBus(e, low.levels(0, 0, pull) & kDo);
            dump();
            clock_.ticks += q;
        }
    }
}

// One bit cycle per bit: SCK leaves its idle level and comes back. At each
// edge every party samples the levels from before it, then drives.
uint8_t Engine::shiftBits(uint8_t op, uint32_t bits, uint8_t data, uint8_t outPin)
{
    const bool writes = op & (DoWrite | WriteTms), reads = op & DoRead, lsb = op & LsbFirst;
    const Edge lead = (low.value & kSck) ? Edge::Falling : Edge::Rising;
    const Edge we = (op & WriteNeg) ? Edge::Falling : Edge::Rising;
    const Edge re = (op & ReadNeg) ? Edge::Falling : Edge::Rising;
    auto bitOut = [&](uint32_t i) { return bool(lsb ? (data >> i) & 1 : (data >> (7 - i)) & 1); };
    const uint64_t q = quarterBitTicks();
    uint8_t in = 0;
    if (writes && we != lead)
        setPin(outPin, bitOut(0)); // data out changes on the trailing edge: first bit goes out now
    for (uint32_t i = 0; i < bits; ++i) {
        for (Edge e : {lead, other(lead)}) {
            clock_.ticks += q;
            const bool sampled = misoLevel();
            edgeOnBus(e, low.levels(0, 0, pull) & kDo);
            if (reads && e == re)
                in = lsb ? uint8_t(in >> 1 | (sampled ? 0x80 : 0)) : uint8_t(in << 1 | (sampled ? 1 : 0));
            if (writes && e == we && e == lead)
                setPin(outPin, bitOut(i));
            if (writes && e == we && e != lead && i + 1 < bits)
                setPin(outPin, bitOut(i + 1));
            dump();
            clock_.ticks += q;
        }
    }
    return in;
}

void Engine::edgeOnBus(Edge edge, bool mosi)
{
    if (!(low.drivenMask() & kSck))
        return; // the clock pin is not an output: nobody sees the edges
    low.value ^= kSck;
    for (auto &dev : devices)
        dev.sample(edge, mosi);
    for (auto &dev : devices)
        dev.drive(edge);
}

void Engine::checkFit(uint8_t op)
{
    const bool sckHigh = lowLevels() & kSck;
    for (auto &dev : devices) {
        if (!dev.selected() || dev.isWire())
            continue;
        if (auto why = dev.misfit(op, sckHigh)) {
            ++dev.violations;
            violations.push_back("at " + std::to_string(clock_.ns()) + " ns: " + *why);
        }
    }
}

bool Engine::fastPathFits(uint8_t op)
{
    if (vcd.isOpen() || (op & LsbFirst) || loopback || !(low.drivenMask() & kSck))
        return false;
    if ((op & DoWrite) && !(low.drivenMask() & kDo))
        return false;
    int count = 0;
    const SpiShifter *dev = selectedDevice(count);
    if (count == 0)
        return true;
    if (count > 1)
        return false;
    if (dev->isWire())
        return !(op & DoWrite) || !(op & DoRead) || ((op & WriteNeg) != 0) != ((op & ReadNeg) != 0);
    return dev->aligned() && !dev->timeSensitive() && !dev->misfit(op, low.value & kSck);
}

void Engine::fastBytes(const Command &cmd)
{
    const uint8_t op = cmd.opcode;
    const bool writes = op & DoWrite, reads = op & DoRead;
    std::span<const uint8_t> mosi = cmd.data();
    if (!writes) {
        fill_.assign(cmd.length, (low.levels(0, 0, pull) & kDo) ? 0xFF : 0x00);
        mosi = fill_;
    }
    scratch_.resize(cmd.length);
    int count = 0;
    auto *dev = const_cast<SpiShifter *>(selectedDevice(count));
    if (dev)
        dev->exchangeBytes(mosi, scratch_.data());
    else
        std::fill(scratch_.begin(), scratch_.end(), misoLevel() ? 0xFF : 0x00);
    if (writes)
        low.value = uint8_t((low.value & ~kDo) | ((mosi.back() & 1) ? kDo : 0));
    clock_.ticks += uint64_t(cmd.length) * 8 * 4 * quarterBitTicks();
    if (reads)
        out_.data(scratch_);
}

} // namespace ftsim::mpsse
