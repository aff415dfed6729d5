// SPDX-License-Identifier: MIT
// What one usbdevfs request costs in wall time on the simulator's USB front
// end, seen from the program: the round trip of each request, from the
// ioctl to its return, with nothing else done in between. It bounds the gap
// the front end sees between answering one request and the arrival of the
// next when a program spends no time of its own (the front end's catch-up
// leaves gaps up to its bound out).
//   usb_request_cost --host [N]   hosts the chips in this process (run under
//                                 LD_PRELOAD=libumockdev-preload.so.0)
//   tarnwick-sim --usb usb_request_cost [N]   the chips in the parent process
// FTSIM_DEVICES must put an FT232H first (the default topology does).
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testbed.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Kind {
    const char *name;
    std::vector<double> us;
};

// The round trip of one ioctl, recorded in `kind`.
int timed(Kind &kind, int fd, unsigned long request, void *arg)
{
    const auto start = Clock::now();
    const int r = ioctl(fd, request, arg);
    kind.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    return r;
}

void report(Kind &k)
{
    std::sort(k.us.begin(), k.us.end());
    const auto at = [&](double q) { return k.us[std::min(k.us.size() - 1, size_t(q * double(k.us.size())))]; };
    std::printf("%-28s %8zu %8.1f %8.1f %8.1f %8.1f %8.1f\n", k.name, k.us.size(), at(0.5), at(0.9), at(0.99),
                at(0.999), k.us.back());
}

bool control(int fd, uint8_t request, uint16_t value)
{
    uint8_t setup[8] = {0x40, request, uint8_t(value), uint8_t(value >> 8), 1, 0, 0, 0};
    usbdevfs_urb urb{};
    urb.type = USBDEVFS_URB_TYPE_CONTROL;
    urb.buffer = setup;
    urb.buffer_length = sizeof setup;
    if (ioctl(fd, USBDEVFS_SUBMITURB, &urb) != 0)
        return false;
    void *done = nullptr;
    while (ioctl(fd, USBDEVFS_REAPURBNDELAY, &done) != 0)
        if (errno != EAGAIN)
            return false;
    return urb.status == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool host = argc > 1 && std::strcmp(argv[1], "--host") == 0;
    const int rounds = argc > 1 + host ? std::atoi(argv[1 + host]) : 2000;
    std::unique_ptr<ftsim::usb::Testbed> bed;
    if (host) {
        prctl(PR_SET_TIMERSLACK, 1UL); // as the ftsim package on USB sets it
        bed = std::make_unique<ftsim::usb::Testbed>();
        std::string error;
        if (!bed->addSimulatorChips(error)) {
            std::fprintf(stderr, "usb_request_cost: %s\n", error.c_str());
            return 1;
        }
    }
    const int fd = open("/dev/bus/usb/001/001", O_RDWR);
    unsigned iface = 0;
    if (fd < 0 || ioctl(fd, USBDEVFS_CLAIMINTERFACE, &iface) != 0 || !control(fd, 0x0B, 0x0000) ||
        !control(fd, 0x0B, 0x0200) || !control(fd, 0x09, 1)) {
        std::fprintf(stderr, "usb_request_cost: the FT232H at /dev/bus/usb/001/001 in MPSSE mode: %s\n",
                     std::strerror(errno));
        return 1;
    }
    Kind caps{"GET_CAPABILITIES", {}}, out{"SUBMITURB bulk OUT 9 bytes", {}}, in{"SUBMITURB bulk IN 512", {}},
        reap{"REAPURBNDELAY", {}};
    // Four bytes shifted in loopback and sent back at once: a round trip
    // with the replies in one short packet.
    uint8_t command[] = {0x84, 0x31, 0x03, 0x00, 1, 2, 3, 4, 0x87};
    uint8_t reply[512];
    for (int i = 0; i < rounds; ++i) {
        uint32_t c = 0;
        timed(caps, fd, USBDEVFS_GET_CAPABILITIES, &c);
        usbdevfs_urb w{}, r{};
        w.type = r.type = USBDEVFS_URB_TYPE_BULK;
        w.endpoint = 0x02;
        w.buffer = command;
        w.buffer_length = sizeof command;
        r.endpoint = 0x81;
        r.buffer = reply;
        r.buffer_length = sizeof reply;
        if (timed(out, fd, USBDEVFS_SUBMITURB, &w) != 0 || timed(in, fd, USBDEVFS_SUBMITURB, &r) != 0) {
            std::fprintf(stderr, "usb_request_cost: submit refused: %s\n", std::strerror(errno));
            return 1;
        }
        for (int done = 0; done < 2;) {
            void *urb = nullptr;
            if (timed(reap, fd, USBDEVFS_REAPURBNDELAY, &urb) == 0)
                ++done;
            else if (errno != EAGAIN) {
                std::fprintf(stderr, "usb_request_cost: reap failed: %s\n", std::strerror(errno));
                return 1;
            }
        }
    }
    close(fd);
    std::printf("%s, round trip of a request (us)\n", host ? "in the process" : "across processes");
    std::printf("%-28s %8s %8s %8s %8s %8s %8s\n", "request", "count", "median", "90%", "99%", "99.9%", "max");
    for (Kind *k : {&caps, &out, &in, &reap})
        report(*k);
    return 0;
}
