// SPDX-License-Identifier: MIT
// D2XX semantics over libftdi1. Each open channel has a libftdi context of
// its own (its own libusb context, so channels never handle each other's
// events) and one IN transfer always in flight, resubmitted as it completes,
// so the chip's replies always have somewhere to go, as with the D2XX
// driver's background reads: a full-duplex exchange larger than the chip's
// buffer never stalls the MPSSE. The transfers' packets lose their two
// status bytes into a receive queue of the channel's own; FT_Read waits on
// that queue until its count is there or its time-out has passed. Events
// are handled only inside the calls, on the calling thread, under the
// channel's lock.
#include "backend_libftdi1.h"

const char *const kLibFtdi1Module = "libftdi1.so.2";

#ifndef TARNWICK_HAVE_LIBFTDI1

bool LibFtdi1_Bind(DriverTable &, std::string &reason) noexcept
{
    reason = "this build has no libftdi1 back end";
    return false;
}

#else

#include <dlfcn.h>
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <set>
#include <tuple>
#include <vector>

#include "exit_safe.h"
#include "infra_internal.h"

namespace {

// The entry points used, looked up by name.
struct Api {
    ftdi_context *(*ftdiNew)();
    void (*ftdiFree)(ftdi_context *);
    int (*setInterface)(ftdi_context *, ftdi_interface);
    int (*openDev)(ftdi_context *, libusb_device *);
    int (*close)(ftdi_context *);
    int (*reset)(ftdi_context *);
    int (*tciflush)(ftdi_context *);
    int (*tcoflush)(ftdi_context *);
    int (*setLatency)(ftdi_context *, unsigned char);
    int (*setBitmode)(ftdi_context *, unsigned char, unsigned char);
    int (*setEventChar)(ftdi_context *, unsigned char, unsigned char);
    int (*setErrorChar)(ftdi_context *, unsigned char, unsigned char);
    ftdi_version_info (*version)();
    int (*usbInit)(libusb_context **);
    void (*usbExit)(libusb_context *);
    ssize_t (*deviceList)(libusb_context *, libusb_device ***);
    void (*freeDeviceList)(libusb_device **, int);
    int (*deviceDescriptor)(libusb_device *, libusb_device_descriptor *);
    uint8_t (*busNumber)(libusb_device *);
    uint8_t (*deviceAddress)(libusb_device *);
    int (*usbOpen)(libusb_device *, libusb_device_handle **);
    void (*usbClose)(libusb_device_handle *);
    int (*stringAscii)(libusb_device_handle *, uint8_t, unsigned char *, int);
    libusb_transfer *(*allocTransfer)(int);
    void (*freeTransfer)(libusb_transfer *);
    int (*submit)(libusb_transfer *);
    int (*cancel)(libusb_transfer *);
    int (*handleEvents)(libusb_context *, timeval *, int *);
    int (*bulk)(libusb_device_handle *, unsigned char, unsigned char *, int, int *, unsigned int);
};

Api gApi{};

template <typename Fn> bool find(void *module, const char *name, Fn &out, std::string &reason)
{
    out = reinterpret_cast<Fn>(dlsym(module, name));
    if (out == nullptr)
        reason = std::string("no entry point ") + name;
    return out != nullptr;
}

constexpr uint16_t kVendor = 0x0403;

// Chip type by bcdDevice, which tells the FT2232D from the FT2232H (both
// product 0x6010), and the interfaces each has.
struct Kind {
    uint16_t release;
    uint32_t type;
    int interfaces;
    bool highSpeed;
};
constexpr Kind kKinds[] = {
    {0x0500, FT_DEVICE_2232C, 2, false}, {0x0600, FT_DEVICE_232R, 1, false}, {0x0700, FT_DEVICE_2232H, 2, true},
    {0x0800, FT_DEVICE_4232H, 4, true},  {0x0900, FT_DEVICE_232H, 1, true},
};

const Kind *kindOf(uint16_t release)
{
    for (const Kind &k : kKinds)
        if (k.release == release)
            return &k;
    return nullptr;
}

constexpr uint32_t kFlagOpen = 1, kFlagHighSpeed = 2;
constexpr int kStatusBytes = 2;          // at the start of every packet toward the host
constexpr uint32_t kDefaultInSize = 4096; // the IN transfer, as D2XX's default USB transfer size

struct Listed {
    DeviceListEntry entry{};
    uint8_t bus = 0, address = 0;
    int interfaceIndex = 0;
};

struct Channel {
    std::mutex lock;
    ftdi_context *ftdi = nullptr;
    Listed listed;
    std::deque<uint8_t> queue;
    libusb_transfer *in = nullptr;
    std::vector<uint8_t> inBuffer;
    bool inFlight = false;
    bool stopping = false; // a purge or the close: what comes back is not resubmitted
    bool failed = false; // an IN transfer failed (reported once), or none is in flight
    bool gone = false;   // the device left the bus: the channel no longer holds its place in the list
    bool vanished = false; // libusb said no device: every call but the close fails as D2XX's do
    uint32_t inSize = kDefaultInSize;
    uint32_t readTimeoutMs = 0, writeTimeoutMs = 0;
    int packet = 512;
};

std::mutex gListLock;
// Calls still running at exit keep both (exit_safe.h).
ExitSafe<std::vector<Listed>> gListed; // the last FT_CreateDeviceInfoList
ExitSafe<std::set<Channel *>> gOpened; // under gListLock

Channel *channelOf(FT_HANDLE h)
{
    const std::lock_guard list(gListLock);
    auto *ch = static_cast<Channel *>(h);
    return gOpened->count(ch) ? ch : nullptr;
}

bool submitIn(Channel &ch);

// A failed IN transfer is reported once; with none in flight every call says so.
bool takeFailure(Channel &ch) { return std::exchange(ch.failed, !ch.inFlight); }

void LIBUSB_CALL onInDone(libusb_transfer *t)
{
    auto *ch = static_cast<Channel *>(t->user_data);
    ch->inFlight = false;
    if (t->status == LIBUSB_TRANSFER_CANCELLED)
        return; // a purge or the close wants it stopped
    // The packets before a failed one are whole: they are queued too.
    for (int at = 0; at < t->actual_length; at += ch->packet) {
        const int end = std::min(t->actual_length, at + ch->packet);
        ch->queue.insert(ch->queue.end(), t->buffer + std::min(end, at + kStatusBytes), t->buffer + end);
    }
    if (t->status != LIBUSB_TRANSFER_COMPLETED) {
        // A link error is the next read's FT_IO_ERROR; the chip kept what it
        // had not sent, so reading goes on (a purge may drop it).
        ch->failed = true;
        ch->vanished |= t->status == LIBUSB_TRANSFER_NO_DEVICE;
        if (!ch->vanished && !ch->stopping)
            ch->inFlight = submitIn(*ch);
        return;
    }
    if (ch->stopping)
        return;
    ch->inFlight = submitIn(*ch);
    ch->failed = ch->failed || !ch->inFlight; // a failure not yet reported stays
}

// The channel's bulk endpoints, told apart by their direction bit.
uint8_t endpointToHost(const ftdi_context &f) { return uint8_t((f.in_ep & 0x80) ? f.in_ep : f.out_ep); }
uint8_t endpointToChip(const ftdi_context &f) { return uint8_t((f.in_ep & 0x80) ? f.out_ep : f.in_ep); }

// The IN transfer, of the USB transfer size the caller set (whole packets).
// One still in flight (its device gone before a cancel could reach it) is
// never filled or submitted again: libusb still owns it.
bool submitIn(Channel &ch)
{
    if (ch.inFlight)
        return false;
    const size_t size = std::max<size_t>(size_t(ch.packet), ch.inSize / size_t(ch.packet) * size_t(ch.packet));
    ch.inBuffer.resize(size);
    libusb_fill_bulk_transfer(ch.in, ch.ftdi->usb_dev, endpointToHost(*ch.ftdi), ch.inBuffer.data(), int(size),
                              onInDone, &ch, 0);
    const int r = gApi.submit(ch.in);
    ch.inFlight = r == 0;
    ch.vanished |= r == LIBUSB_ERROR_NO_DEVICE;
    return ch.inFlight;
}

// Handles the channel's events for at most `ms` (0: what is ready now).
void pump(Channel &ch, long ms)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    gApi.handleEvents(ch.ftdi->usb_ctx, &tv, nullptr);
}

// Stops the IN transfer and waits until it is back. What it carried is
// dropped: its callers purge the queue or close the channel.
void stopIn(Channel &ch)
{
    if (!ch.inFlight)
        return;
    ch.stopping = true;
    // It may have completed already: then it comes back as it is. With its
    // device gone it comes back only if the kernel said so (a pulled device's
    // node fails every request but the reaps), so it is not waited for.
    if (gApi.cancel(ch.in) == LIBUSB_ERROR_NO_DEVICE)
        ch.vanished = true;
    for (int i = 0; i < 1000 && ch.inFlight && !ch.vanished; ++i)
        pump(ch, 10);
    ch.stopping = false;
}

// The libftdi context and its device, of a channel whose chip went away or
// on its close; the handle stays the caller's until FT_Close.
void release(Channel &ch)
{
    if (!ch.ftdi)
        return;
    stopIn(ch);
    // libusb_close drops a transfer of a vanished device from its in-flight
    // list (it can never complete), so it is freed after the close; one that
    // a live device did not give back in time stays allocated.
    gApi.close(ch.ftdi);
    if (!ch.inFlight || ch.vanished)
        gApi.freeTransfer(ch.in);
    gApi.ftdiFree(ch.ftdi);
    ch.ftdi = nullptr;
}

// The open channels whose chip is no longer on the bus let their device
// go, so that the list shows the place free (a chip plugged in again is a
// new device, with a new address). A channel busy in another thread is
// evidently still there.
void noticeUnplugged(const std::vector<Listed> &present)
{
    const std::lock_guard list(gListLock);
    for (Channel *ch : *gOpened) {
        std::unique_lock lock(ch->lock, std::try_to_lock);
        if (!lock || !ch->ftdi)
            continue;
        ch->gone = std::none_of(present.begin(), present.end(), [ch](const Listed &l) {
            return l.bus == ch->listed.bus && l.address == ch->listed.address;
        });
        if (ch->gone)
            release(*ch);
    }
}

// The open channel at that place in the list, if any.
Channel *holderOf(const Listed &l)
{
    for (Channel *ch : *gOpened)
        if (!ch->gone && ch->listed.entry.locationId == l.entry.locationId)
            return ch;
    return nullptr;
}

FT_STATUS statusOf(int libftdiResult) { return libftdiResult < 0 ? FT_IO_ERROR : FT_OK; }

// Enumerates the chips: every interface is an entry, as in D2XX's list.
std::vector<Listed> enumerate()
{
    std::vector<Listed> found;
    libusb_context *usb = nullptr;
    if (gApi.usbInit(&usb) != 0)
        return found;
    libusb_device **devices = nullptr;
    const ssize_t n = gApi.deviceList(usb, &devices);
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (gApi.deviceDescriptor(devices[i], &d) != 0 || d.idVendor != kVendor)
            continue;
        const Kind *kind = kindOf(d.bcdDevice);
        if (!kind)
            continue;
        char serial[16] = {}, product[64] = {};
        libusb_device_handle *h = nullptr;
        if (gApi.usbOpen(devices[i], &h) == 0) {
            if (d.iSerialNumber)
                gApi.stringAscii(h, d.iSerialNumber, reinterpret_cast<unsigned char *>(serial), sizeof serial - 1);
            if (d.iProduct)
                gApi.stringAscii(h, d.iProduct, reinterpret_cast<unsigned char *>(product), sizeof product - 3);
            gApi.usbClose(h);
        }
        for (int iface = 0; iface < kind->interfaces; ++iface) {
            Listed l;
            l.bus = gApi.busNumber(devices[i]);
            l.address = gApi.deviceAddress(devices[i]);
            l.interfaceIndex = iface;
            DeviceListEntry &e = l.entry;
            e.flags = kind->highSpeed ? kFlagHighSpeed : 0;
            e.type = kind->type;
            e.id = uint32_t(d.idVendor) << 16 | d.idProduct;
            e.locationId = (uint32_t(l.bus) << 8 | l.address) << 4 | uint32_t(iface + 1);
            // D2XX names the interfaces of a multi-interface chip with a letter:
            // "FT123456A", "Dual RS232-HS A".
            std::snprintf(e.serialNumber, sizeof e.serialNumber, "%s%s", serial,
                          kind->interfaces > 1 ? std::string(1, char('A' + iface)).c_str() : "");
            std::snprintf(e.description, sizeof e.description, "%s%s", product,
                          kind->interfaces > 1 ? (std::string(" ") + char('A' + iface)).c_str() : "");
            found.push_back(l);
        }
    }
    if (n >= 0)
        gApi.freeDeviceList(devices, 1);
    gApi.usbExit(usb);
    // In the order the chips sit on the bus, not libusb's: a position stays
    // the same channel from one list to the next.
    std::sort(found.begin(), found.end(), [](const Listed &a, const Listed &b) {
        return std::tie(a.bus, a.address, a.interfaceIndex) < std::tie(b.bus, b.address, b.interfaceIndex);
    });
    return found;
}

FT_STATUS D2XX_CALL adapterLibraryVersion(uint32_t *version)
{
    if (!version)
        return FT_INVALID_PARAMETER;
    const ftdi_version_info v = gApi.version();
    *version = uint32_t(v.major) << 16 | uint32_t(v.minor) << 8 | uint32_t(v.micro);
    return FT_OK;
}

FT_STATUS D2XX_CALL adapterCreateList(uint32_t *count)
{
    if (!count)
        return FT_INVALID_PARAMETER;
    std::vector<Listed> found = enumerate();
    noticeUnplugged(found);
    const std::lock_guard list(gListLock);
    *gListed = std::move(found);
    *count = uint32_t(gListed->size());
    return FT_OK;
}

FT_STATUS D2XX_CALL adapterGetList(DeviceListEntry *out, uint32_t *count)
{
    if (!out || !count)
        return FT_INVALID_PARAMETER;
    const std::lock_guard list(gListLock);
    for (size_t i = 0; i < gListed->size(); ++i) {
        out[i] = (*gListed)[i].entry;
        out[i].handle = holderOf((*gListed)[i]);
        if (out[i].handle)
            out[i].flags |= kFlagOpen;
    }
    *count = uint32_t(gListed->size());
    return FT_OK;
}

FT_STATUS D2XX_CALL adapterClose(FT_HANDLE h);

FT_STATUS D2XX_CALL adapterOpen(int position, FT_HANDLE *handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    auto ch = std::make_unique<Channel>();
    {
        const std::lock_guard list(gListLock);
        if (position < 0 || size_t(position) >= gListed->size())
            return FT_DEVICE_NOT_FOUND;
        ch->listed = (*gListed)[size_t(position)];
        if (holderOf(ch->listed))
            return FT_DEVICE_NOT_OPENED;
    }
    ch->ftdi = gApi.ftdiNew();
    if (!ch->ftdi)
        return FT_INSUFFICIENT_RESOURCES;
    // The device as this context's own libusb enumeration sees it.
    libusb_device **devices = nullptr;
    libusb_device *device = nullptr;
    const ssize_t n = gApi.deviceList(ch->ftdi->usb_ctx, &devices);
    for (ssize_t i = 0; i < n && !device; ++i)
        if (gApi.busNumber(devices[i]) == ch->listed.bus && gApi.deviceAddress(devices[i]) == ch->listed.address)
            device = devices[i];
    const bool opened = device && gApi.setInterface(ch->ftdi, ftdi_interface(INTERFACE_A + ch->listed.interfaceIndex)) == 0 &&
                        gApi.openDev(ch->ftdi, device) == 0;
    if (n >= 0)
        gApi.freeDeviceList(devices, 1);
    if (!opened) {
        gApi.ftdiFree(ch->ftdi);
        return FT_DEVICE_NOT_OPENED;
    }
    ch->packet = int(ch->ftdi->max_packet_size ? ch->ftdi->max_packet_size : 64);
    ch->in = gApi.allocTransfer(0);
    if (!ch->in || !submitIn(*ch)) {
        if (ch->in)
            gApi.freeTransfer(ch->in);
        gApi.close(ch->ftdi);
        gApi.ftdiFree(ch->ftdi);
        return FT_IO_ERROR;
    }
    const std::lock_guard list(gListLock);
    gOpened->insert(ch.get());
    *handle = ch.release();
    return FT_OK;
}

FT_STATUS D2XX_CALL adapterClose(FT_HANDLE h)
{
    Channel *ch = channelOf(h);
    if (!ch)
        return FT_INVALID_HANDLE;
    {
        const std::lock_guard list(gListLock);
        gOpened->erase(ch);
    }
    {
        const std::lock_guard lock(ch->lock);
        release(*ch);
    }
    delete ch;
    return FT_OK;
}

// Both the chip's buffer toward the host and the queue here; what the IN
// transfer in flight carried is dropped with them.
FT_STATUS purgeToHost(Channel &ch)
{
    stopIn(ch);
    const int r = gApi.tciflush(ch.ftdi);
    ch.queue.clear();
    if (!submitIn(ch))
        return FT_IO_ERROR;
    return statusOf(r);
}

template <typename Body> FT_STATUS onChannel(FT_HANDLE h, Body body)
{
    Channel *ch = channelOf(h);
    if (!ch)
        return FT_INVALID_HANDLE;
    const std::lock_guard lock(ch->lock);
    if (!ch->ftdi || ch->vanished)
        return FT_DEVICE_NOT_FOUND; // the chip was unplugged
    const FT_STATUS s = body(*ch);
    return ch->vanished ? FT_STATUS(FT_DEVICE_NOT_FOUND) : s;
}

// The chip's reset request, which empties both its buffers; the queue here
// and what the IN transfer in flight carried go with them.
FT_STATUS D2XX_CALL adapterReset(FT_HANDLE h)
{
    return onChannel(h, [](Channel &ch) -> FT_STATUS {
        stopIn(ch);
        const int r = gApi.reset(ch.ftdi);
        ch.queue.clear();
        return submitIn(ch) ? statusOf(r) : FT_STATUS(FT_IO_ERROR);
    });
}

FT_STATUS D2XX_CALL adapterPurge(FT_HANDLE h, uint32_t mask)
{
    return onChannel(h, [mask](Channel &ch) -> FT_STATUS {
        if (mask & ~(FT_PURGE_RX | FT_PURGE_TX))
            return FT_INVALID_PARAMETER;
        FT_STATUS s = FT_OK;
        if (mask & FT_PURGE_RX)
            s = purgeToHost(ch);
        if (s == FT_OK && (mask & FT_PURGE_TX))
            s = statusOf(gApi.tcoflush(ch.ftdi));
        return s;
    });
}

// The IN transfer's size; the next transfer takes it. Writes go in one
// transfer whatever their size.
FT_STATUS D2XX_CALL adapterUsbParameters(FT_HANDLE h, uint32_t inSize, uint32_t)
{
    return onChannel(h, [inSize](Channel &ch) -> FT_STATUS {
        if (inSize < 64 || inSize > 65536 || inSize % 64)
            return FT_INVALID_PARAMETER;
        ch.inSize = inSize;
        return FT_OK;
    });
}

FT_STATUS D2XX_CALL adapterChars(FT_HANDLE h, uint8_t eventChar, uint8_t eventEnable, uint8_t errorChar,
                                 uint8_t errorEnable)
{
    return onChannel(h, [&](Channel &ch) -> FT_STATUS {
        const int a = gApi.setEventChar(ch.ftdi, eventChar, eventEnable);
        return statusOf(a < 0 ? a : gApi.setErrorChar(ch.ftdi, errorChar, errorEnable));
    });
}

FT_STATUS D2XX_CALL adapterTimeouts(FT_HANDLE h, uint32_t readMs, uint32_t writeMs)
{
    return onChannel(h, [&](Channel &ch) -> FT_STATUS {
        ch.readTimeoutMs = readMs;
        ch.writeTimeoutMs = writeMs;
        return FT_OK;
    });
}

FT_STATUS D2XX_CALL adapterLatency(FT_HANDLE h, uint8_t ms)
{
    return onChannel(h, [ms](Channel &ch) -> FT_STATUS {
        if (ms == 0)
            return FT_INVALID_PARAMETER; // the timer runs 1 to 255 ms
        return statusOf(gApi.setLatency(ch.ftdi, ms));
    });
}

FT_STATUS D2XX_CALL adapterBitMode(FT_HANDLE h, uint8_t mask, uint8_t mode)
{
    return onChannel(h, [&](Channel &ch) -> FT_STATUS {
        return gApi.setBitmode(ch.ftdi, mask, mode) < 0 ? FT_INVALID_PARAMETER : FT_OK;
    });
}

FT_STATUS D2XX_CALL adapterQueueStatus(FT_HANDLE h, uint32_t *waiting)
{
    if (!waiting)
        return FT_INVALID_PARAMETER;
    return onChannel(h, [waiting](Channel &ch) -> FT_STATUS {
        pump(ch, 0);
        *waiting = uint32_t(ch.queue.size());
        return takeFailure(ch) ? FT_IO_ERROR : FT_OK;
    });
}

// Waits until `count` bytes have arrived or the read time-out has passed
// (0: forever), then gives what arrived; the rest stays queued.
FT_STATUS D2XX_CALL adapterRead(FT_HANDLE h, void *buffer, uint32_t count, uint32_t *delivered)
{
    if (!buffer || !delivered)
        return FT_INVALID_PARAMETER;
    *delivered = 0;
    return onChannel(h, [&](Channel &ch) -> FT_STATUS {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ch.readTimeoutMs);
        while (ch.queue.size() < count && !ch.failed) {
            long ms = 100;
            if (ch.readTimeoutMs != 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    break;
                ms = std::min<long>(ms, long(left.count()));
            }
            pump(ch, ms);
        }
        const size_t n = std::min<size_t>(count, ch.queue.size());
        std::copy_n(ch.queue.begin(), n, static_cast<uint8_t *>(buffer));
        ch.queue.erase(ch.queue.begin(), ch.queue.begin() + long(n));
        *delivered = uint32_t(n);
        return n < count && takeFailure(ch) ? FT_IO_ERROR : FT_OK;
    });
}

// The exact count moved; a write that times out says how much went, with FT_OK.
FT_STATUS D2XX_CALL adapterWrite(FT_HANDLE h, const void *buffer, uint32_t count, uint32_t *written)
{
    if (!buffer || !written)
        return FT_INVALID_PARAMETER;
    *written = 0;
    return onChannel(h, [&](Channel &ch) -> FT_STATUS {
        int moved = 0;
        const int r = gApi.bulk(ch.ftdi->usb_dev, endpointToChip(*ch.ftdi),
                                static_cast<unsigned char *>(const_cast<void *>(buffer)), int(count), &moved,
                                ch.writeTimeoutMs);
        *written = uint32_t(std::max(moved, 0));
        ch.vanished |= r == LIBUSB_ERROR_NO_DEVICE;
        return r == 0 || r == LIBUSB_ERROR_TIMEOUT ? FT_OK : FT_IO_ERROR;
    });
}

FT_STATUS D2XX_CALL adapterDeviceInfo(FT_HANDLE h, uint32_t *type, uint32_t *id, char *serial, char *description,
                                      void *)
{
    return onChannel(h, [&](Channel &ch) -> FT_STATUS {
        const DeviceListEntry &e = ch.listed.entry;
        if (type)
            *type = e.type;
        if (id)
            *id = e.id;
        if (serial)
            std::memcpy(serial, e.serialNumber, sizeof e.serialNumber);
        if (description)
            std::memcpy(description, e.description, sizeof e.description);
        return FT_OK;
    });
}

} // namespace

bool LibFtdi1_Bind(DriverTable &table, std::string &reason) noexcept
{
    void *ftdi = dlopen(kLibFtdi1Module, RTLD_NOW | RTLD_LOCAL);
    if (!ftdi) {
        reason = dlerror();
        return false;
    }
    void *usb = dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!usb) {
        reason = dlerror();
        return false;
    }
    Api &a = gApi;
    const bool found =
        find(ftdi, "ftdi_new", a.ftdiNew, reason) && find(ftdi, "ftdi_free", a.ftdiFree, reason) &&
        find(ftdi, "ftdi_set_interface", a.setInterface, reason) &&
        find(ftdi, "ftdi_usb_open_dev", a.openDev, reason) && find(ftdi, "ftdi_usb_close", a.close, reason) &&
        find(ftdi, "ftdi_usb_reset", a.reset, reason) && find(ftdi, "ftdi_tciflush", a.tciflush, reason) &&
        find(ftdi, "ftdi_tcoflush", a.tcoflush, reason) &&
        find(ftdi, "ftdi_set_latency_timer", a.setLatency, reason) &&
        find(ftdi, "ftdi_set_bitmode", a.setBitmode, reason) &&
        find(ftdi, "ftdi_set_event_char", a.setEventChar, reason) &&
        find(ftdi, "ftdi_set_error_char", a.setErrorChar, reason) &&
        find(ftdi, "ftdi_get_library_version", a.version, reason) && find(usb, "libusb_init", a.usbInit, reason) &&
        find(usb, "libusb_exit", a.usbExit, reason) && find(usb, "libusb_get_device_list", a.deviceList, reason) &&
        find(usb, "libusb_free_device_list", a.freeDeviceList, reason) &&
        find(usb, "libusb_get_device_descriptor", a.deviceDescriptor, reason) &&
        find(usb, "libusb_get_bus_number", a.busNumber, reason) &&
        find(usb, "libusb_get_device_address", a.deviceAddress, reason) &&
        find(usb, "libusb_open", a.usbOpen, reason) && find(usb, "libusb_close", a.usbClose, reason) &&
        find(usb, "libusb_get_string_descriptor_ascii", a.stringAscii, reason) &&
        find(usb, "libusb_alloc_transfer", a.allocTransfer, reason) &&
        find(usb, "libusb_free_transfer", a.freeTransfer, reason) &&
        find(usb, "libusb_submit_transfer", a.submit, reason) &&
        find(usb, "libusb_cancel_transfer", a.cancel, reason) &&
        find(usb, "libusb_handle_events_timeout_completed", a.handleEvents, reason) &&
        find(usb, "libusb_bulk_transfer", a.bulk, reason);
    if (!found)
        return false;
    table = {adapterLibraryVersion, adapterCreateList, adapterGetList, adapterOpen, adapterClose, adapterReset,
             adapterPurge, adapterUsbParameters, adapterChars, adapterTimeouts, adapterLatency, adapterBitMode,
             adapterQueueStatus, adapterRead, adapterWrite, adapterDeviceInfo};
    return true;
}

#endif
