// SPDX-License-Identifier: MIT
// The libftdi1 back end's D2XX semantics, through Debian's libftdi1 and
// libusb on the USB front end: run under `ftsim-usb` with TARNWICK_DRIVER=
// libftdi1 and the topology "FT232H 3=flash; FT2232H; FT4232H". The
// PulledDevice cases host the chips themselves, to pull them: they run
// under umockdev's preload alone, with FTSIMUSB_LIBRARY naming the ftsim
// package on USB (build/sim/usb/libftsimusb.so). One of them asks the
// pulled chip's device node itself, with the usbdevfs ioctls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "hosted_chips.h"
#include "mpsse_bytes.h"

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "infra_internal.h"

namespace {

class LibFtdi1Backend : public ::testing::Test {
  protected:
    const DriverTable &d = Infra_Driver();
    void TearDown() override
    {
        for (FT_HANDLE h : open_)
            EXPECT_EQ(d.close(h), FT_OK);
    }
    std::vector<DeviceListEntry> list()
    {
        uint32_t n = 0;
        EXPECT_EQ(d.createDeviceInfoList(&n), FT_OK);
        std::vector<DeviceListEntry> entries(n);
        EXPECT_EQ(d.getDeviceInfoList(entries.data(), &n), FT_OK);
        return entries;
    }
    // The FT232H (position 0) in MPSSE mode, loopback on, time-outs as given.
    FT_HANDLE openFt232h(uint32_t readMs, uint32_t writeMs)
    {
        list();
        FT_HANDLE h = nullptr;
        EXPECT_EQ(d.open(0, &h), FT_OK);
        open_.push_back(h);
        EXPECT_EQ(d.setBitMode(h, 0, 0), FT_OK);
        EXPECT_EQ(d.setBitMode(h, 0, 2), FT_OK);
        EXPECT_EQ(d.purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
        EXPECT_EQ(d.setTimeouts(h, readMs, writeMs), FT_OK);
        EXPECT_EQ(d.setLatencyTimer(h, 16), FT_OK);
        writeAll(h, {0x84});
        return h;
    }
    void writeAll(FT_HANDLE h, const Bytes &b)
    {
        uint32_t written = 0;
        EXPECT_EQ(d.write(h, b.data(), uint32_t(b.size()), &written), FT_OK);
        EXPECT_EQ(written, b.size());
    }
    std::vector<FT_HANDLE> open_;
};

TEST_F(LibFtdi1Backend, ListsEveryInterfaceAsD2xxDoes)
{
    struct Want {
        const char *serial, *description;
        uint32_t type, id, flags, interface;
    } want[] = {
        {"FTSIM001", "Single RS232-HS", FT_DEVICE_232H, 0x04036014, 2, 1},
        {"FTSIM002A", "Dual RS232-HS A", FT_DEVICE_2232H, 0x04036010, 2, 1},
        {"FTSIM002B", "Dual RS232-HS B", FT_DEVICE_2232H, 0x04036010, 2, 2},
        {"FTSIM003A", "Quad RS232-HS A", FT_DEVICE_4232H, 0x04036011, 2, 1},
        {"FTSIM003B", "Quad RS232-HS B", FT_DEVICE_4232H, 0x04036011, 2, 2},
        {"FTSIM003C", "Quad RS232-HS C", FT_DEVICE_4232H, 0x04036011, 2, 3},
        {"FTSIM003D", "Quad RS232-HS D", FT_DEVICE_4232H, 0x04036011, 2, 4},
    };
    const std::vector<DeviceListEntry> entries = list();
    ASSERT_EQ(entries.size(), std::size(want));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(entries[i].serialNumber, want[i].serial);
        EXPECT_STREQ(entries[i].description, want[i].description);
        EXPECT_EQ(entries[i].type, want[i].type);
        EXPECT_EQ(entries[i].id, want[i].id);
        EXPECT_EQ(entries[i].flags, want[i].flags);
        EXPECT_EQ(entries[i].locationId & 0xF, want[i].interface);
        EXPECT_EQ(entries[i].handle, nullptr);
    }
    FT_HANDLE h = nullptr;
    ASSERT_EQ(d.open(2, &h), FT_OK);
    open_.push_back(h);
    const std::vector<DeviceListEntry> after = list();
    EXPECT_EQ(after[2].flags, 3u); // open, high speed
    EXPECT_EQ(after[2].handle, h);
    EXPECT_EQ(after[1].flags, 2u);
    FT_HANDLE again = nullptr;
    EXPECT_EQ(d.open(2, &again), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(d.open(7, &again), FT_DEVICE_NOT_FOUND);
    char serial[16] = {}, description[64] = {};
    uint32_t type = 0, id = 0;
    EXPECT_EQ(d.getDeviceInfo(h, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_STREQ(serial, "FTSIM002B");
    EXPECT_EQ(type, uint32_t(FT_DEVICE_2232H));
}

// FT_Read waits for its count across several transfers, and at its
// time-out gives what came with FT_OK; later bytes stay queued.
TEST_F(LibFtdi1Backend, ReadsWaitUntilTheirCountOrTheirTimeOut)
{
    FT_HANDLE h = openFt232h(300, 1000);
    const Bytes data = pattern(3000); // six packets and more: several IN transfers
    writeAll(h, join({shift(data), {0x87}}));
    Bytes got(3000);
    uint32_t n = 0;
    ASSERT_EQ(d.read(h, got.data(), 3000, &n), FT_OK);
    ASSERT_EQ(n, 3000u);
    EXPECT_EQ(got, data);

    writeAll(h, join({shift(pattern(5)), {0x87}}));
    ASSERT_EQ(d.read(h, got.data(), 10, &n), FT_OK);
    EXPECT_EQ(n, 5u); // the time-out passed with five of ten
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), pattern(5));
    ASSERT_EQ(d.read(h, got.data(), 10, &n), FT_OK);
    EXPECT_EQ(n, 0u); // nothing more is coming: 0 bytes, FT_OK

    writeAll(h, join({shift(pattern(12)), {0x87}}));
    uint32_t waiting = 0;
    for (int i = 0; i < 50 && waiting < 12; ++i)
        ASSERT_EQ(d.getQueueStatus(h, &waiting), FT_OK);
    EXPECT_EQ(waiting, 12u);
    ASSERT_EQ(d.read(h, got.data(), 4, &n), FT_OK);
    ASSERT_EQ(d.getQueueStatus(h, &waiting), FT_OK);
    EXPECT_EQ(waiting, 8u);
    EXPECT_EQ(d.purge(h, FT_PURGE_RX), FT_OK);
    ASSERT_EQ(d.getQueueStatus(h, &waiting), FT_OK);
    EXPECT_EQ(waiting, 0u);
}

// 0x89 makes the MPSSE wait for GPIOL1 low, which nothing drives (its
// pull-up holds it high). The chip takes two 512-byte packets into its
// 1 KiB buffer and no more: the write times out and says exactly 1024 went.
TEST_F(LibFtdi1Backend, WritesSayExactlyWhatWent)
{
    FT_HANDLE h = openFt232h(300, 300);
    const Bytes stream = join({{0x89}, Bytes(4000, 0x80 /* then pin writes, never run */)});
    uint32_t written = 0;
    EXPECT_EQ(d.write(h, stream.data(), uint32_t(stream.size()), &written), FT_OK);
    EXPECT_EQ(written, 1024u);
}

// 64 KiB shifted and read back in one exchange on the FT232H, whose buffer
// toward the host is 1 KiB: only a read in flight all along keeps the
// MPSSE going.
TEST_F(LibFtdi1Backend, FullDuplex64KiBOnAnFt232h)
{
    FT_HANDLE h = openFt232h(5000, 5000);
    const Bytes data = pattern(65536);
    writeAll(h, join({shift(data), {0x87}}));
    Bytes got(65536);
    uint32_t n = 0;
    ASSERT_EQ(d.read(h, got.data(), 65536, &n), FT_OK);
    ASSERT_EQ(n, 65536u);
    EXPECT_EQ(got, data);
}

// The chips on USB in this process, through the ftsim package's own
// commands in an interpreter of the test's: `ftsim::unplug` pulls a chip,
// `ftsim::set_topology` unplugs them all and plugs in new ones.
class PulledDevice : public LibFtdi1Backend {
  protected:
    static void SetUpTestSuite() { interp_ = hostChips(); }
    static void TearDownTestSuite()
    {
        if (interp_)
            Tcl_DeleteInterp(interp_);
    }
    void SetUp() override
    {
        ASSERT_NE(interp_, nullptr);
        ftsim("set_topology {FT232H 3=loopback}");
    }

    static std::string ftsim(const std::string &command)
    {
        EXPECT_EQ(Tcl_Eval(interp_, ("ftsim::" + command).c_str()), TCL_OK) << Tcl_GetStringResult(interp_);
        return Tcl_GetStringResult(interp_);
    }
    static uint64_t modelledNs() { return std::stoull(ftsim("time_ns 0")); }

    // The FT232H in MPSSE mode with a shift of `replies` bytes on its way
    // back (no 0x87: they wait for the latency timer in the chip or on the wire).
    FT_HANDLE openWithRepliesDue(uint32_t replies)
    {
        FT_HANDLE h = openFt232h(kReadMs, kReadMs);
        writeAll(h, shift(pattern(replies)));
        return h;
    }
    static constexpr uint32_t kReadMs = 2000;
    static inline Tcl_Interp *interp_ = nullptr;
};

// Whatever the first call after the pull is, it and every call after it
// fail with FT_DEVICE_NOT_FOUND at once (the read well within its time-out,
// in modelled time too), and the close still gives the handle back.
TEST_F(PulledDevice, EveryCallAfterThePullFailsAtOnceAndTheCloseFrees)
{
    enum First { Read, Write, QueueStatus };
    for (const First first : {Read, Write, QueueStatus}) {
        SCOPED_TRACE(first);
        FT_HANDLE h = openWithRepliesDue(3000);
        ftsim("unplug 0");
        const uint64_t pulledAt = modelledNs();
        Bytes buffer(100);
        uint32_t n = 0;
        const auto read = [&] { return d.read(h, buffer.data(), uint32_t(buffer.size()), &n); };
        const auto write = [&] { return d.write(h, buffer.data(), 1, &n); };
        const auto queueStatus = [&] { return d.getQueueStatus(h, &n); };
        FT_STATUS s = first == Read ? read() : first == Write ? write() : queueStatus();
        EXPECT_EQ(s, FT_DEVICE_NOT_FOUND);
        uint32_t listed = 1;
        EXPECT_EQ(d.createDeviceInfoList(&listed), FT_OK);
        EXPECT_EQ(listed, 0u) << "a pulled chip is still on the bus";
        EXPECT_LT(modelledNs() - pulledAt, kReadMs * 1000000ull / 10);
        EXPECT_EQ(read(), FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(write(), FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(queueStatus(), FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(d.purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(d.close(h), FT_OK);
        open_.clear();
        EXPECT_EQ(ftsim("is_open 0"), "0");
        ftsim("set_topology {FT232H 3=loopback}");
    }
}

// A read waiting for replies that never come, in another thread, when the
// chip is pulled: it ends with FT_DEVICE_NOT_FOUND, not at its time-out.
TEST_F(PulledDevice, AReadUnderWayEndsWhenTheChipIsPulled)
{
    FT_HANDLE h = openFt232h(kReadMs, kReadMs);
    Bytes buffer(100);
    uint32_t n = 0;
    FT_STATUS s = FT_OK;
    std::thread reader([&] { s = d.read(h, buffer.data(), uint32_t(buffer.size()), &n); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the read is under way, in all likelihood
    ftsim("unplug 0");
    const uint64_t pulledAt = modelledNs();
    reader.join();
    EXPECT_EQ(s, FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(n, 0u);
    EXPECT_LT(modelledNs() - pulledAt, kReadMs * 1000000ull / 10);
}

// After a replug the chip is a new device: the old handle still fails and
// closes, and the chip opens again and moves bytes.
TEST_F(PulledDevice, TheChipOpensAgainAfterAReplug)
{
    FT_HANDLE old = openWithRepliesDue(600);
    const uint32_t oldLocation = list()[0].locationId;
    ftsim("set_topology {FT232H 3=loopback}");
    Bytes buffer(8);
    uint32_t n = 0;
    EXPECT_EQ(d.read(old, buffer.data(), uint32_t(buffer.size()), &n), FT_DEVICE_NOT_FOUND);
    const std::vector<DeviceListEntry> entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].locationId, oldLocation);
    EXPECT_EQ(entries[0].handle, nullptr);
    EXPECT_EQ(d.close(old), FT_OK);
    open_.clear();
    FT_HANDLE h = openFt232h(kReadMs, kReadMs);
    const Bytes data = pattern(600);
    writeAll(h, join({shift(data), {0x87}}));
    Bytes got(600);
    ASSERT_EQ(d.read(h, got.data(), uint32_t(got.size()), &n), FT_OK);
    EXPECT_EQ(n, 600u);
    EXPECT_EQ(got, data);
}

// The node of a pulled chip as usbdevfs has it for a disconnected device:
// a transfer that had completed is reaped with its own status, one still in
// flight with -ESHUTDOWN, each once, then ENODEV, the answer to every other
// request too. Before the pull the node offers reaps after a disconnect.
TEST_F(PulledDevice, TheNodeAnswersAsUsbdevfsForADisconnectedDevice)
{
    // The two writes end in one frame only if the host's own time between
    // them does not count.
    ftsim("catch_up 0");
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03u", list()[0].locationId >> 4 & 0xFF);
    const int fd = open(node, O_RDWR);
    ASSERT_GE(fd, 0) << node;
    uint32_t caps = 0;
    EXPECT_EQ(ioctl(fd, USBDEVFS_GET_CAPABILITIES, &caps), 0);
    EXPECT_EQ(caps, uint32_t(USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT));
    unsigned interface = 0;
    ASSERT_EQ(ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface), 0);
    // Two writes that end in the same frame, one of them reaped; a read that
    // waits for the latency timer.
    uint8_t out[2][8] = {}, in[512] = {};
    usbdevfs_urb urbs[3] = {};
    const auto submit = [fd](usbdevfs_urb &urb, uint8_t endpoint, uint8_t *buffer, int length) {
        urb.type = USBDEVFS_URB_TYPE_BULK;
        urb.endpoint = endpoint;
        urb.buffer = buffer;
        urb.buffer_length = length;
        return ioctl(fd, USBDEVFS_SUBMITURB, &urb);
    };
    ASSERT_EQ(submit(urbs[0], 0x02, out[0], 8), 0);
    ASSERT_EQ(submit(urbs[1], 0x02, out[1], 8), 0);
    ASSERT_EQ(submit(urbs[2], 0x81, in, sizeof in), 0);
    usbdevfs_urb *reaped = nullptr;
    ASSERT_EQ(ioctl(fd, USBDEVFS_REAPURBNDELAY, &reaped), 0);
    EXPECT_EQ(reaped, &urbs[0]);
    ftsim("unplug 0");
    const auto errnoOf = [fd](unsigned long request, void *arg) { return ioctl(fd, request, arg) == 0 ? 0 : errno; };
    EXPECT_EQ(errnoOf(USBDEVFS_REAPURBNDELAY, &reaped), 0);
    EXPECT_EQ(reaped, &urbs[1]);
    EXPECT_EQ(urbs[1].status, 0);
    EXPECT_EQ(urbs[1].actual_length, 8);
    EXPECT_EQ(errnoOf(USBDEVFS_REAPURBNDELAY, &reaped), 0);
    EXPECT_EQ(reaped, &urbs[2]);
    EXPECT_EQ(urbs[2].status, -ESHUTDOWN);
    EXPECT_EQ(errnoOf(USBDEVFS_REAPURBNDELAY, &reaped), ENODEV);
    EXPECT_EQ(errnoOf(USBDEVFS_REAPURB, &reaped), ENODEV);
    EXPECT_EQ(errnoOf(USBDEVFS_SUBMITURB, &urbs[0]), ENODEV);
    EXPECT_EQ(errnoOf(USBDEVFS_DISCARDURB, &urbs[2]), ENODEV);
    EXPECT_EQ(errnoOf(USBDEVFS_GET_CAPABILITIES, &caps), ENODEV);
    EXPECT_EQ(errnoOf(USBDEVFS_RELEASEINTERFACE, &interface), ENODEV);
    close(fd);
}

} // namespace
