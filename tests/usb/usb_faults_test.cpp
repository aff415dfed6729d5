// SPDX-License-Identifier: MIT
// Fault rules on the USB front end's transfers and the open flag, as a
// libusb program sees them. The rules act in the process that holds the
// chips, so this program holds them itself: the ftsim package on USB
// (FTSIMUSB_LIBRARY) in an interpreter of its own, under umockdev's
// preload, with the topology "FT232H 3=flash".
#include <algorithm>
#include <cerrno>
#include <string>

#include "hosted_chips.h"
#include "usb_client.h"

namespace {

class UsbFaults : public UsbClient {
  protected:
    static void SetUpTestSuite()
    {
        interp_ = hostChips();
        if (interp_)
            ftsim("set_topology {FT232H 3=flash}");
    }
    static void TearDownTestSuite()
    {
        if (interp_)
            Tcl_DeleteInterp(interp_);
    }
    void SetUp() override
    {
        ASSERT_NE(interp_, nullptr);
        UsbClient::SetUp();
        ftsim("clear_faults");
        openMpsse(1);
    }
    void TearDown() override
    {
        ftsim("clear_faults");
        UsbClient::TearDown();
    }
    // A script's result, or "error: " and the message.
    static std::string tcl(const std::string &script)
    {
        const int code = Tcl_Eval(interp_, script.c_str());
        return (code == TCL_OK ? "" : "error: ") + std::string(Tcl_GetStringResult(interp_));
    }
    static std::string ftsim(const std::string &command) { return tcl("ftsim::" + command); }
    static int number(const std::string &command) { return std::stoi(ftsim(command)); }
    static uint64_t outBytes() { return std::stoull(tcl("dict get [ftsim::port_stats_get 0] outBytes")); }
    static inline Tcl_Interp *interp_ = nullptr;
    // One IN transfer: its libusb result, and the data after each packet's status bytes.
    int readData(Bytes &data, int length = 4096)
    {
        Bytes b(size_t(length), 0);
        int n = 0;
        const int r = libusb_bulk_transfer(dev_, 0x81, b.data(), length, &n, kTimeout);
        data.clear();
        for (int at = 0; at < n; at += 512)
            for (int i = at + 2; i < std::min(n, at + 512); ++i)
                data.push_back(b[size_t(i)]);
        return r;
    }
    // Reads until `count` data bytes came or ten transfers passed.
    Bytes drain(size_t count)
    {
        Bytes all, part;
        for (int i = 0; i < 10 && all.size() < count; ++i) {
            EXPECT_EQ(readData(part), 0);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
};

// A failed OUT transfer: the packets before the failing one reached the
// chip (the loopback shifts them back), none after it; libusb reports the
// transaction error as LIBUSB_ERROR_IO with what moved.
TEST_F(UsbFaults, FailedOutMovesOnlyThePacketsBeforeIt)
{
    struct Case {
        const char *rule;
        int result, moved;
    };
    // 1200 bytes: shift(1197) is its 3-byte header and the data, 512-byte packets.
    const Case cases[] = {
        {"fault USB_BulkOut 1 71 0", LIBUSB_ERROR_IO, 0}, // EPROTO
        {"fault USB_BulkOut 1 63 0", LIBUSB_ERROR_IO, 0}, // ENOSR: host memory too slow
        {"short USB_BulkOut 1 1000", LIBUSB_ERROR_IO, 512},
        {"short USB_BulkOut 1 1024", LIBUSB_ERROR_IO, 1024},
        {"short USB_BulkOut 1 1200", 0, 1200},
    };
    const Bytes data = pattern(1197);
    const Bytes stream = join({shift(data), {0x87}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_EQ(vendor(0x0B, 0x0000), 0); // a fresh MPSSE: the last case may have left a shift unfinished
        ASSERT_EQ(vendor(0x0B, 0x0200), 0);
        ASSERT_EQ(vendor(0x00, 0), 0);
        ASSERT_EQ(write({0x84}), 0);
        ASSERT_EQ(ftsim(c.rule), "");
        const uint64_t before = outBytes();
        int moved = -1;
        EXPECT_EQ(write(Bytes(stream.begin(), stream.begin() + 1200), &moved), c.result);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(outBytes() - before, uint64_t(c.moved));
        EXPECT_EQ(number("faults_pending"), 0);
        if (c.moved > 0) {
            // What reached the chip ran: the shift's first moved - 3 bytes come
            // back (the latency timer sends them).
            EXPECT_EQ(drain(size_t(c.moved - 3)), Bytes(data.begin(), data.begin() + (c.moved - 3)));
        } else {
            Bytes none;
            EXPECT_EQ(readData(none), 0);
            EXPECT_TRUE(none.empty());
        }
        ftsim("clear_faults");
    }
}

// A failed IN packet is not acknowledged: the chip still holds its bytes,
// and the next IN transfer gets them, in order.
TEST_F(UsbFaults, FailedInKeepsTheBytesForTheNextTransfer)
{
    for (const int error : {EILSEQ, EOVERFLOW}) {
        SCOPED_TRACE(error);
        const Bytes data = pattern(700);
        ASSERT_EQ(write(join({shift(data), {0x87}})), 0);
        ASSERT_EQ(ftsim("fault USB_BulkIn 1 " + std::to_string(error) + " 0"), "");
        Bytes got;
        EXPECT_EQ(readData(got), error == EOVERFLOW ? LIBUSB_ERROR_OVERFLOW : LIBUSB_ERROR_IO);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(drain(data.size()), data);
    }
}

// Counting, sticky rules and "*": the nth transfer from the rule on fails,
// with sticky every one after it too, until the rules are cleared; a
// failed request on endpoint 0 never reached the chip.
TEST_F(UsbFaults, CountingStickyAndAnyTransfer)
{
    ASSERT_EQ(ftsim("fault USB_BulkOut 2 63 1"), ""); // ENOSR
    EXPECT_EQ(write({0x87}), 0);
    EXPECT_EQ(write({0x87}), LIBUSB_ERROR_IO);
    EXPECT_EQ(write({0x87}), LIBUSB_ERROR_IO);
    ftsim("clear_faults");
    EXPECT_EQ(write({0x87}), 0);

    ASSERT_EQ(ftsim("fault * 1 71 0"), ""); // EPROTO
    EXPECT_EQ(vendor(0x09, 77), LIBUSB_ERROR_IO); // the latency timer stays 1 ms
    EXPECT_EQ(vendorIn(0x0A, 1, 1), Bytes{1});
    ASSERT_EQ(ftsim("fault USB_Control 1 32 0"), ""); // EPIPE
    EXPECT_EQ(vendor(0x09, 77), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(vendorIn(0x0A, 1, 1), Bytes{1});
    // A rule on "*" with a status that is no link fault of the transfer
    // fails it as an unknown USB error.
    ASSERT_EQ(ftsim("fault * 1 4 0"), "");
    EXPECT_EQ(write({0x87}), LIBUSB_ERROR_IO);
}

// The port is open while a client has its interface claimed; another
// client's claim is refused, as usbdevfs refuses it, until the interface
// is released or the chip pulled.
TEST_F(UsbFaults, OpenWhileTheInterfaceIsClaimed)
{
    EXPECT_EQ(number("is_open 0"), 1);
    libusb_device_handle *other = nullptr;
    ASSERT_EQ(libusb_open(libusb_get_device(dev_), &other), 0);
    EXPECT_EQ(libusb_claim_interface(other, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_release_interface(dev_, 0), 0);
    EXPECT_EQ(number("is_open 0"), 0);
    EXPECT_EQ(libusb_claim_interface(other, 0), 0);
    EXPECT_EQ(number("is_open 0"), 1);
    EXPECT_EQ(libusb_claim_interface(dev_, 0), LIBUSB_ERROR_BUSY);
    EXPECT_EQ(libusb_release_interface(other, 0), 0);
    EXPECT_EQ(number("is_open 0"), 0);
    libusb_close(other);
    EXPECT_EQ(libusb_claim_interface(dev_, 0), 0);
    // A pulled chip's interface is no client's, before any call of the
    // client's has met the pull too; the replug brings a fresh chip.
    ASSERT_EQ(ftsim("unplug 0"), "");
    EXPECT_EQ(number("is_open 0"), 0);
    ASSERT_EQ(ftsim("set_topology {FT232H 3=flash}"), "");
}

} // namespace
