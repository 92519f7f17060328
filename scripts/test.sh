#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzz run.
# Prints one line per stage and the test runners' summaries; a stage that
# fails prints what went wrong in full.  Whole logs are kept in build-logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
logs="$root/build-logs"
mkdir -p "$logs"

# run_stage NAME FILTER COMMAND...: runs the command into NAME.log; then
# prints the log through FILTER (a sed script) when it passed, whole when not.
run_stage() {
    local name=$1 filter=$2
    shift 2
    local log="$logs/$name.log"
    echo "== $name"
    if "$@" >"$log" 2>&1; then
        [ -n "$filter" ] && sed -n -E "$filter" "$log"
        return 0
    fi
    # Passed tests and build progress are left out; everything else is shown.
    grep -v -E '^ +Start +[0-9]+: |Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^\[ *[0-9]+%\] ' "$log" || true
    echo "== $name FAILED (whole log: $log)"
    exit 1
}

# What ctest and the fuzz runs say at the end.
ctest_summary='/tests passed|tests failed out of|Total Test time/p'
fuzz_summary='/^== |^Done |not found|no fuzz targets/p'

run_stage setup "/^setup:/p" scripts/setup.sh
run_stage build "" scripts/build.sh build
run_stage test "$ctest_summary" bash -c 'cd build && ctest --output-on-failure -j8'
run_stage build-sanitize "" scripts/build.sh build-sanitize -DTARVEK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
run_stage test-sanitize "$ctest_summary" bash -c 'cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j8'
if [ -x fuzz/run.sh ]; then
    run_stage fuzz "$fuzz_summary" fuzz/run.sh
fi
echo "== all stages passed"
