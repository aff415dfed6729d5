// Driver-side state of one interface and its receive queue.
#include "chip.h"

#include <algorithm>
#include <cstring>

namespace ftsim {

Channel::Channel(const ChipTraits &c, int iface, std::string s, std::string d, uint32_t loc)
    : chip(c), interfaceIndex(iface), serial(std::move(s)), description(std::move(d)), locationId(loc)
{
    if (c.mpsseMask >> iface & 1)
        engine = std::make_unique<mpsse::Engine>(c, clock, *this);
}

// The pins keep the state the last owner left them in, as on the chip.
void Channel::close()
{
    handle = nullptr;
    purge(FT_PURGE_RX | FT_PURGE_TX);
}

void Channel::resetDevice() { purge(FT_PURGE_RX | FT_PURGE_TX); }

void Channel::purge(uint32_t mask)
{
    if (mask & FT_PURGE_RX) {
        rx_.clear();
        rxHead_ = 0;
        held_.clear();
    }
    if ((mask & FT_PURGE_TX) && engine)
        engine->purge();
}

FT_STATUS Channel::setBitMode(uint8_t, uint8_t mode)
{
    if (mode != FT_BITMODE_RESET && mode != FT_BITMODE_MPSSE)
        return FT_INVALID_PARAMETER; // the other bit-bang modes are not modelled
    if (mode == FT_BITMODE_MPSSE && !engine)
        return FT_INVALID_PARAMETER;
    // Entering or leaving MPSSE mode restarts the command processor.
    if (engine && mode != bitMode)
        engine->reset();
    bitMode = mode;
    return FT_OK;
}

void Channel::write(std::span<const uint8_t> bytes)
{
    // Outside MPSSE mode the bytes go to the UART, which nobody listens to.
    if (isMpsse())
        engine->write(bytes);
}

void Channel::queue(std::span<const uint8_t> bytes)
{
    auto &target = held_.empty() ? rx_ : held_;
    target.insert(target.end(), bytes.begin(), bytes.end());
}

size_t Channel::take(uint8_t *out, size_t count)
{
    const size_t n = std::min(count, queued());
    if (n)
        std::memcpy(out, rx_.data() + rxHead_, n);
    rxHead_ += n;
    if (rxHead_ == rx_.size()) {
        rx_.clear();
        rxHead_ = 0;
    } else if (rxHead_ > 65536 && rxHead_ * 2 > rx_.size()) {
        rx_.erase(rx_.begin(), rx_.begin() + std::ptrdiff_t(rxHead_));
        rxHead_ = 0;
    }
    return n;
}

void Channel::badCommand(uint8_t opcode)
{
    const uint8_t reply[2] = {0xFA, opcode};
    if (echoMode == 1)
        return;
    if (echoMode == 2) {
        if (held_.empty())
            heldCountdown_ = echoDelay;
        held_.insert(held_.end(), reply, reply + 2);
        return;
    }
    queue(reply);
}

void Channel::queueStatusTick()
{
    if (held_.empty())
        return;
    if (heldCountdown_ > 0) {
        --heldCountdown_;
        return;
    }
    rx_.insert(rx_.end(), held_.begin(), held_.end());
    held_.clear();
}

} // namespace ftsim
