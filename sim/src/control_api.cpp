// SPDX-License-Identifier: MIT
// The ftsim_* control calls: topology, devices, pins, faults and trace.
#include <algorithm>
#include <cstring>
#include <new>

#include "control_guard.h"
#include "devices/flash.h"
#include "devices/regs.h"
#include "ftsim.h"
#include "simulator.h"

using namespace ftsim;

namespace {

mpsse::Engine *engineOf(int port)
{
    Channel *ch = sim().port(port);
    if (!ch)
        return sim().fail("no port " + std::to_string(port)), nullptr;
    if (!ch->engine)
        return sim().fail("port " + std::to_string(port) + " has no MPSSE"), nullptr;
    return ch->engine.get();
}

SpiShifter *deviceAt(int port, int pin)
{
    mpsse::Engine *e = engineOf(port);
    if (!e)
        return nullptr;
    for (auto &dev : e->devices)
        if (dev.pin() == pin)
            return &dev;
    sim().fail("no device on port " + std::to_string(port) + " pin " + std::to_string(pin));
    return nullptr;
}

template <typename M> M *modelAt(int port, int pin, const char *kind)
{
    SpiShifter *dev = deviceAt(port, pin);
    if (!dev)
        return nullptr;
    auto *m = dynamic_cast<M *>(&dev->model());
    if (!m)
        sim().fail("the device on port " + std::to_string(port) + " pin " + std::to_string(pin) +
                   " is not a " + kind);
    return m;
}

Flash *flashAt(int port, int pin, uint32_t offset, uint32_t len, const void *buf)
{
    Flash *f = modelAt<Flash>(port, pin, "flash");
    if (f && (!buf && len))
        return sim().fail("null buffer"), nullptr;
    if (f && (offset > f->memory().size() || len > f->memory().size() - offset))
        return sim().fail("range beyond the end of the flash"), nullptr;
    return f;
}

// A change from outside the chip to one bank's pins, made at the host's time.
template <typename Change> int changeBank(int port, int bank, Change change)
{
    return guarded([&] {
        mpsse::Engine *e = engineOf(port);
        if (!e)
            return -1;
        if (bank != 0 && bank != 1)
            return failed("bank must be 0 (low byte) or 1 (high byte)");
        Channel &ch = *sim().port(port);
        ch.settle();
        change(bank ? e->high : e->low);
        e->externalChange();
        ch.settle();
        return 0;
    });
}

} // namespace

extern "C" {

int ftsim_reset(void)
{
    return guarded([] { return sim().reset() ? 0 : -1; });
}

int ftsim_set_topology(const char *topology)
{
    return guarded([&] {
        if (!topology)
            return failed("null topology");
        return sim().setTopology(topology) ? 0 : -1;
    });
}

// A copy for the calling thread, taken under the lock: another thread's
// refusal replaces the message (and may free its storage) while the caller
// still reads it. Valid until this thread's next ftsim_last_error.
const char *ftsim_last_error(void)
{
    static thread_local char copy[8192];
    const auto world = controlCall();
    const std::string &message = sim().lastError;
    const size_t n = std::min(message.size(), sizeof copy - 1);
    std::memcpy(copy, message.data(), n);
    copy[n] = '\0';
    return copy;
}

int ftsim_port_count(void)
{
    const auto world = controlCall();
    return int(sim().ports.size());
}

int ftsim_flash_read(int port, int pin, uint32_t offset, uint8_t *buf, uint32_t len)
{
    return guarded([&] {
        Flash *f = flashAt(port, pin, offset, len, buf);
        if (!f)
            return -1;
        if (len)
            std::memcpy(buf, f->memory().data() + offset, len);
        return 0;
    });
}

int ftsim_flash_write(int port, int pin, uint32_t offset, const uint8_t *buf, uint32_t len)
{
    return guarded([&] {
        Flash *f = flashAt(port, pin, offset, len, buf);
        if (!f)
            return -1;
        if (len)
            std::memcpy(f->memory().data() + offset, buf, len);
        f->contentsChanged(offset, len);
        return 0;
    });
}

int ftsim_flash_wear(int port, int pin, uint32_t offset, uint32_t len)
{
    return guarded([&] {
        Flash *f = flashAt(port, pin, offset, len, &offset);
        if (!f)
            return -1;
        f->wear(offset, len);
        return 0;
    });
}

int ftsim_flash_load(int port, int pin, const char *path)
{
    return guarded([&] {
        Flash *f = modelAt<Flash>(port, pin, "flash");
        std::string error;
        if (!f || !path)
            return path ? -1 : failed("null path");
        return f->load(path, error) ? 0 : failed(error);
    });
}

int ftsim_flash_save(int port, int pin, const char *path)
{
    return guarded([&] {
        Flash *f = modelAt<Flash>(port, pin, "flash");
        std::string error;
        if (!f || !path)
            return path ? -1 : failed("null path");
        return f->save(path, error) ? 0 : failed(error);
    });
}

int ftsim_regs_read(int port, int pin, uint8_t addr, uint8_t *value)
{
    return guarded([&] {
        Regs *r = modelAt<Regs>(port, pin, "register device");
        if (!r || !value)
            return r ? failed("null value pointer") : -1;
        *value = r->registers()[addr];
        return 0;
    });
}

int ftsim_regs_write(int port, int pin, uint8_t addr, uint8_t value)
{
    return guarded([&] {
        Regs *r = modelAt<Regs>(port, pin, "register device");
        if (!r)
            return -1;
        r->registers()[addr] = value;
        return 0;
    });
}

int ftsim_device_stats_get(int port, int pin, ftsim_device_stats *out)
{
    return guarded([&] {
        SpiShifter *d = deviceAt(port, pin);
        if (!d || !out)
            return d ? failed("null stats pointer") : -1;
        const auto length = uint32_t(std::min<uint64_t>(d->frameLength, UINT32_MAX));
        *out = {d->selections, d->violations, length, length};
        return 0;
    });
}

int ftsim_device_last_frame(int port, int pin, uint8_t *mosi, uint8_t *miso, uint32_t cap, uint32_t *len)
{
    return guarded([&] {
        SpiShifter *d = deviceAt(port, pin);
        if (!d || !len)
            return d ? failed("null length pointer") : -1;
        const uint32_t n = std::min<uint32_t>(cap, uint32_t(d->frameMosi.size()));
        if (mosi && n)
            std::memcpy(mosi, d->frameMosi.data(), n);
        if (miso && n)
            std::memcpy(miso, d->frameMiso.data(), n);
        *len = uint32_t(d->frameMosi.size());
        return 0;
    });
}

const char *ftsim_violation(int port, uint32_t i)
{
    const auto world = controlCall();
    mpsse::Engine *e = sim().port(port) ? sim().port(port)->engine.get() : nullptr;
    return e && i < e->violations.size() ? e->violations[i].c_str() : nullptr;
}

uint32_t ftsim_violation_count(int port)
{
    const auto world = controlCall();
    mpsse::Engine *e = sim().port(port) ? sim().port(port)->engine.get() : nullptr;
    return e ? uint32_t(e->violations.size()) : 0;
}

int ftsim_pins_get(int port, ftsim_pins *out)
{
    return guarded([&] {
        mpsse::Engine *e = engineOf(port);
        if (!e || !out)
            return e ? failed("null pins pointer") : -1;
        *out = {e->low.value,
                e->low.direction,
                e->lowLevels(),
                e->high.value,
                e->high.direction,
                e->highLevels(),
                sim().port(port)->chip.highPins};
        return 0;
    });
}

int ftsim_drive(int port, int bank, uint8_t mask, uint8_t levels)
{
    return changeBank(port, bank, [&](Bank &b) {
        b.driveMask = mask;
        b.driveLevels = levels;
    });
}

int ftsim_stick(int port, int bank, uint8_t mask, uint8_t levels)
{
    return changeBank(port, bank, [&](Bank &b) {
        b.stuckMask = mask;
        b.stuckLevels = levels;
    });
}

int ftsim_set_pull(int port, int level)
{
    return guarded([&] {
        mpsse::Engine *e = engineOf(port);
        if (!e)
            return -1;
        Channel &ch = *sim().port(port);
        ch.settle();
        e->pull = level != 0;
        e->externalChange();
        ch.settle();
        return 0;
    });
}

double ftsim_sck_hz(int port)
{
    const auto world = controlCall();
    Channel *ch = sim().port(port);
    return ch && ch->engine ? ch->engine->sckHz() : 0.0;
}

uint64_t ftsim_time_ns(int port)
{
    const auto world = controlCall();
    Channel *ch = sim().port(port);
    return ch ? ch->hostNs() : 0;
}

int ftsim_port_stats_get(int port, ftsim_port_stats *out)
{
    return guarded([&] {
        Channel *ch = sim().port(port);
        if (!ch)
            return failed("no port " + std::to_string(port));
        if (!out)
            return failed("null stats pointer");
        const PortStats &s = ch->stats;
        *out = {VirtualClock{ch->engine ? ch->engine->busTicks : 0}.ns(), s.outPackets, s.inPackets,
                s.outBytes, s.inBytes};
        return 0;
    });
}

int ftsim_settle(int port)
{
    return guarded([&] {
        Channel *ch = sim().port(port);
        if (!ch)
            return failed("no port " + std::to_string(port));
        ch->waitUntilIdle();
        return 0;
    });
}

int ftsim_catch_up(int on)
{
    const auto world = controlCall();
    sim().catchUp = on != 0;
    return 0;
}

int ftsim_is_open(int port)
{
    const auto world = controlCall();
    Channel *ch = sim().port(port);
    // A pulled chip's interfaces are no client's (the kernel drops the claims
    // as it disconnects), whether or not the front end has noticed yet.
    return ch && (ch->isOpen() || (ch->usbClaim && !ch->unplugged)) ? 1 : 0;
}

int ftsim_is_mpsse(int port)
{
    const auto world = controlCall();
    Channel *ch = sim().port(port);
    return ch && ch->isMpsse() ? 1 : 0;
}

} // extern "C"
