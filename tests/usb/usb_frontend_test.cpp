// SPDX-License-Identifier: MIT
// The simulator's USB front end as a libusb program sees it: run under
// `ftsim-usb` with the topology "FT232H 3=flash; FT2232H; FT2232D". Every
// expectation is worked out by hand from the chips' documented behaviour.
#include <libusb-1.0/libusb.h>

#include <gtest/gtest.h>

#include "mpsse_bytes.h"
#include "usb_client.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

class UsbFrontEnd : public UsbClient {};

struct ChipCase {
    uint16_t product, release, packet;
    uint8_t interfaces, ep0;
};

TEST_F(UsbFrontEnd, DescriptorsAreTheChipsOwn)
{
    for (const ChipCase c : {ChipCase{0x6014, 0x0900, 512, 1, 64}, ChipCase{0x6010, 0x0700, 512, 2, 64},
                             ChipCase{0x6010, 0x0500, 64, 2, 8}}) {
        SCOPED_TRACE(c.release);
        ASSERT_NE(open(c.product, c.release), nullptr);
        uint8_t raw[18] = {};
        ASSERT_EQ(libusb_get_descriptor(dev_, LIBUSB_DT_DEVICE, 0, raw, sizeof raw), 18);
        const uint8_t expected[18] = {18, 1, 0x00, 0x02, 0, 0, 0, c.ep0, 0x03, 0x04, uint8_t(c.product),
                                      uint8_t(c.product >> 8), 0x00, uint8_t(c.release >> 8), 1, 2, 3, 1};
        EXPECT_EQ(Bytes(raw, raw + 18), Bytes(expected, expected + 18));

        libusb_config_descriptor *config = nullptr;
        ASSERT_EQ(libusb_get_active_config_descriptor(libusb_get_device(dev_), &config), 0);
        ASSERT_EQ(config->bNumInterfaces, c.interfaces);
        for (uint8_t i = 0; i < c.interfaces; ++i) {
            const libusb_interface_descriptor &alt = config->interface[i].altsetting[0];
            ASSERT_EQ(alt.bNumEndpoints, 2);
            EXPECT_EQ(alt.bInterfaceClass, 0xFF);
            EXPECT_EQ(alt.endpoint[0].bEndpointAddress, 0x81 + 2 * i);
            EXPECT_EQ(alt.endpoint[1].bEndpointAddress, 0x02 + 2 * i);
            EXPECT_EQ(alt.endpoint[0].wMaxPacketSize, c.packet);
            EXPECT_EQ(alt.endpoint[0].bmAttributes & 3, LIBUSB_TRANSFER_TYPE_BULK);
        }
        libusb_free_config_descriptor(config);

        uint8_t langs[8] = {};
        ASSERT_EQ(libusb_get_string_descriptor(dev_, 0, 0, langs, sizeof langs), 4);
        EXPECT_EQ(Bytes(langs, langs + 4), (Bytes{4, 3, 0x09, 0x04}));
        char text[64] = {};
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(libusb_get_device(dev_), &d);
        ASSERT_GT(libusb_get_string_descriptor_ascii(dev_, d.iManufacturer, reinterpret_cast<unsigned char *>(text),
                                                     sizeof text), 0);
        EXPECT_STREQ(text, "FTDI");
        libusb_release_interface(dev_, 0);
        libusb_close(dev_);
        dev_ = nullptr;
    }
}

TEST_F(UsbFrontEnd, SerialAndProductStringsAsUtf16)
{
    ASSERT_NE(open(0x6014, 0x0900), nullptr);
    uint8_t raw[64] = {};
    ASSERT_EQ(libusb_get_string_descriptor(dev_, 3, 0x0409, raw, sizeof raw), 18);
    const Bytes serial{18, 3, 'F', 0, 'T', 0, 'S', 0, 'I', 0, 'M', 0, '0', 0, '0', 0, '1', 0};
    EXPECT_EQ(Bytes(raw, raw + 18), serial);
    char text[64] = {};
    ASSERT_GT(libusb_get_string_descriptor_ascii(dev_, 2, reinterpret_cast<unsigned char *>(text), sizeof text), 0);
    EXPECT_STREQ(text, "Single RS232-HS");
}

TEST_F(UsbFrontEnd, VendorRequests)
{
    ASSERT_NE(open(0x6014, 0x0900), nullptr);
    EXPECT_EQ(vendorIn(0x0A, 1, 1), Bytes{16}); // latency timer after power-up
    EXPECT_EQ(vendor(0x09, 5), 0);
    EXPECT_EQ(vendorIn(0x0A, 1, 1), Bytes{5});
    EXPECT_EQ(vendorIn(0x05, 1, 2), (Bytes{0x31, 0x60})); // modem and line status
    EXPECT_EQ(vendor(0x03, 0x4138), 0);                  // baud rate, flow control, data: taken
    EXPECT_EQ(vendor(0x02, 0), 0);
    EXPECT_EQ(vendor(0x04, 8), 0);
    EXPECT_EQ(vendor(0x0B, 0x0200), 0); // MPSSE
    EXPECT_EQ(vendorIn(0x0C, 1, 1), Bytes{0xFF}); // every pin an input, pulled up
    // Refused with a stall: latency 0, a bit-bang mode the model lacks, an unknown request.
    EXPECT_EQ(vendor(0x09, 0), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(vendor(0x0B, 0x01FF), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(vendor(0x42, 0), LIBUSB_ERROR_PIPE);
}

TEST_F(UsbFrontEnd, EepromHoldsTheIdentityAndAValidChecksum)
{
    ASSERT_NE(open(0x6014, 0x0900), nullptr);
    std::vector<uint16_t> words;
    for (uint16_t i = 0; i < 128; ++i) {
        const Bytes w = vendorIn(0x90, i, 2);
        ASSERT_EQ(w.size(), 2u);
        words.push_back(uint16_t(w[0] | w[1] << 8));
    }
    EXPECT_EQ(words[1], 0x0403);
    EXPECT_EQ(words[2], 0x6014);
    EXPECT_EQ(words[3], 0x0900);
    uint16_t sum = 0xAAAA;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        sum ^= words[i];
        sum = uint16_t(sum << 1 | sum >> 15);
    }
    EXPECT_EQ(words.back(), sum);
    EXPECT_EQ(vendorIn(0x90, 128, 2), vendorIn(0x90, 0, 2)); // the 93C56's address wraps
}

// 1200 bytes of replies and 0x87 behind them. Nothing reads while they are
// made, so the chip keeps 1024 (its buffer) and the MPSSE waits with the
// other 176 unclocked. An IN transfer of two packets gets 2 + 510 and
// 2 + 510; the next gets the last 180 behind their status bytes, a short
// packet once 0x87 runs.
TEST_F(UsbFrontEnd, EveryPacketStartsWithTheStatusBytes)
{
    openMpsse(16);
    // Nothing to send: the IN transfer gets the status bytes alone when the
    // timer runs out, and the timer restarts with that packet.
    EXPECT_EQ(readTransfer(4096), (Bytes{0x31, 0x60}));
    const Bytes data = pattern(1200);
    ASSERT_EQ(write(join({shift(data), {0x87}})), 0);

    const Bytes first = readTransfer(1024);
    ASSERT_EQ(first.size(), 1024u);
    const Bytes second = readTransfer(4096);
    ASSERT_EQ(second.size(), 182u);
    Bytes payload;
    for (const Bytes *t : {&first, &second})
        for (size_t at = 0; at < t->size(); at += 512) {
            EXPECT_EQ((*t)[at], 0x31);
            EXPECT_EQ((*t)[at + 1], 0x60);
            for (size_t i = at + 2; i < std::min(t->size(), at + 512); ++i)
                payload.push_back((*t)[i]);
        }
    EXPECT_EQ(payload, data);
}

// SCK at 6 MHz / (1 + 1874) makes a byte every 2.5 ms; the 16 ms latency
// timer sends what is there each time it runs out: 6 or 7 bytes, each a
// short packet that ends its transfer. With nothing left, a packet holds
// the status bytes alone.
TEST_F(UsbFrontEnd, LatencyTimerSendsShortPackets)
{
    openMpsse(16);
    const Bytes data = pattern(40);
    ASSERT_EQ(write(join({{0x86, uint8_t(1874 & 0xFF), uint8_t(1874 >> 8)}, shift(data)})), 0);
    Bytes payload;
    int transfers = 0;
    while (payload.size() < data.size() && transfers < 20) {
        const Bytes t = readTransfer(4096);
        ++transfers;
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[0], 0x31);
        const size_t n = t.size() - 2;
        if (payload.empty() && n == 0)
            continue; // the timer ran out before the first byte was made
        if (payload.size() + n < data.size()) {
            EXPECT_GE(n, 6u) << "transfer " << transfers;
            EXPECT_LE(n, 7u) << "transfer " << transfers;
        }
        for (size_t i = 2; i < t.size(); ++i)
            payload.push_back(t[i]);
    }
    EXPECT_EQ(payload, data);
    EXPECT_EQ(readTransfer(4096), (Bytes{0x31, 0x60}));
}

// 3000 bytes to shift and a pin command behind them, with no IN transfer
// pending: the replies fill the chip's 1 KiB buffer toward the host after
// 1024 bytes have been clocked, and the MPSSE stops. The chip then holds
// 3 + 3 + 1024 bytes consumed plus 1024 buffered: 2054, so four 512-byte
// packets (2048) go and the fifth never fits. The write times out with
// 2048 moved; the pin command never ran (DBUS3 stays low). Reading drains
// the chip: the 2042 data bytes that did arrive come back, in order.
TEST_F(UsbFrontEnd, MpsseStallsWithNoInPending)
{
    openMpsse(16);
    const Bytes data = pattern(3000);
    int moved = 0;
    EXPECT_EQ(write(join({{0x80, 0x00, 0x0B}, shift(data), {0x80, 0x08, 0x0B}}), &moved, 300), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(moved, 2048);
    EXPECT_EQ(vendorIn(0x0C, 1, 1), Bytes{0xF4}); // DBUS0, 1, 3 low; the rest pulled up

    Bytes payload;
    for (int n = 0; n < 10 && payload.size() < 2042; ++n) {
        const Bytes t = readTransfer(4096);
        for (size_t at = 0; at < t.size(); at += 512)
            for (size_t i = at + 2; i < std::min(t.size(), at + 512); ++i)
                payload.push_back(t[i]);
    }
    EXPECT_EQ(payload, Bytes(data.begin(), data.begin() + 2042));
    EXPECT_EQ(readTransfer(4096), (Bytes{0x31, 0x60}));
    EXPECT_EQ(vendorIn(0x0C, 1, 1), Bytes{0xF4});
}

} // namespace
