// SPDX-License-Identifier: MIT
// The ftsim Tcl package with the simulated chips on USB in the calling
// process: a umockdev testbed of the process's own answers the device nodes
// that libusb opens in it (the process runs under umockdev's preload
// library), so the program's transfers and its control calls reach the
// same chips. A reset or a new topology is a replug: the old chips are
// unplugged first (their devices are the old ports), then the new ones
// come with fresh device numbers, so a channel the program left open on an
// old chip fails as on a board pulled out, and never holds a new one.
#include <sys/prctl.h>
#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "testbed.h"

extern "C" int Ftsim_Init(Tcl_Interp *interp);

namespace {

using ftsim::usb::Testbed;

// One testbed a process: umockdev keeps its root in the environment. It goes
// when the process exits, after Tcl's exit handlers, which may still close
// the program's channels through it.
std::unique_ptr<Testbed> gBed;

bool plugIn(Tcl_Interp *interp)
{
    std::string error;
    if (gBed->addSimulatorChips(error))
        return true;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(("ftsim on USB: " + error).c_str(), -1));
    Tcl_SetErrorCode(interp, "FTSIM", error.c_str(), nullptr);
    return false;
}

// The package's own reset or set_topology, then the testbed of the new ports.
struct Wrapped {
    Tcl_ObjCmdProc *proc;
    ClientData data;
};

int rebuildAfter(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    const auto *w = static_cast<const Wrapped *>(data);
    gBed->unplugAll();
    const int code = w->proc(w->data, interp, objc, objv);
    Tcl_Obj *result = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(result);
    const bool built = plugIn(interp);
    if (built)
        Tcl_SetObjResult(interp, result);
    Tcl_DecrRefCount(result);
    return built ? code : TCL_ERROR;
}

// The package's own unplug, then the pulled chip leaves the bus.
int removeAfter(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    const auto *w = static_cast<const Wrapped *>(data);
    const int code = w->proc(w->data, interp, objc, objv);
    if (code == TCL_OK)
        gBed->removePulled();
    return code;
}

bool wrap(Tcl_Interp *interp, const char *name, Tcl_ObjCmdProc *then)
{
    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, name, &info))
        return false;
    // Lives as long as the command: the interpreter owns neither.
    info.objClientData = new Wrapped{info.objProc, info.objClientData};
    info.objProc = then;
    return Tcl_SetCommandInfo(interp, name, &info) != 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int Ftsimusb_Init(Tcl_Interp *interp)
{
    if (Ftsim_Init(interp) != TCL_OK)
        return TCL_ERROR;
    const char *preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "ftsim on USB needs libumockdev-preload.so.0 in LD_PRELOAD", -1));
        return TCL_ERROR;
    }
    // umockdev's preload sleeps for the timer slack after every emulated call.
    prctl(PR_SET_TIMERSLACK, 1UL);
    if (!gBed) {
        gBed = std::make_unique<Testbed>();
        if (!plugIn(interp))
            return TCL_ERROR;
    }
    for (const char *name : {"::ftsim::reset", "::ftsim::set_topology"})
        if (!wrap(interp, name, rebuildAfter))
            return TCL_ERROR;
    if (!wrap(interp, "::ftsim::unplug", removeAfter))
        return TCL_ERROR;
    return TCL_OK;
}
