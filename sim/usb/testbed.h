// SPDX-License-Identifier: MIT
// The simulated chips as USB devices in a umockdev testbed: sysfs and udev
// entries as libusb enumerates them, and the usbdevfs ioctls of their
// device nodes answered from the chip models.
#ifndef FTSIM_USB_TESTBED_H
#define FTSIM_USB_TESTBED_H

#include <memory>
#include <string>
#include <vector>

#include "usb_chip.h"

namespace ftsim::usb {

class Testbed {
  public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed &) = delete;
    Testbed &operator=(const Testbed &) = delete;

    // Adds one device; false with `error` set when umockdev refuses it.
    bool add(std::unique_ptr<UsbChip> chip, std::string &error);
    // Adds every chip of the simulator's topology, in the order of its ports.
    bool addSimulatorChips(std::string &error);
    // Every chip goes, as unplugged; the simulator's ports may go with them.
    void unplugAll();
    // The chips pulled out since (ftsim_unplug) leave sysfs, as the kernel
    // removes a disconnected device; their nodes stay for the clients that
    // still have them open.
    void removePulled();
    const std::vector<std::unique_ptr<UsbChip>> &chips() const { return chips_; }

    struct Node; // one device node and its handler

  private:
    size_t takeNumber();
    struct Impl;
    // The chips outlive the testbed: its handlers (on umockdev's thread) use them until it is gone.
    std::vector<std::unique_ptr<UsbChip>> chips_;
    std::unique_ptr<Impl> impl_;
};

} // namespace ftsim::usb

#endif
