// SPDX-License-Identifier: MIT
// A libusb client of one simulated chip, for the USB tests: it opens the
// chip by its identity, claims interface 0, and moves requests and bulk
// transfers on it.
#ifndef TARNWICK_TEST_USB_CLIENT_H
#define TARNWICK_TEST_USB_CLIENT_H

#include <libusb-1.0/libusb.h>

#include <gtest/gtest.h>

#include "mpsse_bytes.h"

constexpr uint16_t kVendor = 0x0403;
constexpr unsigned kTimeout = 1000;
constexpr uint8_t kOut = 0x40; // vendor request to the device, host to device
constexpr uint8_t kIn = 0xC0;  // vendor request to the device, device to host

class UsbClient : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(libusb_init(&ctx_), 0); }
    void TearDown() override
    {
        if (dev_) {
            libusb_release_interface(dev_, 0);
            libusb_close(dev_);
        }
        libusb_exit(ctx_);
    }

    libusb_device_handle *open(uint16_t product, uint16_t release)
    {
        libusb_device **list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        for (ssize_t i = 0; i < n && !dev_; ++i) {
            libusb_device_descriptor d{};
            libusb_get_device_descriptor(list[i], &d);
            if (d.idVendor == kVendor && d.idProduct == product && d.bcdDevice == release) {
                EXPECT_EQ(libusb_open(list[i], &dev_), 0);
            }
        }
        libusb_free_device_list(list, 1);
        if (dev_) {
            EXPECT_EQ(libusb_claim_interface(dev_, 0), 0);
        }
        return dev_;
    }

    // The FT232H in MPSSE mode, its buffers purged, with the internal loopback on.
    void openMpsse(uint8_t latencyMs)
    {
        ASSERT_NE(open(0x6014, 0x0900), nullptr);
        ASSERT_EQ(vendor(0x0B, 0x0000), 0); // bit mode reset, then the MPSSE: its clock divisor restarts
        ASSERT_EQ(vendor(0x0B, 0x0200), 0);
        ASSERT_EQ(vendor(0x00, 0), 0);      // reset: both buffers purged
        ASSERT_EQ(vendor(0x09, latencyMs), 0);
        write({0x84}); // loopback: TDO reads TDI
    }

    int vendor(uint8_t request, uint16_t value, uint16_t index = 1)
    {
        return libusb_control_transfer(dev_, kOut, request, value, index, nullptr, 0, kTimeout);
    }
    Bytes vendorIn(uint8_t request, uint16_t index, uint16_t length)
    {
        Bytes b(length);
        const int n = libusb_control_transfer(dev_, kIn, request, 0, index, b.data(), length, kTimeout);
        b.resize(n < 0 ? 0 : size_t(n));
        return b;
    }
    int write(const Bytes &b, int *moved = nullptr, unsigned timeout = kTimeout)
    {
        int n = 0;
        const int r = libusb_bulk_transfer(dev_, 0x02, const_cast<uint8_t *>(b.data()), int(b.size()), &n, timeout);
        if (moved)
            *moved = n;
        return r;
    }
    // One IN transfer of `length` bytes: what came, status bytes included.
    Bytes readTransfer(int length)
    {
        Bytes b(static_cast<size_t>(length));
        int n = 0;
        EXPECT_EQ(libusb_bulk_transfer(dev_, 0x81, b.data(), length, &n, kTimeout), 0);
        b.resize(size_t(n));
        return b;
    }

    libusb_context *ctx_ = nullptr;
    libusb_device_handle *dev_ = nullptr;
};

#endif
