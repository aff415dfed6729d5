// SPDX-License-Identifier: MIT
// The URBs of the USB front end in the simulator's call trace.
#ifndef FTSIM_URB_TRACE_H
#define FTSIM_URB_TRACE_H

#include "usb_chip.h"

namespace ftsim::usb {

// One record of a URB the program has just reaped, in the order reaped.
void traceReaped(const UsbChip &chip, const Transfer &t);

} // namespace ftsim::usb

#endif
