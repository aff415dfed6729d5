// SPDX-License-Identifier: MIT
// The simulated chips held by the test's own process, for the USB tests
// whose control calls must reach the chips libusb opens (pulling a chip, the
// fault rules): the ftsim package on USB in an interpreter of the test's.
// The process runs under umockdev's preload alone, not under ftsim-usb.
#ifndef TARNWICK_TEST_HOSTED_CHIPS_H
#define TARNWICK_TEST_HOSTED_CHIPS_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <string>

// An interpreter with the package FTSIMUSB_LIBRARY names
// (build/sim/usb/libftsimusb.so) loaded; null, the test failed, without one.
inline Tcl_Interp *hostChips()
{
    const char *library = std::getenv("FTSIMUSB_LIBRARY");
    if (!library) {
        ADD_FAILURE() << "FTSIMUSB_LIBRARY names no library";
        return nullptr;
    }
    Tcl_FindExecutable(nullptr);
    Tcl_Interp *interp = Tcl_CreateInterp();
    if (Tcl_Eval(interp, ("load " + std::string(library) + " Ftsimusb").c_str()) != TCL_OK) {
        ADD_FAILURE() << Tcl_GetStringResult(interp);
        Tcl_DeleteInterp(interp);
        return nullptr;
    }
    return interp;
}

#endif
