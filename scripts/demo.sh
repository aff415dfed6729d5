#!/bin/sh
# Builds tarnwick if needed and runs the demo against the simulated driver.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
if [ ! -f build/libtarnwick10.so ] || [ ! -f build/sim/libftd2xx.so ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi
LD_LIBRARY_PATH="$PWD/build/sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    TARNWICK_BUILD_DIR="$PWD/build" tclsh examples/overview.tcl "$@"
