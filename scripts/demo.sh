#!/bin/sh
# Builds tarnwick if needed and runs the demo on the simulated driver: the
# flash on a simulated FT232H identified (with a VCD waveform of it), a
# 1 MiB image written, read back and verified.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
unset FTSIM_DEVICES
LD_LIBRARY_PATH="$PWD/build/sim${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    TARNWICK_BUILD_DIR="$PWD/build" tclsh examples/demo.tcl "$@"
