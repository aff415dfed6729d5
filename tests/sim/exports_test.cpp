// SPDX-License-Identifier: MIT
// The driver library exports exactly the sixteen entry points and the
// control calls of ftsim.h, nothing else.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>

#include "sim_fixture.h"

TEST(Exports, ExactlyTheDriverEntryPointsAndTheControlCalls)
{
    const std::set<std::string> expected = {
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
        "ftsim_reset",
        "ftsim_set_topology",
        "ftsim_last_error",
        "ftsim_port_count",
        "ftsim_flash_read",
        "ftsim_flash_write",
        "ftsim_flash_load",
        "ftsim_flash_save",
        "ftsim_flash_wear",
        "ftsim_regs_read",
        "ftsim_regs_write",
        "ftsim_device_stats_get",
        "ftsim_device_last_frame",
        "ftsim_violation",
        "ftsim_violation_count",
        "ftsim_pins_get",
        "ftsim_drive",
        "ftsim_stick",
        "ftsim_set_pull",
        "ftsim_sck_hz",
        "ftsim_time_ns",
        "ftsim_settle",
        "ftsim_catch_up",
        "ftsim_port_stats_get",
        "ftsim_is_open",
        "ftsim_is_mpsse",
        "ftsim_fault",
        "ftsim_short",
        "ftsim_drop",
        "ftsim_echo_mode",
        "ftsim_inject_rx",
        "ftsim_unplug",
        "ftsim_list_count_delta",
        "ftsim_real_timeouts",
        "ftsim_clear_faults",
        "ftsim_faults_pending",
        "ftsim_trace_count",
        "ftsim_trace_get",
        "ftsim_trace_clear",
        "ftsim_trace_text",
        "ftsim_vcd_start",
        "ftsim_vcd_stop",
    };
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&ftsim_reset), &info), 0);
    const std::string cmd = std::string("nm -D --defined-only ") + info.dli_fname + " 2>/dev/null";
    std::FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> found;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), int(line.size()), p)) {
        char type = 0;
        char name[256] = {};
        if (std::sscanf(line.data(), "%*s %c %255s", &type, name) == 2 && (type == 'T' || type == 'W'))
            found.insert(name);
    }
    pclose(p);
    if (found.empty())
        GTEST_SKIP() << "nm (binutils) is not available";
    EXPECT_EQ(found, expected);
}
