// SPDX-License-Identifier: MIT
// The ftsim_* calls for fault injection, the trace and the waveform.
#include <cstdio>
#include <new>

#include "control_guard.h"
#include "ftsim.h"
#include "simulator.h"

using namespace ftsim;

namespace {

constexpr const char *kEntries[] = {
    "FT_GetLibraryVersion",
    "FT_CreateDeviceInfoList",
    "FT_GetDeviceInfoList",
    "FT_Open",
    "FT_Close",
    "FT_ResetDevice",
    "FT_Purge",
    "FT_SetUSBParameters",
    "FT_SetChars",
    "FT_SetTimeouts",
    "FT_SetLatencyTimer",
    "FT_SetBitMode",
    "FT_GetQueueStatus",
    "FT_Read",
    "FT_Write",
    "FT_GetDeviceInfo",
};

bool knownEntry(std::string_view name)
{
    for (const char *e : kEntries)
        if (name == e)
            return true;
    return name == "*" || isUsbEntry(name);
}

Channel *portOrFail(int port)
{
    Channel *ch = sim().port(port);
    if (!ch)
        sim().fail("no port " + std::to_string(port));
    return ch;
}

} // namespace

extern "C" {

int ftsim_fault(const char *entry, uint32_t nth, uint32_t status, int sticky)
{
    return guarded([&] {
        if (!entry || !knownEntry(entry))
            return failed(std::string("unknown entry point \"") + (entry ? entry : "") + "\"");
        if (nth == 0)
            return failed("the call number counts from 1");
        if (isUsbEntry(entry) && !usbLinkFault(entry, status))
            return failed(std::string("errno ") + std::to_string(status) + " is no link fault a " + entry +
                          " transfer completes with");
        sim().faults.addStatus(entry, nth, status, sticky != 0);
        return 0;
    });
}

int ftsim_short(const char *entry, uint32_t nth, uint32_t count)
{
    return guarded([&] {
        const std::string_view name = entry ? entry : "";
        if (name != "FT_Read" && name != "FT_Write" && name != kUsbBulkOut)
            return failed("short transfers apply to FT_Read, FT_Write and USB_BulkOut only");
        if (nth == 0)
            return failed("the call number counts from 1");
        sim().faults.addShort(std::string(name), nth, count);
        return 0;
    });
}

int ftsim_drop(uint32_t nth, uint32_t offset)
{
    return guarded([&] {
        if (nth == 0)
            return failed("the call number counts from 1");
        sim().faults.addDrop(nth, offset);
        return 0;
    });
}

int ftsim_echo_mode(int port, int mode, uint32_t delay)
{
    return guarded([&] {
        Channel *ch = portOrFail(port);
        if (!ch)
            return -1;
        if (mode < 0 || mode > 2)
            return failed("echo mode must be 0 (normal), 1 (never) or 2 (late)");
        ch->reply.echoMode = mode;
        ch->reply.echoDelay = delay;
        return 0;
    });
}

int ftsim_inject_rx(int port, const uint8_t *bytes, uint32_t len)
{
    return guarded([&] {
        Channel *ch = portOrFail(port);
        if (!ch)
            return -1;
        if (len && !bytes)
            return failed("null buffer");
        ch->inject({bytes, len});
        return 0;
    });
}

int ftsim_unplug(int port)
{
    return guarded([&] {
        Channel *ch = portOrFail(port);
        if (!ch)
            return -1;
        ch->unplugged = true;
        return 0;
    });
}

int ftsim_list_count_delta(int delta)
{
    const auto world = controlCall();
    sim().listDelta = delta;
    return 0;
}

int ftsim_real_timeouts(int on)
{
    const auto world = controlCall();
    sim().realTimeouts = on != 0;
    return 0;
}

void ftsim_clear_faults(void)
{
    const auto world = controlCall();
    Simulator &s = sim();
    s.faults.clear();
    s.listDelta = 0;
}

uint32_t ftsim_faults_pending(void)
{
    const auto world = controlCall();
    return sim().faults.pending();
}

uint32_t ftsim_trace_count(void)
{
    const auto world = controlCall();
    return uint32_t(sim().trace.calls.size());
}

int ftsim_trace_get(uint32_t i, ftsim_call *out)
{
    const auto world = controlCall();
    const auto &calls = sim().trace.calls;
    if (!out || i >= calls.size())
        return failed("no trace entry " + std::to_string(i));
    const CallRecord &c = calls[i];
    *out = {c.entry,           c.port,
            c.status,          {c.args[0], c.args[1], c.args[2]},
            c.written.data(),  uint32_t(c.written.size()),
            c.returned.data(), uint32_t(c.returned.size()),
            c.timeNs,          c.hostNs};
    return 0;
}

void ftsim_trace_clear(void)
{
    const auto world = controlCall();
    sim().trace.clear();
}

} // extern "C"

namespace {

// One line per port that has moved anything: its modelled time, bus time and USB traffic.
std::string portSummary(int port, const Channel &ch)
{
    const PortStats &st = ch.stats;
    const uint64_t busNs = ch.engine ? VirtualClock{ch.engine->busTicks}.ns() : 0;
    if (st.outPackets == 0 && st.inPackets == 0 && busNs == 0)
        return {};
    char line[256];
    std::snprintf(
        line, sizeof line,
        "port %d: t=%llu ns, bus busy %llu ns, USB out %llu packets %llu bytes, in %llu packets %llu "
        "bytes\n",
        port, (unsigned long long)ch.hostNs(), (unsigned long long)busNs, (unsigned long long)st.outPackets,
        (unsigned long long)st.outBytes, (unsigned long long)st.inPackets, (unsigned long long)st.inBytes);
    return line;
}

} // namespace

extern "C" {

const char *ftsim_trace_text(void)
{
    const auto world = controlCall();
    try {
        Simulator &s = sim();
        s.traceText = s.trace.text([&](int port) -> const ChipTraits * {
            Channel *ch = s.port(port);
            return ch ? &ch->chip : nullptr;
        });
        for (size_t port = 0; port < s.ports.size(); ++port)
            s.traceText += portSummary(int(port), *s.ports[port]);
        return s.traceText.c_str();
    } catch (...) {
        return "";
    }
}

int ftsim_vcd_start(int port, const char *path)
{
    return guarded([&] {
        Channel *ch = portOrFail(port);
        if (!ch)
            return -1;
        if (!ch->engine || !path)
            return failed(path ? "port has no MPSSE" : "null path");
        mpsse::Engine &e = *ch->engine;
        if (!e.vcd.open(path, ch->chip.highPins))
            return failed(std::string("cannot open \"") + path + "\" for writing");
        e.vcd.sample(ch->clock.ns(), e.lowLevels(), e.highLevels());
        return 0;
    });
}

int ftsim_vcd_stop(int port)
{
    return guarded([&] {
        Channel *ch = portOrFail(port);
        if (!ch || !ch->engine)
            return ch ? failed("port has no MPSSE") : -1;
        ch->engine->vcd.close();
        return 0;
    });
}

} // extern "C"
