// The MPSSE command processor of one interface: executes decoded commands
// on its pins, its clock and the SPI devices wired to it.
// Not modelled: 3-phase clocking and adaptive clocking (accepted, data is
// clocked two-phase), the chip's TX/RX buffer sizes, USB packet timing.
#ifndef FTSIM_MPSSE_ENGINE_H
#define FTSIM_MPSSE_ENGINE_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chips.h"
#include "devices/spi_shifter.h"
#include "mpsse/decoder.h"
#include "pins.h"
#include "vcd.h"

namespace ftsim::mpsse {

// Where the engine's replies go: the interface's receive queue.
class Output {
  public:
    virtual void data(std::span<const uint8_t> bytes) = 0;
    virtual void badCommand(uint8_t opcode) = 0;

  protected:
    ~Output() = default;
};

class Engine {
  public:
    Engine(const ChipTraits &chip, VirtualClock &clock, Output &out);

    void reset();
    void write(std::span<const uint8_t> bytes);
    void purge() { pending_.clear(); }
    // Pins moved from outside: re-evaluate selections and a waiting command.
    void externalChange();

    uint8_t lowLevels() const;
    uint8_t highLevels() const;
    double sckHz() const;
    // A quarter of the SCK period: a bit is set up, clocked, clocked back, held.
    uint64_t quarterBitTicks() const;

    Bank low, high;
    bool pull = true;
    bool loopback = false;
    uint16_t divisor = 0;
    bool div5 = true;
    bool threePhase = false;
    bool adaptive = false;
    std::vector<SpiShifter> devices;
    std::vector<std::string> violations;
    Vcd vcd;

  private:
    void process(std::span<const uint8_t> bytes, size_t &used);
    bool waitSatisfied(const Command &cmd) const;
    void execute(const Command &cmd);
    void executePins(const Command &cmd);
    void setLow(uint8_t value, uint8_t direction);
    void lowChanged(uint8_t before);
    void updateSelection();
    void shift(const Command &cmd);
    void tms(const Command &cmd);
    void clockOnly(uint32_t bits);
    void checkFit(uint8_t opcode);
    bool fastPathFits(uint8_t opcode);
    void fastBytes(const Command &cmd);
    uint8_t shiftBits(uint8_t opcode, uint32_t bits, uint8_t data, uint8_t outPin);
    void edgeOnBus(Edge edge, bool mosi);
    bool misoLevel() const;
    void setPin(uint8_t pin, bool level);
    void dump();
    const SpiShifter *selectedDevice(int &count) const;

    const ChipTraits &chip_;
    VirtualClock &clock_;
    Output &out_;
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> scratch_, fill_;
};

} // namespace ftsim::mpsse

#endif
