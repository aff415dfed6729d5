#!/bin/sh
# SPDX-License-Identifier: MIT
# FTSIM_CATCH_UP for a program started under the USB front end, which
# cannot call ftsim_catch_up itself: a Tcl program on the libftdi1 back end
# reads the flash's id, sleeps, and reads it again. With catch-up off its
# modelled time is the same to the nanosecond with and without the sleep;
# on, the sleep counts. A value other than 0 or 1 is refused.
#   tests/usb/catch_up_switch.sh BUILD_DIR SOURCE_DIR
set -eu
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARNWICK_DRIVER=libftdi1 TARNWICK_BUILD_DIR="$build" FTSIM_DEVICES="FT232H 3=flash"
cat > "$work/sleep.tcl" <<TCL
source [file join "$src" examples build_tree.tcl]
package require tarnwick
set h [tarnwick openChannel 0]
tarnwick initChannel \$h
tarnwick readWriteChannel \$h [binary decode hex 9f000000]
after [lindex \$argv 0]
tarnwick readWriteChannel \$h [binary decode hex 9f000000]
tarnwick closeChannel \$h
TCL
modelled() { # CATCH-UP SLEEP-MS: the port's modelled ns
    rm -f "$work/report"
    FTSIM_CATCH_UP=$1 FTSIM_REPORT="$work/report" "$build/sim/ftsim-usb" tclsh "$work/sleep.tcl" "$2"
    awk '$1 == "port" && $2 == 0 { print $4 }' "$work/report"
}
fail() { echo "catch_up_switch: $*" >&2; exit 1; }
off=$(modelled 0 0)
offSlept=$(modelled 0 300)
onSlept=$(modelled 1 300)
[ -n "$off" ] && [ "$off" = "$offSlept" ] || fail "catch-up off: $off ns without the sleep, $offSlept ns with it"
[ "$onSlept" -ge $((off + 300000000)) ] || fail "catch-up on: $onSlept ns with a 300 ms sleep, $off ns without"
if out=$(FTSIM_CATCH_UP=yes "$build/sim/ftsim-usb" true 2>&1); then
    fail "FTSIM_CATCH_UP=yes was taken"
fi
[ "$out" = 'tarnwick-sim --usb: FTSIM_CATCH_UP must be 0 or 1, not "yes"' ] || fail "FTSIM_CATCH_UP=yes: $out"
