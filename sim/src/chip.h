// SPDX-License-Identifier: MIT
// One interface of a simulated chip as the driver sees it: its list
// identity, open state, bit mode, time-outs, the host's clock and the USB
// link to the chip, and on MPSSE-capable interfaces the command processor.
#ifndef FTSIM_CHIP_H
#define FTSIM_CHIP_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "chips.h"
#include "d2xx_types.h"
#include "devices/model.h"
#include "mpsse/engine.h"
#include "reply_path.h"
#include "usb.h"

namespace ftsim {

class Channel final {
  public:
    Channel(const ChipTraits &chip, int interfaceIndex, std::string serial, std::string description,
            uint32_t locationId);

    const ChipTraits &chip;
    const int interfaceIndex;
    const std::string serial, description;
    const uint32_t locationId;
    std::mutex lock;        // held by the driver call working on this port (call_lock.h)
    VirtualClock clock;     // the chip's time: what the MPSSE and the devices have reached
    uint64_t hostTicks = 0; // the host's time: where the last driver call left it
    PortStats stats;
    uint8_t latencyMs = 16;
    ReplyPath reply;
    std::unique_ptr<mpsse::Engine> engine; // null without an MPSSE

    FT_HANDLE handle = nullptr; // non-null while open
    const void *usbClaim = nullptr; // the USB front end's client that has claimed the interface
    bool unplugged = false;
    uint8_t bitMode = FT_BITMODE_RESET;
    uint32_t readTimeoutMs = 0, writeTimeoutMs = 0;
    uint32_t usbIn = 4096, usbOut = 4096;
    uint64_t hostLatencyTicks = 0; // the host's own time on a write, and a read that waits (host=USEC)

    uint64_t hostNs() const { return VirtualClock{hostTicks}.ns(); }
    bool isOpen() const { return handle != nullptr; }
    bool isMpsse() const { return engine && bitMode == FT_BITMODE_MPSSE; }
    void close();
    void resetDevice();
    void purge(uint32_t mask);
    FT_STATUS setBitMode(uint8_t mask, uint8_t mode);

    // A driver call starts: the host's time catches up with the host's
    // clock (when asked), the call's own cost is added, and the chip runs
    // up to that time.
    void beginCall(bool catchUp);
    void endCall();
    // The chip and its link run up to the host's time.
    void settle() { runTo(hostTicks); }
    // The host waits until `timeoutMs` after `start` (nothing for 0).
    void waitOut(uint64_t start, uint32_t timeoutMs);

    // FT_Write and FT_Read in modelled time; `timedOut` tells whether the
    // time-out ended the call. A call that could never end gives FT_OTHER_ERROR.
    FT_STATUS write(std::span<const uint8_t> bytes, uint32_t &accepted);
    FT_STATUS read(uint8_t *out, uint32_t count, uint32_t &delivered, bool &timedOut);

    // The host waits until the chip has run every command it holds (or
    // waits for GPIOL1) and every reply has reached the driver's queue.
    void waitUntilIdle();

    // The driver's receive queue at the host's time.
    size_t queued() const { return reply.queued(hostTicks); }
    void inject(std::span<const uint8_t> bytes) { reply.inject(bytes, hostTicks); }

  private:
    void runTo(uint64_t t);
    uint64_t nextLook(uint64_t t) const;
    bool neverEnds(const char *entry, const std::string &why) const;
    PacketPlaces outPlaces_;
    uint64_t lastReturnNs_ = 0; // the host's clock when the last call returned
};

} // namespace ftsim

#endif
