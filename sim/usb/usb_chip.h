// SPDX-License-Identifier: MIT
// One simulated chip as a USB device: its interfaces (the simulator's
// ports), the requests on endpoint 0 and the bulk transfers, in the
// simulator's modelled time. Transfers complete at once in wall time; the
// device's host clock moves to the moment each one completes when it is
// reaped, so a program that waits for a transfer never spins.
#ifndef FTSIM_USB_CHIP_H
#define FTSIM_USB_CHIP_H

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "chip.h"
#include "descriptors.h"

namespace ftsim::usb {

struct Transfer {
    enum class Kind { Control, BulkIn, BulkOut };
    const void *client = nullptr; // the open device node it came through
    uint64_t id = 0;              // its address in the client
    Kind kind = Kind::Control;
    uint8_t endpoint = 0;
    Channel *channel = nullptr; // the interface it went to; null for a request of the whole chip
    std::vector<uint8_t> data; // control: setup and data stage; bulk OUT: the bytes; IN: what came
    uint32_t length = 0;       // the client's buffer
    uint32_t actual = 0;
    int status = 0; // 0 or a negative errno, as the kernel reports it
    bool complete = false;
    uint64_t completedAt = 0;
    // Bulk OUT: bytes moved so far and where the next packet may go.
    size_t offset = 0;
    uint64_t earliest = 0;
    uint64_t lastPlace = 0;
    bool placed = false; // at least one packet went
    // Bulk OUT, decided at its first packet by the fault rules: the errno
    // its failing packet ends it with, and the bytes that go before it.
    bool counted = false;
    int fault = 0;
    size_t limit = SIZE_MAX;
};

class UsbChip {
  public:
    UsbChip(Identity id, std::vector<Channel *> ports);

    const Identity &identity() const { return id_; }
    const std::vector<Channel *> &ports() const { return ports_; }

    // A transfer is queued (0) or refused (a negative errno).
    int submit(std::unique_ptr<Transfer> t);
    // The client's transfer that completes first; null when none can
    // (nothing pending, or only writes the chip cannot take).
    std::unique_ptr<Transfer> reap(const void *client);
    // 0 when the transfer was pending (it is reaped as cancelled), else -EINVAL.
    int discard(const void *client, uint64_t id);
    // USBDEVFS_CLAIMINTERFACE and RELEASEINTERFACE: 0 or a negative errno.
    int claim(const void *client, unsigned iface);
    int release(const void *client, unsigned iface);
    // The client's file closed: its transfers are discarded, its interfaces released.
    void clientGone(const void *client);
    // The chip leaves the bus: every transfer not yet reaped, of every client,
    // in the order they complete; those still pending complete now with
    // -ESHUTDOWN, as the host controller gives back the URBs of an endpoint
    // it flushes. The chip takes no transfer after this.
    std::vector<std::unique_ptr<Transfer>> disconnect();

    uint64_t now() const { return now_; }
    // A request arrives at `wallNs` on the host's monotonic clock: with
    // catch-up on, the host's own time since the last one on this chip was
    // answered counts, less what emulating a request costs.
    void requestArrives(bool catchUp, uint64_t wallNs);
    void requestAnswered(uint64_t wallNs) { answeredNs_ = wallNs; }
    // Pulled out (ftsim_unplug on any of its ports): the cable goes for all of them.
    bool unplugged() const
    {
        return std::any_of(ports_.begin(), ports_.end(), [](const Channel *ch) { return ch->unplugged; });
    }

  private:
    struct Port {
        Channel *ch;
        PacketPlaces outPlaces;
        std::deque<Transfer *> in, out; // pending, oldest first
    };
    void advanceTo(uint64_t t);
    bool stepFrame();
    bool placeOut(Port &p, uint64_t frameStart, uint64_t frameEnd);
    void collectIn(Port &p, uint64_t upTo, bool all);
    void startRequest(Port &p, uint64_t at);
    void finish(Transfer &t, uint64_t at, int status = 0);
    void endOut(Port &p, uint64_t at, int status = 0);
    bool outFails(Transfer &t, size_t packet);
    bool anyInPending() const;
    void control(Transfer &t);
    int vendorRequest(Port &p, uint8_t request, uint16_t value, uint16_t index, uint8_t *data, uint16_t length);
    int standardRequest(uint8_t request, uint16_t value, uint8_t *data, uint16_t length);
    Port *portOfIndex(uint16_t index);
    void hostMoves(uint64_t t);

    Identity id_;
    std::vector<Channel *> ports_;
    std::vector<Port> state_;
    std::vector<std::unique_ptr<Transfer>> transfers_; // every transfer not yet reaped
    std::map<const void *, bool> collected_;           // the client's last reap returned a transfer
    uint64_t now_ = 0;       // the host's time
    uint64_t processed_ = 0; // the links and chip have run whole frames up to here
    uint64_t answeredNs_ = 0; // the host's monotonic clock when the last request was answered
    const uint64_t frame_;
};

} // namespace ftsim::usb

#endif
