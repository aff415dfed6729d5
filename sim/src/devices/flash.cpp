// SPI NOR flash model: the command state machine and its memory.
#include "flash.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ftsim {
namespace {

enum : uint8_t {
    ReadId = 0x9F,
    ReadStatus = 0x05,
    WriteEnable = 0x06,
    WriteDisable = 0x04,
    Read = 0x03,
    FastRead = 0x0B,
    PageProgram = 0x02,
    Erase4K = 0x20,
    Erase64K = 0xD8,
    ChipErase = 0xC7,
    ChipEraseAlt = 0x60,
};
constexpr uint8_t kStatusBusy = 0x01, kStatusWel = 0x02;

bool needsAddress(uint8_t cmd)
{
    return cmd == Read || cmd == FastRead || cmd == PageProgram || cmd == Erase4K || cmd == Erase64K;
}

} // namespace

Flash::Flash(const Config &config, const VirtualClock *clock)
    : config_(config), clock_(clock), mem_(config.size, 0xFF)
{
}

uint8_t Flash::status() const
{
    const bool b = busy();
    return (b ? kStatusBusy : 0) | ((writeEnabled_ || b) ? kStatusWel : 0);
}

uint8_t Flash::begin()
{
    state_ = State::Command;
    count_ = 0;
    return 0xFF; // MISO floats while the command byte comes in
}

uint8_t Flash::exchange(uint8_t in)
{
    ++count_;
    switch (state_) {
    case State::Command:
        return startCommand(in);
    case State::Address:
        return addressByte(in);
    case State::Dummy:
        state_ = State::Read;
        return readNext();
    case State::Read:
        return readNext();
    case State::Program:
        page_[pageOffset_++ & 0xFF] = in;
        return 0xFF;
    case State::Id:
        return config_.id[idPos_++ % 3];
    case State::Status:
        return status();
    case State::Ignore:
        return 0xFF;
    }
    return 0xFF;
}

uint8_t Flash::startCommand(uint8_t cmd)
{
    command_ = cmd;
    // While a program or erase runs the chip only answers status reads.
    accepted_ = !busy() || cmd == ReadStatus;
    if (!accepted_) {
        state_ = State::Ignore;
        return 0xFF;
    }
    if (cmd == ReadId) {
        state_ = State::Id;
        idPos_ = 1;
        return config_.id[0];
    }
    if (cmd == ReadStatus) {
        state_ = State::Status;
        return status();
    }
    state_ = needsAddress(cmd) ? State::Address : State::Ignore;
    address_ = 0;
    addressBytes_ = 0;
    return 0xFF;
}

uint8_t Flash::addressByte(uint8_t in)
{
    address_ = (address_ << 8 | in) & 0xFFFFFF;
    if (++addressBytes_ < 3)
        return 0xFF;
    readAddress_ = address_ % config_.size;
    switch (command_) {
    case Read:
        state_ = State::Read;
        return readNext();
    case FastRead:
        state_ = State::Dummy;
        return 0xFF;
    case PageProgram:
        state_ = State::Program;
        page_.fill(0xFF);
        pageOffset_ = address_ & 0xFF;
        return 0xFF;
    default:
        state_ = State::Ignore;
        return 0xFF;
    }
}

uint8_t Flash::readNext()
{
    const uint8_t b = mem_[readAddress_];
    readAddress_ = (readAddress_ + 1) % config_.size;
    return b;
}

void Flash::exchangeBlock(std::span<const uint8_t> in, uint8_t *out, uint8_t &current)
{
    if (state_ != State::Read || in.empty())
        return Model::exchangeBlock(in, out, current);
    count_ += uint32_t(in.size());
    out[0] = current;
    size_t done = 1;
    while (done < in.size()) {
        const size_t chunk = std::min<size_t>(in.size() - done, config_.size - readAddress_);
        std::memcpy(out + done, mem_.data() + readAddress_, chunk);
        readAddress_ = uint32_t((readAddress_ + chunk) % config_.size);
        done += chunk;
    }
    current = readNext();
}

void Flash::end(bool aligned)
{
    // The chip acts on a command only when chip select rises on a byte boundary.
    if (aligned && state_ != State::Command && accepted_)
        commit();
    state_ = State::Command;
}

void Flash::commit()
{
    switch (command_) {
    case WriteEnable:
        if (count_ == 1)
            writeEnabled_ = true;
        return;
    case WriteDisable:
        if (count_ == 1)
            writeEnabled_ = false;
        return;
    case PageProgram:
        if (!writeEnabled_ || state_ != State::Program || count_ < 5)
            return;
        for (size_t i = 0; i < page_.size(); ++i)
            mem_[((address_ & ~0xFFu) + i) % config_.size] &= page_[i];
        return startBusy();
    case Erase4K:
    case Erase64K:
        if (!writeEnabled_ || count_ != 4)
            return;
        erase(command_ == Erase4K ? (address_ & ~0xFFFu) : (address_ & ~0xFFFFu),
              command_ == Erase4K ? 0x1000 : 0x10000);
        return startBusy();
    case ChipErase:
    case ChipEraseAlt:
        if (!writeEnabled_ || count_ != 1)
            return;
        erase(0, config_.size);
        return startBusy();
    default:
        return;
    }
}

void Flash::erase(uint32_t base, uint32_t length)
{
    base %= config_.size;
    std::memset(mem_.data() + base, 0xFF, std::min<size_t>(length, config_.size - base));
}

void Flash::startBusy()
{
    writeEnabled_ = false;
    busyUntil_ = clock_->ticks + uint64_t(config_.busyUs) * VirtualClock::kTicksPerUs;
}

bool Flash::load(const std::string &path, std::string &error)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open \"" + path + "\" for reading";
        return false;
    }
    std::vector<uint8_t> data(size_t(config_.size) + 1);
    const size_t n = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    if (n > config_.size) {
        error = "\"" + path + "\" is larger than the flash";
        return false;
    }
    std::fill(mem_.begin(), mem_.end(), 0xFF);
    std::memcpy(mem_.data(), data.data(), n);
    return true;
}

bool Flash::save(const std::string &path, std::string &error) const
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(mem_.data(), 1, mem_.size(), f) == mem_.size();
    if (f && std::fclose(f) != 0)
        return error = "cannot write \"" + path + "\"", false;
    if (!ok)
        error = "cannot write \"" + path + "\"";
    return ok;
}

} // namespace ftsim

namespace ftsim {
namespace {

bool parseSize(const std::string &text, uint32_t &out)
{
    char *end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str())
        return false;
    if (*end == 'K' || *end == 'k')
        v <<= 10, ++end;
    else if (*end == 'M' || *end == 'm')
        v <<= 20, ++end;
    if (*end || v == 0 || v > (16u << 20) || v % 4096)
        return false;
    out = uint32_t(v);
    return true;
}

bool parseId(const std::string &text, std::array<uint8_t, 3> &out)
{
    if (text.size() != 6)
        return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end)
        return false;
    out = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return true;
}

} // namespace

std::unique_ptr<Model> makeFlash(Params &params, const ModelContext &ctx, std::string &error)
{
    Flash::Config config;
    std::string text;
    if (params.take("size", text) && !parseSize(text, config.size))
        return error = "bad flash size \"" + text + "\" (4K to 16M, a multiple of 4K)", nullptr;
    if (params.take("id", text) && !parseId(text, config.id))
        return error = "bad flash id \"" + text + "\" (six hex digits)", nullptr;
    if (params.take("busy", text)) {
        char *end = nullptr;
        const unsigned long us = std::strtoul(text.c_str(), &end, 10);
        if (text.empty() || *end || us > 100000000ul)
            return error = "bad busy time \"" + text + "\" (microseconds)", nullptr;
        config.busyUs = uint32_t(us);
    }
    auto flash = std::make_unique<Flash>(config, ctx.clock);
    if (params.take("file", text) && !flash->load(text, error))
        return nullptr;
    return flash;
}

} // namespace ftsim
