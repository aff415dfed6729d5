#!/bin/sh
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for
# a bounded time from its seed corpus in fuzz/corpus/<target>/. Any finding
# (crash, leak, sanitizer report, time-out, out-of-memory) fails the script and
# leaves the input in build-fuzz/fuzz/artifacts/. A leak that LeakSanitizer
# reports at exit has no input of its own: the targets free what they hold
# (the Tcl target its interpreter and Tcl itself) before that check, so what
# it still finds is a leak of the library or the simulator.
#   scripts/fuzz.sh [target...]     targets: decoder c_api tcl (default: all)
#   FUZZ_SECONDS=600 scripts/fuzz.sh tcl         a longer run
#   FUZZ_UPDATE_CORPUS=1 scripts/fuzz.sh         merge what a run found into the seeds
set -eu
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
dir=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
targets=${*:-decoder c_api tcl}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF >/dev/null
for target in $targets; do
    cmake --build "$dir" -j "$jobs" --target "fuzz_$target"
done

out="$dir/fuzz"
mkdir -p "$out/artifacts"
for target in $targets; do
    work="$out/work/$target"
    log="$out/$target.log"
    mkdir -p "$work"
    echo "fuzz_$target: ${seconds}s" >&2
    # stdout is closed: the library's null-pointer reports would flood it.
    if ! "$out/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
        "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 80 "$log" >&2
        echo "fuzz_$target: FINDING, see $out/artifacts/" >&2
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: $runs executions, no finding" >&2
    if [ "${FUZZ_UPDATE_CORPUS:-0}" = 1 ]; then
        "$out/fuzz_$target" -merge=1 -close_fd_mask=1 "fuzz/corpus/$target" "$work" >>"$log" 2>&1
    fi
done
