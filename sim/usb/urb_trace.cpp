// SPDX-License-Identifier: MIT
// A reaped URB as a trace record: what the program sees complete, with the
// bytes as they crossed the bus (an IN transfer's packets keep their status
// bytes) and the chip's host clock at the reap.
#include "urb_trace.h"

#include "faults.h"
#include "simulator.h"

namespace ftsim::usb {
namespace {

constexpr size_t kSetupBytes = 8; // the setup stage ahead of a request's data

int portOf(const Channel *ch)
{
    const auto &ports = sim().ports;
    for (size_t i = 0; ch && i < ports.size(); ++i)
        if (ports[i].get() == ch)
            return int(i);
    return -1;
}

// The names the fault rules count these transfers by (literals, so their
// data ends in a NUL).
const char *entryOf(Transfer::Kind kind)
{
    switch (kind) {
    case Transfer::Kind::BulkOut: return kUsbBulkOut.data();
    case Transfer::Kind::BulkIn: return kUsbBulkIn.data();
    case Transfer::Kind::Control: break;
    }
    return kUsbControl.data();
}

} // namespace

void traceReaped(const UsbChip &chip, const Transfer &t)
{
    Trace &trace = sim().trace;
    CallRecord rec;
    rec.entry = entryOf(t.kind);
    rec.port = portOf(t.channel);
    const Channel *ch = rec.port >= 0 ? t.channel : nullptr; // still one of the simulator's ports
    rec.status = uint32_t(t.status);
    rec.timeNs = VirtualClock{chip.now()}.ns();
    rec.hostNs = hostNowNs();
    const auto data = t.data.begin();
    if (t.kind == Transfer::Kind::Control) {
        rec.urb = CallRecord::Urb::Control;
        const uint8_t type = t.data[0];
        rec.args[0] = uint32_t(type) << 8 | t.data[1];
        rec.args[1] = uint32_t(t.data[2] | t.data[3] << 8);
        rec.args[2] = uint32_t(t.data[4] | t.data[5] << 8);
        const size_t n = std::min<size_t>(t.actual, t.data.size() - kSetupBytes);
        if (trace.keepsBytes())
            ((type & 0x80) ? rec.returned : rec.written)
                .assign(data + kSetupBytes, data + std::ptrdiff_t(kSetupBytes + n));
    } else {
        rec.urb = CallRecord::Urb::Bulk;
        rec.args[0] = t.endpoint;
        rec.args[1] = t.length;
        rec.args[2] = t.actual;
        rec.mpsse = t.kind == Transfer::Kind::BulkOut && ch && ch->isMpsse();
        const size_t n = std::min<size_t>(t.actual, t.data.size());
        if (trace.keepsBytes())
            (t.kind == Transfer::Kind::BulkIn ? rec.returned : rec.written).assign(data, data + std::ptrdiff_t(n));
    }
    trace.record(std::move(rec));
}

} // namespace ftsim::usb
