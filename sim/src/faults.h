// SPDX-License-Identifier: MIT
// Fault rules at the driver boundary: a status returned instead of the
// call's effect, a read or write that moves fewer bytes than asked, or a
// write that loses one of its bytes on the way to the chip. The USB front
// end counts its transfers under entry names of its own, and a rule's
// status there is the errno the transfer completes with.
#ifndef FTSIM_FAULTS_H
#define FTSIM_FAULTS_H

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ftsim {

// The USB front end's transfers, as the fault rules and the trace name them.
inline constexpr std::string_view kUsbBulkOut = "USB_BulkOut", kUsbBulkIn = "USB_BulkIn",
                                  kUsbControl = "USB_Control";

inline bool isUsbEntry(std::string_view entry)
{
    return entry == kUsbBulkOut || entry == kUsbBulkIn || entry == kUsbControl;
}

// A URB's status is one of Linux's errno numbers (usbdevfs is Linux's),
// spelled out here (include/uapi/asm-generic/errno-base.h and errno.h) so
// that the simulator's Windows build, whose errno numbers differ or lack
// some of these, keeps the same rules.
namespace urb {
inline constexpr uint32_t kEpipe = 32, kEtime = 62, kEnosr = 63, kEcomm = 70, kEproto = 71,
                          kEoverflow = 75, kEilseq = 84;
#ifdef __linux__
static_assert(kEpipe == EPIPE && kEtime == ETIME && kEnosr == ENOSR && kEcomm == ECOMM &&
              kEproto == EPROTO && kEoverflow == EOVERFLOW && kEilseq == EILSEQ);
#endif
} // namespace urb

// What a host controller reports when a transaction of that transfer fails
// on the link (the kernel's Documentation/driver-api/usb/error-codes.rst,
// urb->status): -EPROTO, -EILSEQ, -ETIME for a bit-stuff or CRC error or no
// handshake in the bus turn-around time, on any transfer; -EOVERFLOW
// (babble) and -ECOMM (host memory too slow) on an IN transfer; -ENOSR (host
// memory too slow) on an OUT transfer; -EPIPE on endpoint 0 alone, a
// protocol stall that ends with the next setup packet (USB 2.0, 8.5.3.4). A
// stalled bulk endpoint stays halted until the host clears it (USB 2.0,
// 8.4.5, 9.4.5), a state these chips have no documented cause for and the
// model does not hold, so -EPIPE is not offered on bulk transfers.
inline bool usbLinkFault(std::string_view entry, uint32_t status)
{
    const auto among = [status](std::initializer_list<uint32_t> codes) {
        for (uint32_t c : codes)
            if (status == c)
                return true;
        return false;
    };
    if (among({urb::kEproto, urb::kEilseq, urb::kEtime}))
        return true;
    if (entry == kUsbBulkIn)
        return among({urb::kEoverflow, urb::kEcomm});
    if (entry == kUsbBulkOut)
        return status == urb::kEnosr;
    return entry == kUsbControl && status == urb::kEpipe;
}

// The errno a rule's status gives a USB transfer: a rule on "*" whose
// status is no link fault of that transfer (a D2XX status, say) fails it
// as an unknown USB error, -EPROTO.
inline int usbFaultErrno(std::string_view entry, uint32_t status)
{
    return int(usbLinkFault(entry, status) ? status : urb::kEproto);
}

class Faults {
  public:
    void addStatus(std::string entry, uint32_t nth, uint32_t status, bool sticky)
    {
        const std::lock_guard hold(lock_);
        rules_.push_back({std::move(entry), nth, status, sticky, false, Kind::Status});
    }
    void addShort(std::string entry, uint32_t nth, uint32_t count)
    {
        const std::lock_guard hold(lock_);
        rules_.push_back({std::move(entry), nth, count, false, false, Kind::Short});
    }
    void addDrop(uint32_t nth, uint32_t offset)
    {
        const std::lock_guard hold(lock_);
        rules_.push_back({"FT_Write", nth, offset, false, false, Kind::Drop});
    }
    void clear()
    {
        const std::lock_guard hold(lock_);
        rules_.clear();
    }
    // Rules whose call has not come yet.
    uint32_t pending()
    {
        const std::lock_guard hold(lock_);
        uint32_t n = 0;
        for (const auto &r : rules_)
            n += r.fired ? 0 : 1;
        return n;
    }

    // Counts one call of `entry`: the status it must return, if any.
    std::optional<uint32_t> status(std::string_view entry) { return next(entry, Kind::Status); }
    // Counts one FT_Read/FT_Write (or USB OUT transfer) for the short rules: the byte limit, if any.
    std::optional<uint32_t> shortLimit(std::string_view entry) { return next(entry, Kind::Short); }
    // Counts one FT_Write for the drop rules: the offset of the byte it loses, if any.
    std::optional<uint32_t> droppedByte() { return next("FT_Write", Kind::Drop); }

  private:
    enum class Kind : uint8_t { Status, Short, Drop };
    struct Rule {
        std::string entry;
        uint32_t countdown;
        uint32_t value;
        bool sticky, fired;
        Kind kind;
    };
    // The rules count the calls of every port, in the order they take this lock.
    std::optional<uint32_t> next(std::string_view entry, Kind kind)
    {
        const std::lock_guard hold(lock_);
        std::optional<uint32_t> hit;
        for (auto &r : rules_) {
            if (r.kind != kind || (r.entry != "*" && r.entry != entry))
                continue;
            if (r.fired) {
                if (r.sticky && !hit)
                    hit = r.value;
                continue;
            }
            if (r.countdown > 0 && --r.countdown == 0) {
                r.fired = true;
                if (!hit)
                    hit = r.value;
            }
        }
        return hit;
    }
    std::mutex lock_;
    std::vector<Rule> rules_;
};

} // namespace ftsim

#endif
