// One interface of a simulated chip as the driver sees it: its list
// identity, open state, bit mode, time-outs, receive queue and, on
// MPSSE-capable interfaces, the command processor.
#ifndef FTSIM_CHIP_H
#define FTSIM_CHIP_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chips.h"
#include "d2xx_types.h"
#include "devices/model.h"
#include "mpsse/engine.h"

namespace ftsim {

class Channel final : public mpsse::Output {
  public:
    Channel(const ChipTraits &chip, int interfaceIndex, std::string serial, std::string description,
            uint32_t locationId);

    const ChipTraits &chip;
    const int interfaceIndex;
    const std::string serial, description;
    const uint32_t locationId;
    VirtualClock clock;
    std::unique_ptr<mpsse::Engine> engine; // null without an MPSSE

    FT_HANDLE handle = nullptr; // non-null while open
    bool unplugged = false;
    uint8_t bitMode = FT_BITMODE_RESET;
    uint8_t latencyMs = 16;
    uint32_t readTimeoutMs = 0, writeTimeoutMs = 0;
    uint32_t usbIn = 4096, usbOut = 4096;
    int echoMode = 0;
    uint32_t echoDelay = 0;

    bool isOpen() const { return handle != nullptr; }
    bool isMpsse() const { return engine && bitMode == FT_BITMODE_MPSSE; }
    void close();
    void resetDevice();
    void purge(uint32_t mask);
    FT_STATUS setBitMode(uint8_t mask, uint8_t mode);
    void write(std::span<const uint8_t> bytes);

    // The receive queue: what FT_GetQueueStatus reports and FT_Read takes.
    size_t queued() const { return rx_.size() - rxHead_; }
    size_t take(uint8_t *out, size_t count);
    void inject(std::span<const uint8_t> bytes) { queue(bytes); }
    // One FT_GetQueueStatus: late replies count down towards visibility.
    void queueStatusTick();

    void data(std::span<const uint8_t> bytes) override { queue(bytes); }
    void badCommand(uint8_t opcode) override;

  private:
    void queue(std::span<const uint8_t> bytes);
    std::vector<uint8_t> rx_;
    size_t rxHead_ = 0;
    std::vector<uint8_t> held_; // a late reply and everything after it
    uint32_t heldCountdown_ = 0;
};

} // namespace ftsim

#endif
