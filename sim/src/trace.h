// SPDX-License-Identifier: MIT
// The call log: every driver call in order with its arguments, status and
// bytes, and its text form with the MPSSE stream decoded per port.
#ifndef FTSIM_TRACE_H
#define FTSIM_TRACE_H

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "chips.h"

namespace ftsim {

struct CallRecord {
    const char *entry = "";
    int port = -1;
    uint32_t status = 0;
    uint32_t args[3] = {0, 0, 0};
    std::vector<uint8_t> written, returned;
    uint64_t timeNs = 0, hostNs = 0;
    bool mpsse = false; // the port was in MPSSE mode: its writes are commands
    // A URB the USB front end gave back (status holds 0 or a negative
    // errno): a bulk transfer (args: endpoint, buffer length, actual
    // length) or a request on endpoint 0 (args: bmRequestType << 8 |
    // bRequest, wValue, wIndex).
    enum class Urb : uint8_t { None, Bulk, Control } urb = Urb::None;
};

// The call log keeps the most recent calls, at most kCallLimit of them and
// holding up to kPayloadLimit bytes written and returned, so a long session
// does not grow without bound. Driver calls of several threads append under
// its lock; everything else reads it with no driver call in flight.
// Only a control call can read it, so the bytes are kept from the first
// control call on: a program that makes none (a tool run on the simulator)
// would otherwise carry up to kPayloadLimit of them for nobody.
class Trace {
  public:
    static constexpr size_t kPayloadLimit = size_t{64} << 20;
    static constexpr size_t kCallLimit = size_t{1} << 18;

    std::deque<CallRecord> calls;
    void clear()
    {
        const std::lock_guard hold(lock_);
        calls.clear();
        payload_ = 0;
    }
    void record(CallRecord rec)
    {
        const std::lock_guard hold(lock_);
        payload_ += rec.written.size() + rec.returned.size();
        calls.push_back(std::move(rec));
        while ((payload_ > kPayloadLimit || calls.size() > kCallLimit) && calls.size() > 1) {
            payload_ -= calls.front().written.size() + calls.front().returned.size();
            calls.pop_front();
        }
    }
    // Set by control calls, which run alone; driver calls read it.
    void keepBytes() { keepsBytes_ = true; }
    bool keepsBytes() const { return keepsBytes_; }
    // `chipOf(port)` gives the chip behind a port, or null.
    template <typename ChipOf> std::string text(ChipOf chipOf) const;

  private:
    std::mutex lock_;
    size_t payload_ = 0;
    bool keepsBytes_ = false;
    std::string callLine(size_t i, const CallRecord &c) const;
    std::string urbLine(size_t i, const CallRecord &c) const;
    static void decodeInto(std::string &out, std::vector<uint8_t> &carry, const CallRecord &c,
                           const ChipTraits &chip);
};

uint64_t hostNowNs();
const char *statusName(uint32_t status);
// "0" or the errno's name with its sign ("-EPIPE"), as a URB's status reads.
std::string urbStatusName(int status);

template <typename ChipOf> std::string Trace::text(ChipOf chipOf) const
{
    std::string out;
    std::vector<std::vector<uint8_t>> carry;
    for (size_t i = 0; i < calls.size(); ++i) {
        const CallRecord &c = calls[i];
        out += callLine(i, c);
        const ChipTraits *chip = c.port >= 0 ? chipOf(c.port) : nullptr;
        if (!chip || !c.mpsse || c.written.empty())
            continue;
        if (carry.size() <= size_t(c.port))
            carry.resize(size_t(c.port) + 1);
        decodeInto(out, carry[size_t(c.port)], c, *chip);
    }
    return out;
}

} // namespace ftsim

#endif
