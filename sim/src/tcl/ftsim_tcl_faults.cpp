// SPDX-License-Identifier: MIT
// The ftsim Tcl commands for faults, the trace and the waveform.
#include "tcl_helpers.h"

namespace ftsim_tcl {
namespace {

using O = Tcl_Obj *const *;

Tcl_Obj *callDict(Tcl_Interp *interp, const ftsim_call &c)
{
    Tcl_Obj *d = Tcl_NewDictObj();
    Tcl_Obj *args[3] = {Tcl_NewWideIntObj(c.args[0]), Tcl_NewWideIntObj(c.args[1]),
                        Tcl_NewWideIntObj(c.args[2])};
    put(interp, d, "entry", Tcl_NewStringObj(c.entry, -1));
    put(interp, d, "port", Tcl_NewIntObj(c.port));
    put(interp, d, "status", Tcl_NewIntObj(int32_t(c.status))); // a URB's is a negative errno
    put(interp, d, "args", Tcl_NewListObj(3, args));
    put(interp, d, "written", bytesObj(c.written, c.writtenLength));
    put(interp, d, "returned", bytesObj(c.returned, c.returnedLength));
    put(interp, d, "timeNs", Tcl_NewWideIntObj(Tcl_WideInt(c.timeNs)));
    put(interp, d, "hostNs", Tcl_NewWideIntObj(Tcl_WideInt(c.hostNs)));
    return d;
}

int result(Tcl_Interp *interp, Tcl_Obj *obj)
{
    Tcl_SetObjResult(interp, obj);
    return TCL_OK;
}

} // namespace

int faultCommand(Tcl_Interp *i, O v)
{
    uint32_t nth, status;
    int sticky;
    if (!getU32(i, v[1], nth) || !getU32(i, v[2], status) ||
        Tcl_GetBooleanFromObj(i, v[3], &sticky) != TCL_OK)
        return TCL_ERROR;
    return check(i, ftsim_fault(Tcl_GetString(v[0]), nth, status, sticky));
}

int shortCommand(Tcl_Interp *i, O v)
{
    uint32_t nth, count;
    if (!getU32(i, v[1], nth) || !getU32(i, v[2], count))
        return TCL_ERROR;
    return check(i, ftsim_short(Tcl_GetString(v[0]), nth, count));
}

int dropCommand(Tcl_Interp *i, O v)
{
    uint32_t nth, offset;
    if (!getU32(i, v[0], nth) || !getU32(i, v[1], offset))
        return TCL_ERROR;
    return check(i, ftsim_drop(nth, offset));
}

int echoModeCommand(Tcl_Interp *i, O v)
{
    int port, mode;
    uint32_t delay;
    if (!getInt(i, v[0], port) || !getInt(i, v[1], mode) || !getU32(i, v[2], delay))
        return TCL_ERROR;
    return check(i, ftsim_echo_mode(port, mode, delay));
}

int injectRxCommand(Tcl_Interp *i, O v)
{
    int port, len;
    if (!getInt(i, v[0], port))
        return TCL_ERROR;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(v[1], &len);
    return check(i, ftsim_inject_rx(port, bytes, uint32_t(len)));
}

int unplugCommand(Tcl_Interp *i, O v)
{
    int port;
    return getInt(i, v[0], port) ? check(i, ftsim_unplug(port)) : TCL_ERROR;
}

int listCountDeltaCommand(Tcl_Interp *i, O v)
{
    int delta;
    return getInt(i, v[0], delta) ? check(i, ftsim_list_count_delta(delta)) : TCL_ERROR;
}

int realTimeoutsCommand(Tcl_Interp *i, O v)
{
    int on;
    return Tcl_GetBooleanFromObj(i, v[0], &on) == TCL_OK ? check(i, ftsim_real_timeouts(on)) : TCL_ERROR;
}

int clearFaultsCommand(Tcl_Interp *i, O)
{
    ftsim_clear_faults();
    return check(i, 0);
}

int faultsPendingCommand(Tcl_Interp *i, O) { return result(i, Tcl_NewWideIntObj(ftsim_faults_pending())); }

int traceCountCommand(Tcl_Interp *i, O) { return result(i, Tcl_NewWideIntObj(ftsim_trace_count())); }

int traceGetCommand(Tcl_Interp *i, O v)
{
    uint32_t n;
    ftsim_call c{};
    if (!getU32(i, v[0], n))
        return TCL_ERROR;
    if (ftsim_trace_get(n, &c) != 0)
        return simError(i);
    return result(i, callDict(i, c));
}

int traceCommand(Tcl_Interp *i, O)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    const uint32_t n = ftsim_trace_count();
    for (uint32_t k = 0; k < n; ++k) {
        ftsim_call c{};
        if (ftsim_trace_get(k, &c) == 0)
            Tcl_ListObjAppendElement(i, list, callDict(i, c));
    }
    return result(i, list);
}

int traceClearCommand(Tcl_Interp *i, O)
{
    ftsim_trace_clear();
    return check(i, 0);
}

int traceTextCommand(Tcl_Interp *i, O) { return result(i, Tcl_NewStringObj(ftsim_trace_text(), -1)); }

int vcdStartCommand(Tcl_Interp *i, O v)
{
    int port;
    return getInt(i, v[0], port) ? check(i, ftsim_vcd_start(port, Tcl_GetString(v[1]))) : TCL_ERROR;
}

int vcdStopCommand(Tcl_Interp *i, O v)
{
    int port;
    return getInt(i, v[0], port) ? check(i, ftsim_vcd_stop(port)) : TCL_ERROR;
}

} // namespace ftsim_tcl
