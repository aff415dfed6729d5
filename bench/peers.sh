#!/bin/sh
# SPDX-License-Identifier: MIT
# tarnwick beside the peers that are installed (Debian's flashrom and
# openFPGALoader, unmodified, through the simulator's USB front end), on the
# same simulated chips and flash, in modelled time (each program's port time
# from FTSIM_REPORT) with the wall time beside it:
#   identify, read the whole flash, write it onto an erased flash, write it
#   over other contents (all zeros), verify.
# FT232H and FT2232H at 30 MHz, W25Q128JV typical timing, and the 32 MiB
# W25Q256JV on the FT232H. tarnwick runs on the D2XX front end, the peers on
# the USB front end, both with catch-up on (the default): each program's own
# time counts, tarnwick's CPU time and the peers' sleeps between status
# polls alike (on hardware the part works on while the host sleeps; with
# catch-up off a peer that sleeps would poll more often than on hardware).
#   bench/peers.sh [BUILD_DIR] [ROWS]   ROWS: any of 232h 2232h 32m (default all)
# PEERS_SKIP=REGEX leaves out the runs whose label matches (flashrom's write
# over other contents takes some 6 minutes of wall time on 16 MiB and 11 on
# 32 MiB: it sleeps for real between its status polls; the whole bench some
# 50 minutes).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rows=${2:-232h 2232h 32m}
sim=$build/tarnwick-sim
tool=$here/tools/tarnwick-flash
export TARNWICK_BUILD_DIR="$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
have() { command -v "$1" >/dev/null 2>&1; }

fill() { # SIZE BYTE: SIZE bytes of BYTE (octal)
    head -c "$1" /dev/zero | tr '\0' "\\$2"
}

# run LABEL STATE SIZE PORT TOPOLOGY-PREFIX COMMAND...: the flash starts as
# STATE (erased, zero or image), the command runs; prints modelled and wall seconds.
run() {
    label=$1 state=$2 size=$3 port=$4 topo=$5
    shift 5
    if [ -n "${PEERS_SKIP:-}" ] && printf '%s\n' "$label" | grep -Eq -- "$PEERS_SKIP"; then
        printf '  %-34s skipped\n' "$label"
        return
    fi
    case $state in
    erased) fill "$size" 377 > "$work/flash.bin" ;;
    zero) fill "$size" 000 > "$work/flash.bin" ;;
    image) cp "$work/image$size.bin" "$work/flash.bin" ;;
    esac
    rm -f "$work/report"
    start=$(date +%s.%N)
    if ! FTSIM_DEVICES="$topo(file=$work/flash.bin,save$partopt)" FTSIM_REPORT="$work/report" "$@" \
        > "$work/out" 2>&1; then
        printf '  %-34s failed: %s\n' "$label" "$(tail -n 2 "$work/out" | tr '\n' ' ')"
        return
    fi
    wall=$(echo "$(date +%s.%N) - $start" | bc)
    modelled=$(awk -v p="$port" '$1 == "port" && $2 == p { printf "%.3f", $4 / 1e9 }' "$work/report")
    case $label in
    *write*) cmp -s "$work/flash.bin" "$work/image$size.bin" || { printf '  %-34s wrong contents\n' "$label"; return; } ;;
    esac
    printf '  %-34s %10s s  (wall %6.1f s)\n' "$label" "$modelled" "$wall"
}

row() { # NAME CHIP SIZE PART-PARAMETER FLASHROM-TYPE ?FLASHROM-CHIP?
    name=$1 chip=$2 size=$3 partopt=$4 type=$5 frchip=${6:-}
    [ -f "$work/image$size.bin" ] || head -c "$size" /dev/urandom > "$work/image$size.bin"
    img=$work/image$size.bin
    echo "$name"
    t="$chip 3=flash"
    run "tarnwick-flash id" erased "$size" 0 "$t" "$sim" "$tool" -clock 30M id
    run "tarnwick-flash read" image "$size" 0 "$t" "$sim" "$tool" -clock 30M -quiet read "$work/copy"
    run "tarnwick-flash write (erased)" erased "$size" 0 "$t" "$sim" "$tool" -clock 30M -quiet write "$img"
    run "tarnwick-flash write (over zeros)" zero "$size" 0 "$t" "$sim" "$tool" -clock 30M -quiet write "$img"
    run "tarnwick-flash verify" image "$size" 0 "$t" "$sim" "$tool" -clock 30M -quiet verify "$img"
    if have flashrom; then
        p="ft2232_spi:type=$type"
        # flashrom asks which of its definitions to take when several share the part's id.
        [ -n "$frchip" ] && p="$p -c $frchip" # split into two words where it is used
        run "flashrom identify" erased "$size" 0 "$t" "$sim" --usb flashrom -p $p
        run "flashrom read" image "$size" 0 "$t" "$sim" --usb flashrom -p $p -r "$work/copy"
        run "flashrom write (erased)" erased "$size" 0 "$t" "$sim" --usb flashrom -p $p -w "$img"
        run "flashrom write (over zeros)" zero "$size" 0 "$t" "$sim" --usb flashrom -p $p -w "$img"
        run "flashrom verify" image "$size" 0 "$t" "$sim" --usb flashrom -p $p -v "$img"
    fi
    # openFPGALoader's ice40_generic board: the FT2232H's first channel, chip select on DBUS4.
    if have openFPGALoader && [ "$chip" = FT2232H ]; then
        o="$chip A.4=flash"
        ofl="openFPGALoader -b ice40_generic --freq 30000000"
        # shellcheck disable=SC2086
        run "openFPGALoader read" image "$size" 0 "$o" "$sim" --usb $ofl --dump-flash --file-size "$size" "$work/copy"
        # shellcheck disable=SC2086
        run "openFPGALoader write (erased)" erased "$size" 0 "$o" "$sim" --usb $ofl -f "$img"
        # shellcheck disable=SC2086
        run "openFPGALoader write (over zeros)" zero "$size" 0 "$o" "$sim" --usb $ofl -f "$img"
    fi
}

echo "modelled time (wall time beside it)"
for r in $rows; do
    case $r in
    232h) row "FT232H, W25Q128JV, 30 MHz" FT232H 16777216 "" 232H ;;
    2232h) row "FT2232H A, W25Q128JV, 30 MHz" FT2232H 16777216 "" "2232H,port=A" ;;
    32m) row "FT232H, W25Q256JV (32 MiB), 30 MHz" FT232H 33554432 ",part=W25Q256JV" 232H W25Q256JV_Q ;;
    esac
done
