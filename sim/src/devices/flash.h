// A 25-series SPI NOR flash: read id, status, write enable/disable, read,
// fast read, page program, 4 KiB / 64 KiB sector and chip erase.
// Not modelled: 4-byte addressing, dual/quad reads, status register writes,
// block protection, suspend/resume, deep power-down, SFDP.
#ifndef FTSIM_DEVICES_FLASH_H
#define FTSIM_DEVICES_FLASH_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model.h"

namespace ftsim {

class Flash final : public Model {
  public:
    struct Config {
        uint32_t size = 16u << 20;
        std::array<uint8_t, 3> id = {0xEF, 0x40, 0x18};
        uint32_t busyUs = 50; // each program or erase
    };
    Flash(const Config &config, const VirtualClock *clock);

    std::string_view kind() const override { return "flash"; }
    uint8_t begin() override;
    uint8_t exchange(uint8_t in) override;
    void end(bool aligned) override;
    void exchangeBlock(std::span<const uint8_t> in, uint8_t *out, uint8_t &current) override;

    std::vector<uint8_t> &memory() { return mem_; }
    uint8_t status() const;
    bool load(const std::string &path, std::string &error);
    bool save(const std::string &path, std::string &error) const;

  private:
    enum class State { Command, Address, Dummy, Read, Program, Id, Status, Ignore };
    bool busy() const { return clock_->ticks < busyUntil_; }
    uint8_t startCommand(uint8_t cmd);
    uint8_t addressByte(uint8_t in);
    uint8_t readNext();
    void commit();
    void startBusy();
    void erase(uint32_t base, uint32_t length);

    Config config_;
    const VirtualClock *clock_;
    std::vector<uint8_t> mem_;
    State state_ = State::Command;
    uint8_t command_ = 0;
    uint32_t count_ = 0; // whole bytes in this selection
    uint32_t address_ = 0;
    uint32_t addressBytes_ = 0;
    uint32_t readAddress_ = 0;
    uint32_t idPos_ = 0;
    std::array<uint8_t, 256> page_{};
    uint32_t pageOffset_ = 0;
    bool writeEnabled_ = false;
    bool accepted_ = false;
    uint64_t busyUntil_ = 0;
};

} // namespace ftsim

#endif
