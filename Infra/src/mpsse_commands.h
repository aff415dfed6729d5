// MPSSE opcodes, built from the chips' bit fields, and small builders that
// append one command each to a command buffer. Shared by the device layer and
// the SPI engine.
#ifndef TARNWICK_MPSSE_COMMANDS_H
#define TARNWICK_MPSSE_COMMANDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace mpsse {

// Bit fields of the data-shifting opcodes.
inline constexpr uint8_t kWriteNeg = 0x01; // data out changes on the falling edge
inline constexpr uint8_t kBitMode = 0x02;  // length counts bits
inline constexpr uint8_t kReadNeg = 0x04;  // data in sampled on the falling edge
inline constexpr uint8_t kLsbFirst = 0x08;
inline constexpr uint8_t kDoWrite = 0x10;
inline constexpr uint8_t kDoRead = 0x20;

enum class Op : uint8_t {
    WriteBytesPveMsb = kDoWrite,
    WriteBytesNveMsb = kDoWrite | kWriteNeg,
    WriteBitsPveMsb = kDoWrite | kBitMode,
    WriteBitsNveMsb = kDoWrite | kBitMode | kWriteNeg,
    ReadBytesPveMsb = kDoRead,
    ReadBytesNveMsb = kDoRead | kReadNeg,
    ReadBitsPveMsb = kDoRead | kBitMode,
    ReadBitsNveMsb = kDoRead | kBitMode | kReadNeg,
    ReadWriteBytesOutNveInPveMsb = kDoWrite | kDoRead | kWriteNeg,
    ReadWriteBytesOutPveInNveMsb = kDoWrite | kDoRead | kReadNeg,
    ReadWriteBitsOutNveInPveMsb = kDoWrite | kDoRead | kBitMode | kWriteNeg,
    ReadWriteBitsOutPveInNveMsb = kDoWrite | kDoRead | kBitMode | kReadNeg,

    SetLowBits = 0x80,
    ReadLowBits = 0x81,
    SetHighBits = 0x82,
    ReadHighBits = 0x83,
    LoopbackOn = 0x84,
    LoopbackOff = 0x85,
    SetDivisor = 0x86,
    SendImmediate = 0x87,
    DivideBy5Off = 0x8A, // H-series only: 30 MHz divisor base
    DivideBy5On = 0x8B,  // H-series only: 6 MHz divisor base
    ClockBitsNoData = 0x8E,  // H-series only: 1 to 8 clock cycles, no data
    ClockBytesNoData = 0x8F, // H-series only: 8 to 524288 cycles in steps of 8
    // Opcodes no MPSSE knows; the chip answers 0xFA followed by the opcode.
    BogusAA = 0xAA,
    BogusAB = 0xAB,
};

constexpr uint8_t byte(Op op) { return static_cast<uint8_t>(op); }

static_assert(byte(Op::WriteBytesNveMsb) == 0x11 && byte(Op::WriteBitsPveMsb) == 0x12);
static_assert(byte(Op::ReadBytesNveMsb) == 0x24 && byte(Op::ReadBitsNveMsb) == 0x26);
static_assert(byte(Op::ReadWriteBytesOutNveInPveMsb) == 0x31 && byte(Op::ReadWriteBytesOutPveInNveMsb) == 0x34);
static_assert(byte(Op::ReadWriteBitsOutNveInPveMsb) == 0x33 && byte(Op::ReadWriteBitsOutPveInNveMsb) == 0x36);

inline constexpr uint8_t kBadCommandReply = 0xFA;
// Largest byte-mode transfer one command can announce (length field 0xFFFF).
inline constexpr uint32_t kMaxBytesPerCommand = 65536;

// A short command, built in place: no command the library sends besides
// data payloads is longer than four bytes.
class CommandBuffer {
  public:
    std::span<const uint8_t> bytes() const { return {data_.data(), size_}; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }
    const uint8_t *data() const { return data_.data(); }

    CommandBuffer &setLowBits(uint8_t value, uint8_t direction) { return put(Op::SetLowBits, value, direction); }
    CommandBuffer &readLowBits() { return put(Op::ReadLowBits); }
    CommandBuffer &setHighBits(uint8_t value, uint8_t direction) { return put(Op::SetHighBits, value, direction); }
    CommandBuffer &readHighBits() { return put(Op::ReadHighBits); }
    CommandBuffer &loopback(bool on) { return put(on ? Op::LoopbackOn : Op::LoopbackOff); }
    CommandBuffer &divideBy5(bool on) { return put(on ? Op::DivideBy5On : Op::DivideBy5Off); }
    CommandBuffer &setDivisor(uint16_t divisor) {
        return put(Op::SetDivisor, static_cast<uint8_t>(divisor), static_cast<uint8_t>(divisor >> 8));
    }
    CommandBuffer &sendImmediate() { return put(Op::SendImmediate); }
    CommandBuffer &raw(uint8_t opcode) { return append(opcode); }

    // Byte-mode header: opcode and length - 1 (1 to 65536 bytes), low byte first.
    CommandBuffer &clockBytes(Op op, uint32_t length) {
        const uint32_t field = length - 1;
        return put(op, static_cast<uint8_t>(field), static_cast<uint8_t>(field >> 8));
    }
    // Bit-mode header: opcode and bits - 1 (1 to 8 bits).
    CommandBuffer &clockBits(Op op, uint32_t bits) { return put(op, static_cast<uint8_t>(bits - 1)); }
    // Clock cycles without data: 1 to 8 bits, or 1 to 65536 bytes' worth.
    CommandBuffer &clockNoDataBits(uint32_t bits) { return put(Op::ClockBitsNoData, static_cast<uint8_t>(bits - 1)); }
    CommandBuffer &clockNoDataBytes(uint32_t bytes) {
        const uint32_t field = bytes - 1;
        return put(Op::ClockBytesNoData, static_cast<uint8_t>(field), static_cast<uint8_t>(field >> 8));
    }
    // Bit-mode header followed by the data byte whose leading bits go out.
    CommandBuffer &clockBitsOut(Op op, uint32_t bits, uint8_t data) { return clockBits(op, bits).append(data); }

  private:
    template <typename... Bytes> CommandBuffer &put(Op op, Bytes... operands) {
        append(byte(op));
        (append(operands), ...);
        return *this;
    }
    CommandBuffer &append(uint8_t b) {
        if (size_ < data_.size())
            data_[size_++] = b;
        return *this;
    }

    std::array<uint8_t, 8> data_{};
    std::size_t size_ = 0;
};

} // namespace mpsse

#endif
