// SPDX-License-Identifier: MIT
// Fault injection: failing calls, short transfers, dropped bytes, silent or
// late chips, a flooded queue, an unplugged interface and a device list that changes.
#include <cstring>
#include <string>

#include "sim_fixture.h"

namespace {

class Faults : public SimFixture {
  protected:
    // One call of each entry point on port 0, in a fixed order; returns the statuses.
    std::vector<std::pair<std::string, FT_STATUS>> session()
    {
        std::vector<std::pair<std::string, FT_STATUS>> out;
        uint32_t n = 0, q = 0;
        DeviceListEntry e[1];
        FT_HANDLE h = nullptr;
        out.emplace_back("FT_CreateDeviceInfoList", FT_CreateDeviceInfoList(&n));
        out.emplace_back("FT_GetDeviceInfoList", FT_GetDeviceInfoList(e, &n));
        out.emplace_back("FT_Open", FT_Open(0, &h));
        if (!h)
            return out;
        out.emplace_back("FT_SetBitMode", FT_SetBitMode(h, 0, 2));
        out.emplace_back("FT_SetTimeouts", FT_SetTimeouts(h, 100, 100));
        out.emplace_back("FT_Write", FT_Write(h, "\x81", 1, &n));
        out.emplace_back("FT_Write", FT_Write(h, "\x81", 1, &n));
        out.emplace_back("FT_GetQueueStatus", FT_GetQueueStatus(h, &q));
        uint8_t buf[4];
        out.emplace_back("FT_Read", FT_Read(h, buf, 1, &n));
        out.emplace_back("FT_Close", FT_Close(h));
        return out;
    }
};

} // namespace

// The nth call of the named entry point returns the status, has no effect,
// and the calls around it behave as usual.
TEST_F(Faults, NthCallReturnsTheStatusWithoutEffect)
{
    const struct {
        const char *entry;
        uint32_t nth;
        FT_STATUS status;
    } cases[] = {
        {"FT_CreateDeviceInfoList", 1, FT_IO_ERROR},
        {"FT_Open", 1, FT_DEVICE_NOT_FOUND},
        {"FT_SetBitMode", 1, FT_IO_ERROR},
        {"FT_Write", 2, FT_FAILED_TO_WRITE_DEVICE},
        {"FT_GetQueueStatus", 1, FT_OTHER_ERROR},
        {"FT_Read", 1, FT_IO_ERROR},
        {"FT_Close", 1, FT_IO_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " #" << c.nth);
        ftsim_reset();
        ASSERT_EQ(ftsim_fault(c.entry, c.nth, c.status, 0), 0);
        uint32_t seen = 0;
        for (const auto &[entry, status] : session()) {
            const bool hit = entry == c.entry && ++seen == c.nth;
            EXPECT_EQ(status, hit ? c.status : FT_STATUS(FT_OK)) << entry;
        }
        EXPECT_EQ(seen, c.nth);
        const std::string entry = c.entry;
        if (entry == "FT_Open") {
            EXPECT_EQ(ftsim_is_open(0), 0);
        }
        if (entry == "FT_Close") {
            EXPECT_EQ(ftsim_is_open(0), 1); // the failed close released nothing
        }
        if (entry == "FT_SetBitMode") {
            EXPECT_EQ(ftsim_is_mpsse(0), 0);
        }
        if (entry == "FT_Write") {
            ftsim_call w{};
            ASSERT_EQ(ftsim_trace_get(6, &w), 0);
            EXPECT_STREQ(w.entry, "FT_Write");
            EXPECT_EQ(w.status, c.status);
            EXPECT_EQ(w.writtenLength, 0u); // nothing reached the chip
        }
        ftsim_clear_faults();
    }
}

TEST_F(Faults, StickyAndWildcardRulesKeepFailing)
{
    FT_HANDLE h = openMpsse();
    ASSERT_EQ(ftsim_fault("FT_Write", 2, FT_IO_ERROR, 1), 0);
    uint32_t n = 0;
    EXPECT_EQ(FT_Write(h, "\x81", 1, &n), FT_OK);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FT_Write(h, "\x81", 1, &n), FT_IO_ERROR);
    EXPECT_EQ(settledQueue(h), 1u);
    ftsim_clear_faults();
    ASSERT_EQ(ftsim_fault("*", 1, FT_OTHER_ERROR, 0), 0);
    uint32_t q = 0;
    EXPECT_EQ(FT_GetQueueStatus(h, &q), FT_OTHER_ERROR); // any entry point takes the wildcard
    EXPECT_EQ(FT_GetQueueStatus(h, &q), FT_OK);
    EXPECT_EQ(ftsim_fault("FT_Bogus", 1, 4, 0), -1);
    EXPECT_EQ(ftsim_fault("FT_Read", 0, 4, 0), -1);
}

// A rule is pending until its call comes; a sticky one that has fired is not.
// A rule on a USB transfer takes only an errno a host controller reports
// for a link fault of that transfer.
TEST_F(Faults, PendingRulesAndTheErrnosOfUsbRules)
{
    FT_HANDLE h = openMpsse();
    ASSERT_EQ(ftsim_fault("FT_Write", 2, FT_IO_ERROR, 1), 0);
    ASSERT_EQ(ftsim_short("FT_Read", 1, 0), 0);
    EXPECT_EQ(ftsim_faults_pending(), 2u);
    uint32_t n = 0;
    uint8_t b[1];
    EXPECT_EQ(FT_Read(h, b, 1, &n), FT_OK);
    EXPECT_EQ(FT_Write(h, "\x81", 1, &n), FT_OK);
    EXPECT_EQ(ftsim_faults_pending(), 1u);
    EXPECT_EQ(FT_Write(h, "\x81", 1, &n), FT_IO_ERROR);
    EXPECT_EQ(ftsim_faults_pending(), 0u);
    ftsim_clear_faults();
    EXPECT_EQ(ftsim_faults_pending(), 0u);

    struct UsbRule {
        const char *entry;
        uint32_t status;
        int result;
    };
    // A URB's status is in Linux's errno numbers (asm-generic/errno.h),
    // whatever the simulator is built for.
    enum : uint32_t { kEpipe = 32, kEnosr = 63, kEcomm = 70, kEproto = 71, kEoverflow = 75, kEilseq = 84 };
    for (const UsbRule r : {UsbRule{"USB_BulkOut", kEproto, 0}, UsbRule{"USB_BulkOut", kEnosr, 0},
                            UsbRule{"USB_BulkOut", kEoverflow, -1}, UsbRule{"USB_BulkOut", kEpipe, -1},
                            UsbRule{"USB_BulkIn", kEilseq, 0}, UsbRule{"USB_BulkIn", kEoverflow, 0},
                            UsbRule{"USB_BulkIn", kEnosr, -1}, UsbRule{"USB_Control", kEpipe, 0},
                            UsbRule{"USB_Control", kEcomm, -1}, UsbRule{"USB_BulkIn", FT_IO_ERROR, -1}}) {
        SCOPED_TRACE(std::string(r.entry) + " " + std::to_string(r.status));
        EXPECT_EQ(ftsim_fault(r.entry, 1, r.status, 0), r.result);
    }
    EXPECT_EQ(ftsim_short("USB_BulkOut", 1, 512), 0);
    EXPECT_EQ(ftsim_short("USB_BulkIn", 1, 512), -1);
    ftsim_clear_faults();
}

TEST_F(Faults, ShortTransfersMoveFewerBytesAndSayHowMany)
{
    FT_HANDLE h = openMpsse();
    ASSERT_EQ(ftsim_short("FT_Write", 1, 2), 0);
    uint32_t n = 0;
    const Bytes cmds{0x81, 0x81, 0x81, 0x81};
    EXPECT_EQ(FT_Write(h, cmds.data(), 4, &n), FT_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(settledQueue(h), 2u); // the other two never reached the chip
    ASSERT_EQ(ftsim_short("FT_Read", 1, 1), 0);
    EXPECT_EQ(receive(h, 2).size(), 1u);
    EXPECT_EQ(queued(h), 1u);
    EXPECT_EQ(ftsim_short("FT_Open", 1, 1), -1);
}

// A dropped byte is counted written but never reaches the chip: losing the
// direction byte of 0x80 (set low pins) makes the 0x81 after it the
// direction.
TEST_F(Faults, DroppedByteIsCountedButNeverArrives)
{
    FT_HANDLE h = openMpsse();
    ASSERT_EQ(ftsim_drop(2, 1), 0);
    uint32_t n = 0;
    const Bytes cmds{0x80, 0x05, 0x0B, 0x81, 0x81};
    EXPECT_EQ(FT_Write(h, cmds.data(), 1, &n), FT_OK); // the first write is not the one
    EXPECT_EQ(FT_Write(h, cmds.data() + 1, 4, &n), FT_OK);
    EXPECT_EQ(n, 4u);
    ftsim_pins p{};
    ASSERT_EQ(ftsim_pins_get(0, &p), 0);
    EXPECT_EQ(p.lowValue, 0x05);
    EXPECT_EQ(p.lowDirection, 0x81);
    EXPECT_EQ(settledQueue(h), 1u); // one 0x81 answered
    EXPECT_EQ(ftsim_drop(0, 1), -1);
}

TEST_F(Faults, SilentAndLateBadCommandReplies)
{
    FT_HANDLE h = openMpsse();
    ASSERT_EQ(ftsim_echo_mode(0, 1, 0), 0);
    send(h, {0xAA, 0x81});
    EXPECT_EQ(drain(h), (Bytes{0xFF})); // real replies still come
    ASSERT_EQ(ftsim_echo_mode(0, 2, 2), 0);
    send(h, {0xAB, 0x81});
    EXPECT_EQ(queued(h), 0u);
    EXPECT_EQ(queued(h), 0u);
    EXPECT_EQ(drain(h), (Bytes{0xFA, 0xAB, 0xFF})); // and nothing overtakes the late reply
}

TEST_F(Faults, FloodedQueueReportsEverything)
{
    FT_HANDLE h = openMpsse();
    const Bytes flood(5000, 0x55);
    ASSERT_EQ(ftsim_inject_rx(0, flood.data(), uint32_t(flood.size())), 0);
    send(h, {0x81});
    EXPECT_EQ(settledQueue(h), 5001u);
    const Bytes got = receive(h, 5001);
    EXPECT_EQ(got.back(), 0xFF);
}

TEST_F(Faults, UnpluggedInterfaceFailsUntilClosed)
{
    FT_HANDLE h = openMpsse();
    ASSERT_EQ(ftsim_unplug(0), 0);
    uint32_t n = 0;
    EXPECT_EQ(FT_Write(h, "\x81", 1, &n), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(FT_SetBitMode(h, 0, 0), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(FT_Close(h), FT_OK);
    EXPECT_EQ(ftsim_is_open(0), 0);
    FT_HANDLE again = nullptr;
    EXPECT_EQ(FT_Open(0, &again), FT_DEVICE_NOT_FOUND);
}

TEST_F(Faults, ListCountChangesBetweenTheTwoListCalls)
{
    topology("FT232H; FT232H");
    ASSERT_EQ(ftsim_list_count_delta(2), 0);
    uint32_t n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 2u);
    std::vector<DeviceListEntry> entries(3);
    std::memset(&entries[2], 0xA5, sizeof entries[2]);
    ASSERT_EQ(FT_GetDeviceInfoList(entries.data(), &n), FT_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(entries[1].type, 8u);
    EXPECT_EQ(entries[2].type, 0xA5A5A5A5u); // only the counted entries are written
    ASSERT_EQ(FT_GetDeviceInfoList(entries.data(), &n), FT_OK);
    EXPECT_EQ(n, 2u); // once only
}
