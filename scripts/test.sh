#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the build under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded parts under
# ThreadSanitizer, and a short fuzz run.
# Prints each stage's line as it starts, the lines it reports as they come
# (the test runners' summaries, each fuzz target as it ends), a progress line
# after 30 s without one, and each stage's time; a stage that fails prints
# what went wrong in full.  Whole logs are kept in build-logs/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
logs="$root/build-logs"
mkdir -p "$logs"

# Longest silence between two lines, in seconds (under 30 with room to spare).
quiet_limit=25
# Widest line printed.
width=79

# elapsed SECONDS: "42 s" or "3 min 05 s".
elapsed() {
    local s=$1
    if ((s < 60)); then
        printf '%d s' "$s"
    else
        printf '%d min %02d s' $((s / 60)) $((s % 60))
    fi
}

# progress_line NAME LOG START SHOWN: what the stage is doing now, from the
# last line of its log (unless that is SHOWN, the line printed last), cut to
# the width.
progress_line() {
    local name=$1 log=$2 start=$3 shown=$4 last=""
    [ -s "$log" ] && last=$(tail -n 1 "$log" | tr -d '\r\t')
    [ "$last" = "$shown" ] && last="still running"
    local line="   ... $name $(elapsed $((SECONDS - start))): $last"
    printf '%s\n' "${line:0:width}"
}

# run_stage NAME FILTER COMMAND...: runs the command into NAME.log and prints
# the log's lines that FILTER (a sed script) keeps as they are written.  When
# the command fails the log is shown whole, less the passed tests and the
# build progress.
run_stage() {
    local name=$1 filter=$2
    shift 2
    local log="$logs/$name.log" start=$SECONDS line shown="" status="" fd
    echo "== $name"
    : >"$log"
    # The command's filtered lines come through fd, then its exit status
    # after a line holding only a tab (sed -u passes lines as they come).
    exec {fd}< <(
        set +e
        "$@" 2>&1 | tee "$log" | sed -u -n -E "$filter"
        printf '\t\n%s\n' "${PIPESTATUS[0]}"
    )
    while :; do
        if IFS= read -r -t "$quiet_limit" -u "$fd" line; then
            if [ "$line" = $'\t' ]; then
                read -r -u "$fd" status
                break
            fi
            printf '%s\n' "${line:0:width}"
            shown=$line
        elif (($? > 128)); then
            progress_line "$name" "$log" "$start" "$shown"
        else
            break
        fi
    done
    exec {fd}<&-
    if [ "$status" = 0 ]; then
        echo "   $name passed in $(elapsed $((SECONDS - start)))"
        return 0
    fi
    # Passed tests and build progress are left out; everything else is shown.
    grep -v -E '^ +Start +[0-9]+: |Test +#[0-9]+: .* Passed +[0-9.]+ sec$|^\[ *[0-9]+%\] ' "$log" || true
    echo "== $name FAILED after $(elapsed $((SECONDS - start)))"
    echo "   whole log: build-logs/$name.log"
    exit 1
}

# The build under ThreadSanitizer: the program, the tests of the parts that
# start threads or handle signals (filedb, control, platform) and the fault
# scripts' helper programs.
tsan_build() {
    local targets=(tarvek test_filedb test_control test_platform) src
    for src in tests/fault/*.cpp; do
        [ -e "$src" ] && targets+=("$(basename "$src" .cpp)")
    done
    cmake -S . -B build-tsan -DTARVEK_SANITIZE_THREAD=ON >/dev/null
    cmake --build build-tsan --target "${targets[@]}" -j"$(($(nproc) < 8 ? $(nproc) : 8))"
}

# Those tests, and the fault scripts (10 runs each) driving the program built
# so.  A race reported anywhere, by a test runner or by a program a script
# drove, fails the stage, and the reports are shown.  Left out by name:
# signals_death_test.a_processor_fault_still_ends_the_program_as_before faults
# on purpose, and ThreadSanitizer's own SIGSEGV handler reports that fault and
# ends the child with its own exit code where the test looks for the signal.
tsan_tests() {
    local reports="$root/build-tsan/races" status=0
    rm -rf "$reports"
    mkdir -p "$reports"
    (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 log_path=$reports/race" FAULT_RUNS="${FAULT_RUNS:-10}" \
        ctest --output-on-failure -j8 -L '^(filedb|control|platform|fault)$' \
        -E '^signals_death_test[.]a_processor_fault_still_ends_the_program_as_before$') || status=$?
    if compgen -G "$reports/race*" >/dev/null; then
        cat "$reports"/race*
        echo "ThreadSanitizer reported a race"
        return 1
    fi
    return "$status"
}

# What ctest and the fuzz runs say at the end.
ctest_summary='/tests passed|tests failed out of|Total Test time/p'
tsan_summary='/tests passed|tests failed out of|Total Test time|ThreadSanitizer/p'
fuzz_summary='/^fuzz: |not found|no fuzz targets/p'

run_stage setup "/^setup:/p" scripts/setup.sh
run_stage build "" scripts/build.sh build
run_stage test "$ctest_summary" bash -c 'cd build && ctest --output-on-failure -j8'
run_stage build-sanitize "" scripts/build.sh build-sanitize -DTARVEK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
run_stage test-sanitize "$ctest_summary" bash -c 'cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 \
    UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j8'
run_stage build-tsan "" tsan_build
run_stage test-tsan "$tsan_summary" tsan_tests
if [ -x fuzz/run.sh ]; then
    run_stage fuzz "$fuzz_summary" fuzz/run.sh
fi
echo "== all stages passed in $(elapsed "$SECONDS")"
