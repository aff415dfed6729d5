// SPDX-License-Identifier: MIT
// Transfers of one chip in modelled time: the links run frame by frame,
// packets toward the chip as its buffer has room, packets toward the host
// only for a pending IN transfer.
#include "usb_chip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "simulator.h"

namespace ftsim::usb {
namespace {

// The status a discarded URB is reaped with: usbdevfs kills it
// (drivers/usb/core/devio.c, proc_unlinkurb, calls usb_kill_urb), and a
// killed URB completes with -ENOENT (drivers/usb/core/urb.c, usb_kill_urb).
constexpr int kDiscarded = -ENOENT;

// What one request costs the host beyond its transfer.
constexpr uint64_t kCallTicks = VirtualClock::kTicksPerUs;

// A bound on the wall time that emulating a request leaves between the
// answer to one request and the arrival of the next when the program does
// nothing in between (umockdev's preload passing the answer and the next
// request over its socket, a thread switch on each side): above 99% of such
// gaps as measured in the process and across processes (sim/README.md has
// the figures; bench/usb_request_cost gives the round trips). A gap up to
// this long is the emulation's; of a longer one, the rest is the program's.
constexpr uint64_t kEmulationNs = 150000;

// Vendor requests of the chips (numbers as Linux's ftdi_sio.h and FTDI's
// AN232B application notes give them).
enum : uint8_t {
    kReset = 0x00, // wValue 0 reset, 1 purge toward the host, 2 purge from the host
    kModemCtrl = 0x01,
    kFlowCtrl = 0x02,
    kBaudRate = 0x03,
    kSetData = 0x04,
    kModemStatus = 0x05,
    kEventChar = 0x06,
    kErrorChar = 0x07,
    kSetLatency = 0x09,
    kGetLatency = 0x0A,
    kBitMode = 0x0B,
    kReadPins = 0x0C,
    kReadEeprom = 0x90,
};

enum : uint8_t { kGetStatus = 0x00, kClearFeature = 0x01, kSetFeature = 0x03, kGetDescriptor = 0x06,
                 kGetConfiguration = 0x08, kSetConfiguration = 0x09, kSetInterface = 0x0B };

void run(Channel &ch, uint64_t t)
{
    if (t > ch.hostTicks) {
        ch.hostTicks = t;
        ch.settle();
    }
}

// The MPSSE is in the middle of something that will end without the host.
bool running(const Channel &ch)
{
    return ch.isMpsse() && !ch.engine->starved() && !ch.engine->blocked() && !ch.engine->waitingForPin();
}

uint64_t progress(const Channel &ch)
{
    return ch.engine ? ch.engine->busTicks * 4099 + ch.engine->buffered() : 0;
}

// The fault rules, counted at the first packet of each IN transfer.
int inFault()
{
    const auto status = sim().faults.status(kUsbBulkIn);
    return status ? usbFaultErrno(kUsbBulkIn, *status) : 0;
}

// usbdevfs keeps the claims of an open device file in a 64-bit mask
// (drivers/usb/core/devio.c, claimintf and releaseintf).
constexpr unsigned kClaimBits = 64;

} // namespace

UsbChip::UsbChip(Identity id, std::vector<Channel *> ports)
    : id_(std::move(id)), ports_(std::move(ports)), frame_(usbTiming(*id_.chip).frameTicks)
{
    for (Channel *ch : ports_) {
        ch->reply.askOnRequest();
        ch->reply.firstPacketFault = inFault;
        state_.push_back({ch, PacketPlaces(usbTiming(ch->chip)), {}, {}});
    }
}

void UsbChip::hostMoves(uint64_t t) { now_ = std::max(now_, t); }

void UsbChip::requestArrives(bool catchUp, uint64_t wallNs)
{
    if (catchUp && answeredNs_ != 0 && wallNs > answeredNs_ + kEmulationNs)
        hostMoves(now_ + (wallNs - answeredNs_ - kEmulationNs) * VirtualClock::kTicksPerUs / 1000);
}

int UsbChip::submit(std::unique_ptr<Transfer> t)
{
    hostMoves(now_ + kCallTicks);
    advanceTo(now_);
    Transfer &tr = *t;
    if (tr.kind == Transfer::Kind::Control) {
        if (tr.data.size() < 8)
            return -EINVAL;
        control(tr);
    } else {
        const int iface = interfaceOfEndpoint(*id_.chip, tr.endpoint);
        if (iface < 0 || (tr.kind == Transfer::Kind::BulkIn) != bool(tr.endpoint & 0x80))
            return -ENOENT;
        // A transfer on an interface not yet claimed claims it (devio.c, checkintf).
        if (const int claimed = claim(tr.client, unsigned(iface)); claimed < 0)
            return claimed;
        Port &p = state_[size_t(iface)];
        tr.channel = p.ch;
        if (tr.kind == Transfer::Kind::BulkOut) {
            tr.earliest = p.outPlaces.frameStartFrom(now_); // a write starts with the next frame
            p.out.push_back(&tr);
        } else {
            p.in.push_back(&tr);
            if (p.in.size() == 1)
                startRequest(p, now_);
        }
    }
    transfers_.push_back(std::move(t));
    return 0;
}

// A reap takes what has completed by the host's time; only when there is
// none does the host wait, the clock moving to the next completion. A reap
// right after one that returned a transfer does not wait (a transfer
// resubmitted from a completion handler in between does not change that):
// it is the program (libusb) collecting what is done, not waiting for
// more, and it must not move the clock past what the program does next.
std::unique_ptr<Transfer> UsbChip::reap(const void *client)
{
    advanceTo(now_);
    const bool collecting = std::exchange(collected_[client], false);
    for (;;) {
        Transfer *best = nullptr;
        bool pending = false;
        for (const auto &t : transfers_) {
            if (t->client != client)
                continue;
            pending |= !t->complete;
            if (t->complete && (!best || t->completedAt < best->completedAt))
                best = t.get();
        }
        if (collecting && !(best && best->completedAt <= now_))
            return nullptr;
        if (best && best->completedAt <= processed_) {
            collected_[client] = true;
            hostMoves(best->completedAt);
            auto it = std::find_if(transfers_.begin(), transfers_.end(),
                                   [&](const auto &t) { return t.get() == best; });
            std::unique_ptr<Transfer> out = std::move(*it);
            transfers_.erase(it);
            return out;
        }
        if (!best && !pending)
            return nullptr;
        // The host waits: the links run on until something completes. Writes
        // the chip cannot take while nothing reads never complete; the frame
        // looked at has passed for the host, who polls again.
        if (!stepFrame() && !best && !anyInPending()) {
            hostMoves(processed_);
            return nullptr;
        }
    }
}

int UsbChip::discard(const void *client, uint64_t id)
{
    auto it = std::find_if(transfers_.begin(), transfers_.end(),
                           [&](const auto &t) { return t->client == client && t->id == id; });
    if (it == transfers_.end() || (*it)->complete)
        return -EINVAL;
    advanceTo(now_);
    Transfer &t = **it;
    for (Port &p : state_) {
        auto &queue = t.kind == Transfer::Kind::BulkIn ? p.in : p.out;
        const auto q = std::find(queue.begin(), queue.end(), &t);
        if (q == queue.end())
            continue;
        const bool head = q == queue.begin();
        if (head && t.kind == Transfer::Kind::BulkIn) {
            collectIn(p, now_, true); // what left the chip for it is its
            if (t.complete)
                return -EINVAL;
            p.ch->reply.cancelRequest();
        }
        queue.erase(std::find(queue.begin(), queue.end(), &t));
        finish(t, now_, kDiscarded);
        if (head && t.kind == Transfer::Kind::BulkIn)
            startRequest(p, now_);
        return 0;
    }
    finish(t, now_, kDiscarded);
    return 0;
}

int UsbChip::claim(const void *client, unsigned iface)
{
    if (iface >= kClaimBits)
        return -EINVAL;
    if (iface >= ports_.size())
        return -ENOENT; // no such interface
    const void *&holder = ports_[iface]->usbClaim;
    if (holder && holder != client)
        return -EBUSY; // another open file has it
    holder = client;
    return 0;
}

int UsbChip::release(const void *client, unsigned iface)
{
    if (iface < kClaimBits && iface >= ports_.size())
        return -ENOENT;
    if (iface >= kClaimBits || ports_[iface]->usbClaim != client)
        return -EINVAL; // not claimed through this file
    ports_[iface]->usbClaim = nullptr;
    return 0;
}

void UsbChip::clientGone(const void *client)
{
    for (Channel *ch : ports_)
        if (ch->usbClaim == client)
            ch->usbClaim = nullptr; // closing the file releases its interfaces
    for (const auto &t : transfers_)
        if (t->client == client && !t->complete)
            discard(client, t->id);
    std::erase_if(transfers_, [&](const auto &t) { return t->client == client; });
    collected_.erase(client);
}

// Linux's usb_disconnect unbinds the interfaces first; for a device no
// longer attached, usb_unbind_interface (drivers/usb/core/driver.c) disables
// the interface before usbfs's driver_disconnect runs, and
// usb_hcd_flush_endpoint (drivers/usb/core/hcd.c) unlinks every URB on its
// endpoints with -ESHUTDOWN (endpoint 0 likewise, from usb_disable_device
// in message.c). What had completed by the host's time keeps its status.
// usbfs's driver_disconnect (devio.c) then drops the files' claims.
std::vector<std::unique_ptr<Transfer>> UsbChip::disconnect()
{
    advanceTo(now_);
    for (Port &p : state_) {
        if (!p.in.empty())
            p.ch->reply.cancelRequest();
        p.in.clear();
        p.out.clear();
        p.ch->usbClaim = nullptr;
    }
    for (const auto &t : transfers_)
        if (!t->complete || t->completedAt > now_) {
            t->complete = true;
            t->completedAt = now_;
            t->status = -ESHUTDOWN;
        }
    std::stable_sort(transfers_.begin(), transfers_.end(),
                     [](const auto &a, const auto &b) { return a->completedAt < b->completedAt; });
    collected_.clear();
    return std::exchange(transfers_, {});
}

void UsbChip::finish(Transfer &t, uint64_t at, int status)
{
    t.complete = true;
    t.completedAt = at;
    if (t.status == 0)
        t.status = status;
}

bool UsbChip::anyInPending() const
{
    return std::any_of(state_.begin(), state_.end(), [](const Port &p) { return !p.in.empty(); });
}

// Whole frames up to t, then what of the frame t falls in has passed.
void UsbChip::advanceTo(uint64_t t)
{
    while (processed_ + frame_ <= t)
        stepFrame();
    for (Port &p : state_) {
        placeOut(p, processed_, t);
        run(*p.ch, t);
        collectIn(p, t, false);
    }
}

bool UsbChip::stepFrame()
{
    const uint64_t start = processed_, end = processed_ + frame_;
    bool moved = false;
    for (Port &p : state_) {
        const uint64_t before = progress(*p.ch);
        moved |= placeOut(p, start, end);
        run(*p.ch, end);
        collectIn(p, end, false);
        moved |= progress(*p.ch) != before || running(*p.ch);
    }
    processed_ = end;
    return moved;
}

// Each packet takes the first place from `from` on in which the chip's
// buffer from the host can take it; the transfer completes at the end of
// the frame that carried its last packet.
bool UsbChip::placeOut(Port &p, uint64_t from, uint64_t until)
{
    Channel &ch = *p.ch;
    const uint32_t packet = maxPacket(ch.chip);
    bool moved = false;
    while (!p.out.empty()) {
        Transfer &t = *p.out.front();
        if (t.placed && t.offset == t.data.size()) {
            endOut(p, p.outPlaces.frameEnd(t.lastPlace));
            continue;
        }
        const uint64_t place = p.outPlaces.firstFrom(std::max(t.earliest, from));
        if (p.outPlaces.start(place) >= until)
            break;
        run(ch, p.outPlaces.start(place));
        const size_t n = std::min<size_t>(packet, t.data.size() - t.offset);
        if (ch.isMpsse() && ch.engine->buffered() + n > ch.chip.txBuffer) {
            t.earliest = p.outPlaces.start(place) + 1;
            continue;
        }
        p.outPlaces.take(place);
        if (outFails(t, n)) {
            // Not acknowledged, so the packet did not reach the chip, and the
            // host controller gives the transfer up with that packet's frame.
            t.earliest = p.outPlaces.end(place);
            endOut(p, p.outPlaces.frameEnd(place), -t.fault);
            moved = true;
            continue;
        }
        if (ch.isMpsse() && n > 0) // outside MPSSE mode the bytes go nowhere
            ch.engine->receive(std::span(t.data).subspan(t.offset, n), p.outPlaces.end(place));
        if (n > 0)
            ++ch.stats.outPackets;
        ch.stats.outBytes += n;
        t.offset += n;
        t.actual = uint32_t(t.offset);
        t.placed = true;
        t.lastPlace = place;
        t.earliest = p.outPlaces.end(place);
        moved = true;
    }
    return moved;
}

void UsbChip::endOut(Port &p, uint64_t at, int status)
{
    Transfer &t = *p.out.front();
    finish(t, at, status);
    p.out.pop_front();
    if (!p.out.empty())
        p.out.front()->earliest = std::max(p.out.front()->earliest, t.earliest);
}

// The fault rules count an OUT transfer once, at its first packet (a status
// rule first; a short rule only when none fired, as for an FT_Write): a
// status rule fails that packet, a short rule the packet that would carry
// a byte past its count, with -EPROTO (error-codes.rst: "unknown USB
// error"); the packets before it went.
bool UsbChip::outFails(Transfer &t, size_t packet)
{
    if (!std::exchange(t.counted, true)) {
        if (const auto status = sim().faults.status(kUsbBulkOut))
            t.fault = usbFaultErrno(kUsbBulkOut, *status);
        else if (const auto limit = sim().faults.shortLimit(kUsbBulkOut))
            t.limit = *limit;
    }
    if (t.fault == 0 && t.offset + packet > t.limit)
        t.fault = EPROTO;
    return t.fault != 0;
}

// Packets the host has by `upTo` (every packet sent, with `all`) go into the
// oldest IN transfer, each with its status bytes; it completes with its
// last packet, and the next one's request starts then.
void UsbChip::collectIn(Port &p, uint64_t upTo, bool all)
{
    ReplyPath &reply = p.ch->reply;
    std::vector<uint8_t> payload;
    while (!p.in.empty()) {
        Transfer &t = *p.in.front();
        uint64_t failedAt = 0;
        if (const int error = reply.requestFailed(failedAt)) {
            if (failedAt > upTo)
                return;
            finish(t, std::max(failedAt, t.earliest), -error); // no byte left the chip for it
            p.in.pop_front();
            startRequest(p, failedAt);
            if (all)
                return;
            continue;
        }
        uint64_t visible = 0;
        while (reply.takePacket(all ? UINT64_MAX : upTo, payload, visible)) {
            std::vector<uint8_t> wire(ReplyPath::kStatus.begin(), ReplyPath::kStatus.end());
            wire.insert(wire.end(), payload.begin(), payload.end());
            payload.clear();
            const size_t room = t.length - t.data.size();
            if (wire.size() > room)
                t.status = -EOVERFLOW; // the packet was more than the buffer had left
            t.data.insert(t.data.end(), wire.begin(), wire.begin() + std::ptrdiff_t(std::min(room, wire.size())));
            t.actual = uint32_t(t.data.size());
            t.completedAt = visible;
        }
        if (all || reply.requesting() || reply.packetsOnTheWay())
            return;
        finish(t, std::max(t.completedAt, t.earliest));
        p.in.pop_front();
        startRequest(p, t.completedAt);
    }
}

void UsbChip::startRequest(Port &p, uint64_t at)
{
    if (p.in.empty())
        return;
    Transfer &t = *p.in.front();
    t.earliest = at;
    run(*p.ch, at);
    p.ch->reply.request(at, t.length);
}

UsbChip::Port *UsbChip::portOfIndex(uint16_t index)
{
    // The low byte of wIndex names the interface from 1; 0 is the first too.
    const size_t n = (index & 0xFF) == 0 ? 0 : (index & 0xFF) - 1u;
    return n < state_.size() ? &state_[n] : nullptr;
}

// Requests on endpoint 0 take effect at once and complete at the end of the frame.
void UsbChip::control(Transfer &t)
{
    const uint8_t type = t.data[0], request = t.data[1];
    const uint16_t value = uint16_t(t.data[2] | t.data[3] << 8);
    const uint16_t index = uint16_t(t.data[4] | t.data[5] << 8);
    const uint16_t length = uint16_t(t.data[6] | t.data[7] << 8);
    if (t.data.size() < size_t(8) + length)
        t.data.resize(size_t(8) + length);
    uint8_t *data = t.data.data() + 8;
    if (const auto status = sim().faults.status(kUsbControl)) {
        t.actual = 0; // the setup stage failed: the chip never saw the request
        finish(t, (now_ / frame_ + 1) * frame_, -usbFaultErrno(kUsbControl, *status));
        return;
    }
    int n = -EPIPE;
    if ((type & 0x60) == 0x40) {
        if (Port *p = request == kReadEeprom ? &state_[0] : portOfIndex(index)) {
            if (request != kReadEeprom) // the EEPROM is the chip's, not an interface's
                t.channel = p->ch;
            n = vendorRequest(*p, request, value, index, data, length);
        }
    } else if ((type & 0x60) == 0x00) {
        n = standardRequest(request, value, data, length);
    }
    if (n < 0) {
        t.actual = 0;
        finish(t, (now_ / frame_ + 1) * frame_, n); // a stall
        return;
    }
    t.actual = uint32_t((type & 0x80) ? std::min<int>(n, length) : length); // the data stage
    finish(t, (now_ / frame_ + 1) * frame_);
}

int UsbChip::vendorRequest(Port &p, uint8_t request, uint16_t value, uint16_t index, uint8_t *data,
                           uint16_t length)
{
    Channel &ch = *p.ch;
    switch (request) {
    case kReset:
        if (value > 2)
            return -EPIPE;
        ch.purge(value == 0 ? FT_PURGE_RX | FT_PURGE_TX : value == 1 ? FT_PURGE_RX : FT_PURGE_TX);
        return 0;
    case kModemCtrl:
    case kFlowCtrl:
    case kBaudRate:
    case kSetData:
    case kEventChar:
    case kErrorChar:
        return 0; // taken; nothing the MPSSE does depends on them
    case kModemStatus:
        if (length < 2)
            return -EPIPE;
        std::memcpy(data, ReplyPath::kStatus.data(), 2);
        return 2;
    case kSetLatency:
        if ((value & 0xFF) == 0)
            return -EPIPE; // the timer runs 1 to 255 ms
        ch.latencyMs = uint8_t(value);
        return 0;
    case kGetLatency:
        if (length < 1)
            return -EPIPE;
        data[0] = ch.latencyMs;
        return 1;
    case kBitMode:
        // Reset and the MPSSE are modelled; the bit-bang modes are not.
        return ch.setBitMode(uint8_t(value), uint8_t(value >> 8)) == FT_OK ? 0 : -EPIPE;
    case kReadPins:
        if (length < 1)
            return -EPIPE;
        data[0] = ch.engine ? ch.engine->lowLevels() : 0xFF;
        return 1;
    case kReadEeprom: {
        if (length < 2)
            return -EPIPE;
        const std::vector<uint16_t> words = eepromImage(id_);
        const uint16_t word = words[index % words.size()]; // the address wraps, as on the part
        data[0] = uint8_t(word);
        data[1] = uint8_t(word >> 8);
        return 2;
    }
    default:
        return -EPIPE;
    }
}

int UsbChip::standardRequest(uint8_t request, uint16_t value, uint8_t *data, uint16_t length)
{
    std::vector<uint8_t> reply;
    switch (request) {
    case kGetDescriptor:
        switch (value >> 8) {
        case 1: reply = deviceDescriptor(*id_.chip); break;
        case 2: reply = configDescriptor(*id_.chip); break;
        case 3: reply = stringDescriptor(id_, uint8_t(value)); break;
        default: break;
        }
        if (reply.empty())
            return -EPIPE;
        break;
    case kGetStatus: reply = {0, 0}; break;
    case kGetConfiguration: reply = {1}; break;
    case kSetConfiguration:
    case kSetInterface:
    case kClearFeature:
    case kSetFeature: return 0;
    default: return -EPIPE;
    }
    const size_t n = std::min<size_t>(reply.size(), length);
    std::memcpy(data, reply.data(), n);
    return int(n);
}

} // namespace ftsim::usb
