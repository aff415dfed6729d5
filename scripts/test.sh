#!/bin/sh
# Builds tarnwick and runs every test against the simulated driver.
#   scripts/test.sh              optimised build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    flags="-DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON"
else
    dir=build
    flags="-DCMAKE_BUILD_TYPE=Release"
fi
cmake -S . -B "$dir" $flags -DTARNWICK_WERROR=ON >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
