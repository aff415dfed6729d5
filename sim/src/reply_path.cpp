// SPDX-License-Identifier: MIT
// The chip's buffer toward the host, its packets and the driver's queue.
#include "reply_path.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "devices/model.h"

namespace ftsim {
namespace {

constexpr uint64_t kTicksPerMs = VirtualClock::kTicksPerUs * 1000;
constexpr size_t kCompactAfter = 65536;

} // namespace

ReplyPath::ReplyPath(const ChipTraits &chip, const uint8_t &latencyMs, PortStats &stats)
    : chip_(chip), usb_(usbTiming(chip)), latencyMs_(latencyMs), stats_(stats), places_(usb_)
{
}

uint64_t ReplyPath::latencyTicks() const { return uint64_t(std::max<uint8_t>(latencyMs_, 1)) * kTicksPerMs; }

// The stream position after the last packet whose `when` is at or before t.
uint64_t ReplyPath::endBy(uint64_t Packet::*when, uint64_t t) const
{
    uint64_t end = seen_;
    for (const Packet &p : packets_) {
        if (p.*when > t)
            break;
        end = p.end;
    }
    return end;
}

// Bytes still in the chip at t: made, and not in a packet that has left by t.
uint64_t ReplyPath::occupancy(uint64_t t) const { return produced_ - endBy(&Packet::leaves, t); }

// The timer runs out every latency period after the last packet went; it
// sends what the chip holds at the first expiry after the oldest byte came.
uint64_t ReplyPath::nextExpiry() const
{
    const uint64_t period = latencyTicks();
    if (onRequest_)
        return lastSend_ + period; // every expiry sends, a status-only packet too
    const uint64_t periods =
        oldestUnsent_ > lastSend_ ? (oldestUnsent_ - lastSend_ + period - 1) / period : 1;
    return lastSend_ + std::max<uint64_t>(periods, 1) * period;
}

void ReplyPath::expire(uint64_t t)
{
    if (onRequest_) {
        while (asking_ && nextExpiry() <= t)
            send(nextExpiry(), unsent());
        return;
    }
    while (unsent() > 0) {
        const uint64_t at = nextExpiry();
        if (at > t)
            return;
        send(at, unsent());
    }
}

void ReplyPath::send(uint64_t ready, uint64_t count)
{
    if (closed_) {
        scheduled_ += count; // the packet is never asked for: its bytes stay in the chip
        return;
    }
    if (onRequest_)
        ready = std::max(ready, requestFrom_); // no IN token before the request
    const uint64_t place = places_.firstFrom(ready);
    places_.take(place);
    if (onRequest_ && std::exchange(fresh_, false) && firstPacketFault)
        if (const int error = firstPacketFault()) {
            failed_ = true;
            failErrno_ = error;
            failedAt_ = places_.frameEnd(place);
            asking_ = false;
            flushWaiting_ = count < usb_.inPayload; // a full packet goes again anyway
            return;
        }
    scheduled_ += count;
    packets_.push_back({scheduled_, places_.end(place), places_.frameEnd(place)});
    lastSend_ = places_.start(place);
    oldestUnsent_ = lastSend_;
    if (count > 0)
        ++stats_.inPackets;
    stats_.inBytes += count;
    if (onRequest_) {
        const uint64_t wire = count + kStatusBytes;
        budget_ = wire >= budget_ ? 0 : budget_ - wire;
        if (count < usb_.inPayload || budget_ == 0)
            asking_ = false; // a short packet or a full request ends the transfer
    }
}

void ReplyPath::request(uint64_t t, uint64_t bytes)
{
    asking_ = fresh_ = bytes > 0;
    failed_ = false;
    budget_ = bytes;
    requestFrom_ = t;
    while (asking_ && unsent() >= usb_.inPayload)
        send(t, usb_.inPayload);
    // The timer ran out (or 0x87 came) while nobody asked: what the chip
    // holds goes with the first IN token.
    if (asking_ && (flushWaiting_ || nextExpiry() <= t)) {
        flushWaiting_ = false;
        send(t, unsent());
    }
}

bool ReplyPath::takePacket(uint64_t t, std::vector<uint8_t> &payload, uint64_t &visible)
{
    if (packets_.empty() || packets_.front().visible > t)
        return false;
    const Packet p = packets_.front();
    packets_.pop_front();
    payload.insert(payload.end(), bytes_.begin() + std::ptrdiff_t(seen_ - base_),
                   bytes_.begin() + std::ptrdiff_t(p.end - base_));
    visible = p.visible;
    seen_ = taken_ = p.end;
    compact();
    return true;
}

void ReplyPath::compact()
{
    if (taken_ - base_ > kCompactAfter && (taken_ - base_) * 2 > bytes_.size()) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(taken_ - base_));
        base_ = taken_;
    }
}

uint64_t ReplyPath::replyRoom(uint64_t t, uint64_t byteTicks)
{
    expire(t);
    const uint64_t free = chip_.rxBuffer - occupancy(t);
    if (byteTicks == 0 || !canSend())
        return free; // nobody asks: the bytes fill the buffer and wait
    // A chunk stops where a packet fills, so that the packet leaves on time.
    const uint64_t room = std::min<uint64_t>(free, usb_.inPayload - unsent());
    if (room == 0)
        return room;
    // A chunk stops at the next expiry: bytes made after it wait for the next packet.
    const uint64_t period = latencyTicks();
    const uint64_t next =
        t < lastSend_ ? lastSend_ + period : lastSend_ + ((t - lastSend_) / period + 1) * period;
    const uint64_t fits = (next - t) / byteTicks;
    if (fits > 0)
        return std::min(room, fits);
    expire(next); // the one byte to come is made after this expiry
    return 1;
}

uint64_t ReplyPath::roomFrom(uint64_t t)
{
    if (closed_)
        return kNoRoom;
    for (const Packet &p : packets_)
        if (p.leaves > t)
            return p.leaves;
    if (!canSend())
        return kNoRoom; // until the host asks
    return t + usb_.frameTicks / usb_.packetsPerFrame;
}

void ReplyPath::data(std::span<const uint8_t> bytes, uint64_t at)
{
    if (bytes.empty())
        return;
    if (at > 0)
        expire(at - 1);
    if (unsent() == 0)
        oldestUnsent_ = at;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    produced_ += bytes.size();
    while (unsent() >= usb_.inPayload && canSend())
        send(at, usb_.inPayload);
}

void ReplyPath::sendImmediate(uint64_t at)
{
    expire(at);
    if (unsent() > 0 && canSend())
        send(at, unsent());
    else if (unsent() > 0)
        flushWaiting_ = true;
}

void ReplyPath::badCommand(uint8_t opcode, uint64_t at)
{
    if (echoMode == 1)
        return;
    if (echoMode == 2 && !holding_) {
        holding_ = true;
        holdFrom_ = produced_;
        holdCountdown_ = echoDelay;
    }
    const uint8_t reply[2] = {0xFA, opcode};
    data(reply, at);
}

void ReplyPath::settle(uint64_t t)
{
    expire(t);
    if (onRequest_)
        return; // the front end takes each packet itself
    while (!packets_.empty() && packets_.front().visible <= t) {
        seen_ = packets_.front().end;
        packets_.pop_front();
    }
}

uint64_t ReplyPath::visibleEnd(uint64_t t) const
{
    const uint64_t end = endBy(&Packet::visible, t);
    return holding_ ? std::min(end, std::max(holdFrom_, taken_)) : end;
}

size_t ReplyPath::queued(uint64_t t) const { return size_t(visibleEnd(t) - taken_); }

size_t ReplyPath::take(uint8_t *out, size_t count, uint64_t t)
{
    const size_t n = std::min(count, queued(t));
    if (n)
        std::memcpy(out, bytes_.data() + (taken_ - base_), n);
    taken_ += n;
    compact();
    return n;
}

uint64_t ReplyPath::nextChange(uint64_t t) const
{
    uint64_t next = (onRequest_ ? asking_ : unsent() > 0) ? nextExpiry() : UINT64_MAX;
    for (const Packet &p : packets_)
        if (p.visible > t)
            return std::min(next, p.visible);
    return next;
}

bool ReplyPath::idleAfter(uint64_t t) const
{
    if (closed_)
        return true; // nothing more reaches a host that does not read
    return unsent() == 0 && (packets_.empty() || packets_.back().visible <= t);
}

void ReplyPath::inject(std::span<const uint8_t> bytes, uint64_t t)
{
    if (bytes.empty())
        return;
    bytes_.insert(bytes_.begin() + std::ptrdiff_t(scheduled_ - base_), bytes.begin(), bytes.end());
    if (holding_ && holdFrom_ >= scheduled_)
        holdFrom_ += bytes.size();
    produced_ += bytes.size();
    scheduled_ += bytes.size();
    const uint64_t leaves = packets_.empty() ? t : std::max(t, packets_.back().leaves);
    const uint64_t visible = packets_.empty() ? t : std::max(t, packets_.back().visible);
    packets_.push_back({scheduled_, leaves, visible});
}

void ReplyPath::close(uint64_t t)
{
    while (!packets_.empty() && packets_.back().leaves > t) {
        const uint64_t start = packets_.size() > 1 ? packets_[packets_.size() - 2].end : seen_;
        --stats_.inPackets; // scheduled, never sent
        stats_.inBytes -= packets_.back().end - start;
        packets_.pop_back();
    }
    closed_ = true;
}

void ReplyPath::purge()
{
    bytes_.clear();
    taken_ = scheduled_ = seen_ = base_ = produced_;
    packets_.clear();
    holding_ = closed_ = flushWaiting_ = false;
}

void ReplyPath::queueStatusTick()
{
    if (!holding_)
        return;
    if (holdCountdown_ > 0)
        --holdCountdown_;
    else
        holding_ = false;
}

} // namespace ftsim
