// SPDX-License-Identifier: MIT
// The way back to the host of one interface: the chip's buffer toward the
// host, the packets on the wire and the driver's receive queue. Reply bytes
// leave the chip when a packet fills, on 0x87, or when the latency timer
// expires; the host sees a packet at the end of the frame that carried it.
#ifndef FTSIM_REPLY_PATH_H
#define FTSIM_REPLY_PATH_H

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "chips.h"
#include "mpsse/engine.h"
#include "usb.h"

namespace ftsim {

// What one interface moved and clocked since the topology was built.
struct PortStats {
    uint64_t busTicks = 0; // SCK running for data or clock-only commands
    uint64_t outPackets = 0, inPackets = 0;
    uint64_t outBytes = 0, inBytes = 0;
};

class ReplyPath final : public mpsse::Output {
  public:
    // Every packet toward the host starts with the chip's two status bytes.
    static constexpr uint64_t kStatusBytes = 2;
    // Modem status (bit 0 always set; CTS and DSR as the idle lines read)
    // and line status (transmitter holding register and shift register
    // empty), laid out as in Linux's ftdi_sio.h description of the IN packet.
    static constexpr std::array<uint8_t, kStatusBytes> kStatus{0x31, 0x60};
    ReplyPath(const ChipTraits &chip, const uint8_t &latencyMs, PortStats &stats);

    uint64_t replyRoom(uint64_t t, uint64_t byteTicks) override;
    uint64_t roomFrom(uint64_t t) override;
    void data(std::span<const uint8_t> bytes, uint64_t at) override;
    void sendImmediate(uint64_t at) override;
    void badCommand(uint8_t opcode, uint64_t at) override;

    // The latency timer's sends up to t, and the packets the host has seen by t.
    void settle(uint64_t t);
    // The driver's receive queue as the host sees it at t.
    size_t queued(uint64_t t) const;
    size_t take(uint8_t *out, size_t count, uint64_t t);
    // The next moment after t at which the host may see more: a packet on its
    // way, or the latency timer sending what the chip holds.
    uint64_t nextChange(uint64_t t) const;
    // No byte is left in the chip's buffer or on the wire after t.
    bool idleAfter(uint64_t t) const;
    // Bytes the driver already holds (stale or flooding data), behind what it has.
    void inject(std::span<const uint8_t> bytes, uint64_t t);
    // The driver stops asking for packets at t (its handle closed): what has
    // not left the chip by then stays in its buffer, and so does every reply
    // made later, until the buffer is full. A purge (the next open) ends it.
    void close(uint64_t t);
    void purge();
    // One FT_GetQueueStatus: a late bad-command reply counts down towards visibility.
    void queueStatusTick();

    // Hosts that ask for each transfer (the USB front end): packets leave the
    // chip only while an IN request is pending, and the latency timer's
    // status-only packets are real packets that end a request. With no
    // request pending the bytes stay in the chip and the MPSSE stalls once
    // its buffer toward the host is full.
    void askOnRequest() { onRequest_ = true; }
    // An IN request of `bytes` (status bytes included) from t on. It ends at
    // a short packet or when full.
    void request(uint64_t t, uint64_t bytes);
    // The request is given up (discarded): what has not left the chip stays.
    void cancelRequest() { asking_ = failed_ = false; }
    // Asked at the first packet of each request: an errno when its
    // transaction fails on the link (0 when it goes). A failed packet is not
    // acknowledged, so the chip still holds its bytes and sends them again
    // at the first IN token of the next request; the host controller gives
    // up the request at the end of that packet's frame.
    int (*firstPacketFault)() = nullptr;
    // The pending request ended so: its errno, and when the host has the error.
    int requestFailed(uint64_t &at) const
    {
        at = failedAt_;
        return failed_ ? failErrno_ : 0;
    }
    bool requesting() const { return asking_; }
    // The oldest packet the host has seen by t, its data bytes appended to
    // `payload`; false when there is none. `visible` is when the host has it.
    bool takePacket(uint64_t t, std::vector<uint8_t> &payload, uint64_t &visible);
    // Anything sent that the host has not taken yet.
    bool packetsOnTheWay() const { return !packets_.empty(); }

    int echoMode = 0; // 0 normal, 1 bad-command replies never sent, 2 late
    uint32_t echoDelay = 0;

  private:
    struct Packet {
        uint64_t end;     // stream position after its last byte
        uint64_t leaves;  // the chip's buffer is free of it
        uint64_t visible; // the host has it
    };
    uint64_t latencyTicks() const;
    uint64_t unsent() const { return produced_ - scheduled_; }
    uint64_t endBy(uint64_t Packet::*when, uint64_t t) const;
    uint64_t occupancy(uint64_t t) const;
    uint64_t nextExpiry() const;
    void expire(uint64_t t);
    void send(uint64_t ready, uint64_t count);
    uint64_t visibleEnd(uint64_t t) const;
    void compact();
    bool canSend() const { return !onRequest_ || asking_; }

    const ChipTraits &chip_;
    const UsbTiming &usb_;
    const uint8_t &latencyMs_;
    PortStats &stats_;
    PacketPlaces places_;
    std::vector<uint8_t> bytes_; // stream positions base_ .. produced_
    uint64_t base_ = 0, produced_ = 0, scheduled_ = 0, taken_ = 0;
    uint64_t seen_ = 0;          // the host has every byte before this position
    std::deque<Packet> packets_; // sent, not yet seen by the host
    uint64_t lastSend_ = 0;      // the latency timer restarts here
    uint64_t oldestUnsent_ = 0;  // when the first byte still in the chip was made
    bool holding_ = false;
    bool closed_ = false; // nobody reads: no packet leaves the chip
    uint64_t holdFrom_ = 0;
    uint32_t holdCountdown_ = 0;
    bool onRequest_ = false;   // packets leave only for a pending request
    bool asking_ = false;      // an IN request is pending
    bool flushWaiting_ = false; // 0x87 came while nobody asked, or a packet went unacknowledged
    bool fresh_ = false;        // the pending request has had no packet yet
    bool failed_ = false;       // the pending request's first packet failed
    int failErrno_ = 0;
    uint64_t failedAt_ = 0;
    uint64_t budget_ = 0;      // bytes the pending request still takes
    uint64_t requestFrom_ = 0; // the pending request's start
};

} // namespace ftsim

#endif
