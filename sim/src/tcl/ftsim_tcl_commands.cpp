// SPDX-License-Identifier: MIT
// The ftsim Tcl commands: one small procedure per control call.
#include <vector>

#include "tcl_helpers.h"

namespace ftsim_tcl {
namespace {

using O = Tcl_Obj *const *;

int ok(Tcl_Interp *interp, Tcl_Obj *result)
{
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

int cmdReset(Tcl_Interp *i, O) { return check(i, ftsim_reset()); }
int cmdSetTopology(Tcl_Interp *i, O v) { return check(i, ftsim_set_topology(Tcl_GetString(v[0]))); }
int cmdLastError(Tcl_Interp *i, O) { return ok(i, Tcl_NewStringObj(ftsim_last_error(), -1)); }
int cmdPortCount(Tcl_Interp *i, O) { return ok(i, Tcl_NewIntObj(ftsim_port_count())); }

int cmdFlashRead(Tcl_Interp *i, O v)
{
    int port, pin;
    uint32_t offset, len;
    if (!getPortPin(i, v, port, pin) || !getU32(i, v[2], offset) || !getU32(i, v[3], len))
        return TCL_ERROR;
    // The range is checked before the result is allocated: a length past the
    // end of the flash is an error, never an allocation that ends the process.
    const uint64_t end = uint64_t(offset) + len;
    uint8_t none = 0;
    if (ftsim_flash_read(port, pin, end > UINT32_MAX ? UINT32_MAX : uint32_t(end), &none, 0) != 0)
        return simError(i);
    Tcl_Obj *obj = Tcl_NewByteArrayObj(nullptr, 0);
    unsigned char *buf = Tcl_SetByteArrayLength(obj, int(len));
    if (ftsim_flash_read(port, pin, offset, buf, len) != 0) {
        Tcl_DecrRefCount(obj);
        return simError(i);
    }
    return ok(i, obj);
}

int cmdFlashWrite(Tcl_Interp *i, O v)
{
    int port, pin, len;
    uint32_t offset;
    if (!getPortPin(i, v, port, pin) || !getU32(i, v[2], offset))
        return TCL_ERROR;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(v[3], &len);
    return check(i, ftsim_flash_write(port, pin, offset, bytes, uint32_t(len)));
}

int cmdFlashWear(Tcl_Interp *i, O v)
{
    int port, pin;
    uint32_t offset, len;
    if (!getPortPin(i, v, port, pin) || !getU32(i, v[2], offset) || !getU32(i, v[3], len))
        return TCL_ERROR;
    return check(i, ftsim_flash_wear(port, pin, offset, len));
}

int cmdFlashLoad(Tcl_Interp *i, O v)
{
    int port, pin;
    return getPortPin(i, v, port, pin) ? check(i, ftsim_flash_load(port, pin, Tcl_GetString(v[2])))
                                       : TCL_ERROR;
}

int cmdFlashSave(Tcl_Interp *i, O v)
{
    int port, pin;
    return getPortPin(i, v, port, pin) ? check(i, ftsim_flash_save(port, pin, Tcl_GetString(v[2])))
                                       : TCL_ERROR;
}

int cmdRegsRead(Tcl_Interp *i, O v)
{
    int port, pin;
    uint8_t addr, value = 0;
    if (!getPortPin(i, v, port, pin) || !getU8(i, v[2], addr))
        return TCL_ERROR;
    if (ftsim_regs_read(port, pin, addr, &value) != 0)
        return simError(i);
    return ok(i, Tcl_NewIntObj(value));
}

int cmdRegsWrite(Tcl_Interp *i, O v)
{
    int port, pin;
    uint8_t addr, value;
    if (!getPortPin(i, v, port, pin) || !getU8(i, v[2], addr) || !getU8(i, v[3], value))
        return TCL_ERROR;
    return check(i, ftsim_regs_write(port, pin, addr, value));
}

int cmdDeviceStats(Tcl_Interp *i, O v)
{
    int port, pin;
    ftsim_device_stats st{};
    if (!getPortPin(i, v, port, pin))
        return TCL_ERROR;
    if (ftsim_device_stats_get(port, pin, &st) != 0)
        return simError(i);
    Tcl_Obj *d = Tcl_NewDictObj();
    put(i, d, "selections", Tcl_NewWideIntObj(st.selections));
    put(i, d, "violations", Tcl_NewWideIntObj(st.violations));
    put(i, d, "mosiLength", Tcl_NewWideIntObj(st.mosiLength));
    put(i, d, "misoLength", Tcl_NewWideIntObj(st.misoLength));
    return ok(i, d);
}

int cmdDeviceLastFrame(Tcl_Interp *i, O v)
{
    int port, pin;
    uint32_t len = 0;
    if (!getPortPin(i, v, port, pin))
        return TCL_ERROR;
    if (ftsim_device_last_frame(port, pin, nullptr, nullptr, 0, &len) != 0)
        return simError(i);
    std::vector<uint8_t> mosi(len), miso(len);
    if (ftsim_device_last_frame(port, pin, mosi.data(), miso.data(), len, &len) != 0)
        return simError(i);
    Tcl_Obj *d = Tcl_NewDictObj();
    put(i, d, "mosi", bytesObj(mosi.data(), len));
    put(i, d, "miso", bytesObj(miso.data(), len));
    return ok(i, d);
}

int cmdViolation(Tcl_Interp *i, O v)
{
    int port;
    uint32_t n;
    if (!getInt(i, v[0], port) || !getU32(i, v[1], n))
        return TCL_ERROR;
    const char *text = ftsim_violation(port, n);
    return ok(i, Tcl_NewStringObj(text ? text : "", -1));
}

int cmdViolationCount(Tcl_Interp *i, O v)
{
    int port;
    return getInt(i, v[0], port) ? ok(i, Tcl_NewWideIntObj(ftsim_violation_count(port))) : TCL_ERROR;
}

int cmdPinsGet(Tcl_Interp *i, O v)
{
    int port;
    ftsim_pins p{};
    if (!getInt(i, v[0], port))
        return TCL_ERROR;
    if (ftsim_pins_get(port, &p) != 0)
        return simError(i);
    Tcl_Obj *d = Tcl_NewDictObj();
    put(i, d, "lowValue", Tcl_NewIntObj(p.lowValue));
    put(i, d, "lowDirection", Tcl_NewIntObj(p.lowDirection));
    put(i, d, "lowLevels", Tcl_NewIntObj(p.lowLevels));
    put(i, d, "highValue", Tcl_NewIntObj(p.highValue));
    put(i, d, "highDirection", Tcl_NewIntObj(p.highDirection));
    put(i, d, "highLevels", Tcl_NewIntObj(p.highLevels));
    put(i, d, "highPinCount", Tcl_NewIntObj(p.highPinCount));
    return ok(i, d);
}

// port bank mask levels, for the calls that change one bank's pins from outside.
int bankCommand(Tcl_Interp *i, O v, int (*call)(int, int, uint8_t, uint8_t))
{
    int port, bank;
    uint8_t mask, levels;
    if (!getInt(i, v[0], port) || !getInt(i, v[1], bank) || !getU8(i, v[2], mask) || !getU8(i, v[3], levels))
        return TCL_ERROR;
    return check(i, call(port, bank, mask, levels));
}

int cmdDrive(Tcl_Interp *i, O v) { return bankCommand(i, v, ftsim_drive); }

int cmdStick(Tcl_Interp *i, O v) { return bankCommand(i, v, ftsim_stick); }

int cmdSetPull(Tcl_Interp *i, O v)
{
    int port, level;
    if (!getInt(i, v[0], port) || !getInt(i, v[1], level))
        return TCL_ERROR;
    return check(i, ftsim_set_pull(port, level));
}

int cmdSckHz(Tcl_Interp *i, O v)
{
    int port;
    return getInt(i, v[0], port) ? ok(i, Tcl_NewDoubleObj(ftsim_sck_hz(port))) : TCL_ERROR;
}

int cmdTimeNs(Tcl_Interp *i, O v)
{
    int port;
    return getInt(i, v[0], port) ? ok(i, Tcl_NewWideIntObj(Tcl_WideInt(ftsim_time_ns(port)))) : TCL_ERROR;
}

int cmdIsOpen(Tcl_Interp *i, O v)
{
    int port;
    return getInt(i, v[0], port) ? ok(i, Tcl_NewIntObj(ftsim_is_open(port))) : TCL_ERROR;
}

int cmdIsMpsse(Tcl_Interp *i, O v)
{
    int port;
    return getInt(i, v[0], port) ? ok(i, Tcl_NewIntObj(ftsim_is_mpsse(port))) : TCL_ERROR;
}

} // namespace

int faultCommand(Tcl_Interp *i, O v);
int shortCommand(Tcl_Interp *i, O v);
int dropCommand(Tcl_Interp *i, O v);
int echoModeCommand(Tcl_Interp *i, O v);
int injectRxCommand(Tcl_Interp *i, O v);
int unplugCommand(Tcl_Interp *i, O v);
int listCountDeltaCommand(Tcl_Interp *i, O v);
int realTimeoutsCommand(Tcl_Interp *i, O v);
int clearFaultsCommand(Tcl_Interp *i, O v);
int faultsPendingCommand(Tcl_Interp *i, O v);
int traceCountCommand(Tcl_Interp *i, O v);
int traceGetCommand(Tcl_Interp *i, O v);
int traceCommand(Tcl_Interp *i, O v);
int traceClearCommand(Tcl_Interp *i, O v);
int traceTextCommand(Tcl_Interp *i, O v);
int vcdStartCommand(Tcl_Interp *i, O v);
int vcdStopCommand(Tcl_Interp *i, O v);
int catchUpCommand(Tcl_Interp *i, O v);
int settleCommand(Tcl_Interp *i, O v);
int portStatsCommand(Tcl_Interp *i, O v);

const Command kCommands[] = {
    {"reset", 0, "", cmdReset},
    {"set_topology", 1, "topology", cmdSetTopology},
    {"last_error", 0, "", cmdLastError},
    {"port_count", 0, "", cmdPortCount},
    {"flash_read", 4, "port pin offset length", cmdFlashRead},
    {"flash_write", 4, "port pin offset bytes", cmdFlashWrite},
    {"flash_wear", 4, "port pin offset length", cmdFlashWear},
    {"flash_load", 3, "port pin path", cmdFlashLoad},
    {"flash_save", 3, "port pin path", cmdFlashSave},
    {"regs_read", 3, "port pin address", cmdRegsRead},
    {"regs_write", 4, "port pin address value", cmdRegsWrite},
    {"device_stats_get", 2, "port pin", cmdDeviceStats},
    {"device_last_frame", 2, "port pin", cmdDeviceLastFrame},
    {"violation", 2, "port index", cmdViolation},
    {"violation_count", 1, "port", cmdViolationCount},
    {"pins_get", 1, "port", cmdPinsGet},
    {"drive", 4, "port bank mask levels", cmdDrive},
    {"stick", 4, "port bank mask levels", cmdStick},
    {"set_pull", 2, "port level", cmdSetPull},
    {"sck_hz", 1, "port", cmdSckHz},
    {"time_ns", 1, "port", cmdTimeNs},
    {"catch_up", 1, "on", catchUpCommand},
    {"settle", 1, "port", settleCommand},
    {"port_stats_get", 1, "port", portStatsCommand},
    {"is_open", 1, "port", cmdIsOpen},
    {"is_mpsse", 1, "port", cmdIsMpsse},
    {"fault", 4, "entry nth status sticky", faultCommand},
    {"short", 3, "entry nth count", shortCommand},
    {"drop", 2, "nth offset", dropCommand},
    {"echo_mode", 3, "port mode delay", echoModeCommand},
    {"inject_rx", 2, "port bytes", injectRxCommand},
    {"unplug", 1, "port", unplugCommand},
    {"list_count_delta", 1, "delta", listCountDeltaCommand},
    {"real_timeouts", 1, "on", realTimeoutsCommand},
    {"clear_faults", 0, "", clearFaultsCommand},
    {"faults_pending", 0, "", faultsPendingCommand},
    {"trace_count", 0, "", traceCountCommand},
    {"trace_get", 1, "index", traceGetCommand},
    {"trace", 0, "", traceCommand},
    {"trace_clear", 0, "", traceClearCommand},
    {"trace_text", 0, "", traceTextCommand},
    {"vcd_start", 2, "port path", vcdStartCommand},
    {"vcd_stop", 1, "port", vcdStopCommand},
};
const int kCommandCount = int(sizeof kCommands / sizeof kCommands[0]);

} // namespace ftsim_tcl
