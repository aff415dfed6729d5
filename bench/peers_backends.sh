#!/bin/sh
# SPDX-License-Identifier: MIT
# tarnwick on its two back ends, in modelled time with the wall time beside
# it: D2XX on the simulated driver, and libftdi1 -> libusb -> the USB front
# end. FT232H at 30 MHz, W25Q128JV typical timing: a 16 MiB write onto
# erased flash (program and verify), a 16 MiB read, and one transaction of
# 100 four-byte register reads (a regs device on DBUS4; the time of ten such
# transactions less that of none, over ten).
# The write and the read with catch-up on (the default) on both front ends,
# so that the program's own time counts on both alike (on USB less each
# gap's emulation cost; it adds some 1.7 s to the 61 s of the write on
# libftdi1, 0.1 s to the read). The register reads with
# catch-up off on both: a transaction takes some 0.4 ms, of which the host's
# CPU time between its calls would be a tenth, varying from run to run, and
# the back ends are compared on what they send. (Their wall time on D2XX is
# then mostly initChannel's, whose polls do not see their sleeps pass.)
#   bench/peers_backends.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
sim=$build/tarnwick-sim
tool=$here/tools/tarnwick-flash
export TARNWICK_BUILD_DIR="$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 16777216 /dev/urandom > "$work/image.bin"
cat > "$work/burst.tcl" <<'TCL'
source [file join $env(TARNWICK_SOURCE_DIR) examples build_tree.tcl]
# Catch-up off: on D2XX through the simulator's package in this process; on
# USB the front end (another process) takes FTSIM_CATCH_UP=0.
if {$env(TARNWICK_DRIVER) eq "d2xx"} {
    lappend auto_path [file join $::build sim]
    package require ftsim
    ftsim::catch_up 0
}
package require tarnwick
set h [tarnwick openChannel 0]
tarnwick setChannelConfig $h {clockrate 30000000 mode 0 csline DBUS4 csactive low initpinvalue {4 1}}
tarnwick initChannel $h
set burst {}
for {set i 0} {$i < 100} {incr i} {
    lappend burst select write [binary format cc 0x03 [expr {2 * $i}]] read 4 deselect
}
for {set n 0} {$n < [lindex $argv 0]} {incr n} {
    tarnwick::transaction $h $burst
}
tarnwick closeChannel $h
TCL
export TARNWICK_SOURCE_DIR="$here"

# modelled BACKEND TOPOLOGY COMMAND...: the port's modelled ns; the wall seconds go to $work/wall.
modelled() {
    backend=$1 topology=$2
    shift 2
    rm -f "$work/report"
    start=$(date +%s.%N)
    if [ "$backend" = d2xx ]; then
        FTSIM_DEVICES="$topology" FTSIM_REPORT="$work/report" TARNWICK_DRIVER=d2xx "$sim" "$@" >/dev/null
    else
        FTSIM_DEVICES="$topology" FTSIM_REPORT="$work/report" TARNWICK_DRIVER=libftdi1 "$sim" --usb "$@" >/dev/null
    fi
    echo "$(date +%s.%N) - $start" | bc > "$work/wall"
    awk '$1 == "port" && $2 == 0 { print $4 }' "$work/report"
}

printf '%-10s %-26s %12s %10s\n' "back end" "operation" "modelled" "wall"
for backend in d2xx libftdi1; do
    head -c 16777216 /dev/zero | tr '\0' '\377' > "$work/flash.bin"
    t=$(modelled $backend "FT232H 3=flash(file=$work/flash.bin,save)" "$tool" -driver $backend -clock 30M -quiet \
        write "$work/image.bin")
    cmp -s "$work/flash.bin" "$work/image.bin" || echo "$backend: the flash does not hold the image" >&2
    printf '%-10s %-26s %10.3f s %8.1f s\n' $backend "write 16 MiB (erased)" "$(echo "$t / 1000000000" | bc -l)" "$(cat "$work/wall")"
    t=$(modelled $backend "FT232H 3=flash(file=$work/flash.bin)" "$tool" -driver $backend -clock 30M -quiet \
        read "$work/copy.bin")
    cmp -s "$work/copy.bin" "$work/image.bin" || echo "$backend: the read differs" >&2
    printf '%-10s %-26s %10.3f s %8.1f s\n' $backend "read 16 MiB" "$(echo "$t / 1000000000" | bc -l)" "$(cat "$work/wall")"
    t0=$(FTSIM_CATCH_UP=0 modelled $backend "FT232H 4=regs" tclsh "$work/burst.tcl" 0)
    t10=$(FTSIM_CATCH_UP=0 modelled $backend "FT232H 4=regs" tclsh "$work/burst.tcl" 10)
    printf '%-10s %-26s %10.3f ms %7.1f s\n' $backend "100 x 4-byte reads, 1 txn" \
        "$(echo "($t10 - $t0) / 10 / 1000000" | bc -l)" "$(cat "$work/wall")"
done
