// MPSSE command execution: pins, clock, and shifting bit by bit on the
// edges each opcode names, with a byte fast path where the result is the same.
#include "mpsse/engine.h"

#include <algorithm>

#include "mpsse/opcodes.h"

namespace ftsim::mpsse {
namespace {

constexpr uint8_t kSck = 0x01, kDo = 0x02, kGpioL1 = 0x20;
constexpr uint8_t kTmsPin = 3;

} // namespace

Engine::Engine(const ChipTraits &chip, VirtualClock &clock, Output &out)
    : chip_(chip), clock_(clock), out_(out)
{
    reset();
}

void Engine::reset()
{
    low.value = low.direction = low.openDrain = 0;
    high.value = high.direction = high.openDrain = 0;
    high.present = uint8_t((1u << chip_.highPins) - 1);
    loopback = threePhase = adaptive = false;
    divisor = 0;
    div5 = chip_.hSeries; // the H-series chips power up dividing by 5
    pending_.clear();
    updateSelection();
    dump();
}

uint64_t Engine::quarterBitTicks() const { return uint64_t(chip_.hSeries && !div5 ? 1 : 5) * (1u + divisor); }

double Engine::sckHz() const { return 120e6 / double(4 * quarterBitTicks()); }

uint8_t Engine::lowLevels() const
{
    const bool mosi = low.levels(0, 0, pull) & kDo;
    bool any = false, miso = true;
    for (const auto &dev : devices) {
        if (!dev.selected())
            continue;
        any = true;
        miso = miso && (dev.isWire() ? mosi : dev.miso()); // several drivers: low wins
    }
    return low.levels(any ? 0x04 : 0, miso ? 0x04 : 0, pull);
}

uint8_t Engine::highLevels() const { return high.levels(0, 0, pull); }

bool Engine::misoLevel() const
{
    if (loopback)
        return low.value & kDo;
    return lowLevels() & 0x04;
}

void Engine::write(std::span<const uint8_t> bytes)
{
    size_t used = 0;
    if (pending_.empty()) {
        process(bytes, used);
        pending_.assign(bytes.begin() + std::ptrdiff_t(used), bytes.end());
        return;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    process(pending_, used);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(used));
}

void Engine::externalChange()
{
    updateSelection();
    dump();
    if (!pending_.empty())
        write({});
}

void Engine::process(std::span<const uint8_t> bytes, size_t &used)
{
    Command cmd;
    while (decodeOne(bytes.subspan(used), chip_, cmd)) {
        if (!waitSatisfied(cmd))
            return; // the processor stalls here until GPIOL1 changes
        execute(cmd);
        used += cmd.size;
    }
}

bool Engine::waitSatisfied(const Command &cmd) const
{
    if (cmd.kind == Kind::WaitHigh)
        return lowLevels() & kGpioL1;
    if (cmd.kind == Kind::WaitLow)
        return !(lowLevels() & kGpioL1);
    return true;
}

void Engine::execute(const Command &cmd)
{
    switch (cmd.kind) {
    case Kind::Bad:
        out_.badCommand(cmd.opcode);
        return;
    case Kind::Shift:
        shift(cmd);
        return;
    case Kind::Tms:
        tms(cmd);
        return;
    case Kind::ClockBits:
    case Kind::ClockBytes:
        clockOnly(cmd.length);
        return;
    default:
        executePins(cmd);
        return;
    }
}

void Engine::executePins(const Command &cmd)
{
    const auto &b = cmd.bytes;
    uint8_t reply = 0;
    switch (cmd.kind) {
    case Kind::SetLow:
        setLow(b[1], b[2]);
        return;
    case Kind::ReadLow:
        reply = lowLevels();
        out_.data({&reply, 1});
        return;
    case Kind::SetHigh:
        // The FT4232H has no high byte: the write goes nowhere.
        if (chip_.highPins)
            high.value = b[1], high.direction = b[2];
        dump();
        return;
    case Kind::ReadHigh:
        reply = highLevels();
        out_.data({&reply, 1});
        return;
    case Kind::LoopbackOn:
        loopback = true;
        return;
    case Kind::LoopbackOff:
        loopback = false;
        return;
    case Kind::SetDivisor:
        divisor = uint16_t(b[1] | b[2] << 8);
        return;
    case Kind::Div5Off:
        div5 = false;
        return;
    case Kind::Div5On:
        div5 = true;
        return;
    case Kind::ThreePhaseOn:
        threePhase = true;
        return;
    case Kind::ThreePhaseOff:
        threePhase = false;
        return;
    case Kind::AdaptiveOn:
        adaptive = true;
        return;
    case Kind::AdaptiveOff:
        adaptive = false;
        return;
    case Kind::DriveZero: {
        const uint8_t before = lowLevels();
        low.openDrain = b[1];
        high.openDrain = b[2];
        lowChanged(before);
        return;
    }
    default:
        return; // send immediate and satisfied waits: replies are queued at once anyway
    }
}

void Engine::setLow(uint8_t value, uint8_t direction)
{
    const uint8_t before = lowLevels();
    low.value = value;
    low.direction = direction;
    lowChanged(before);
}

void Engine::setPin(uint8_t pin, bool level)
{
    const uint8_t before = lowLevels();
    const uint8_t bit = uint8_t(1u << pin);
    low.value = uint8_t(level ? (low.value | bit) : (low.value & ~bit));
    if (pin >= kTmsPin)
        lowChanged(before);
}

// A clock pin moved by a pin write is an edge for every device still selected.
void Engine::lowChanged(uint8_t before)
{
    const uint8_t after = lowLevels();
    if ((before ^ after) & kSck) {
        const Edge e = (after & kSck) ? Edge::Rising : Edge::Falling;
        for (auto &dev : devices)
            dev.sample(e, before & kDo);
        for (auto &dev : devices)
            dev.drive(e);
    }
    updateSelection();
    dump();
}

void Engine::updateSelection()
{
    const uint8_t levels = lowLevels();
    for (auto &dev : devices) {
        const bool want = dev.wantsSelect(levels, low.direction);
        if (want && !dev.selected())
            dev.select();
        else if (!want && dev.selected())
            dev.deselect();
    }
}

void Engine::dump()
{
    if (vcd.isOpen())
        vcd.sample(clock_.ns(), lowLevels(), highLevels());
}

const SpiShifter *Engine::selectedDevice(int &count) const
{
    const SpiShifter *found = nullptr;
    count = 0;
    for (const auto &dev : devices)
        if (dev.selected())
            found = &dev, ++count;
    return found;
}

} // namespace ftsim::mpsse
