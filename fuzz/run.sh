#!/usr/bin/env bash
# Builds every fuzz/*_fuzz.cpp target with clang and libFuzzer and runs each
# for FUZZ_SECONDS (default 60 for the import, 20 for the others), inputs up
# to 4 KiB, keeping a corpus per target under build-fuzz that starts from the
# seeds committed in fuzz/corpus/TARGET.  The targets run
# side by side, as many as there are cores (at most 9), the longest first;
# each says in one line how it ended.  Fails when a target finds a crash.
# Without clang++ fuzzing is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ not found: fuzzing skipped"
    exit 0
fi

targets=()
for src in "$root"/fuzz/*_fuzz.cpp; do
    [ -e "$src" ] && targets+=("$(basename "$src" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets"
    exit 0
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DTARVEK_FUZZ=ON -DTARVEK_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

# seconds_for TARGET: how long the target runs.
seconds_for() {
    if [ -n "${FUZZ_SECONDS:-}" ]; then
        echo "$FUZZ_SECONDS"
    elif [ "$1" = import_fuzz ]; then
        echo 60
    else
        echo 20
    fi
}

# fuzz_one TARGET SECONDS: runs one target into TARGET.log, prints one line
# on how it ended and leaves its exit status in TARGET.status.
fuzz_one() {
    local target=$1 seconds=$2 start=$SECONDS status=0
    # The committed seeds are read as a second corpus; new finds go to the first.
    local seeds=()
    [ -d "$root/fuzz/corpus/$target" ] && seeds=("$root/fuzz/corpus/$target")
    "$build/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -artifact_prefix="$build/$target-" "$build/corpus-$target" "${seeds[@]}" \
        >"$build/$target.log" 2>&1 || status=$?
    echo "$status" >"$build/$target.status"
    if [ "$status" -ne 0 ]; then
        echo "fuzz: $target FAILED after $((SECONDS - start)) s"
    else
        local runs
        runs=$(sed -n -E 's/^Done ([0-9]+) runs.*/\1/p' "$build/$target.log")
        echo "fuzz: $target passed, ${runs:-?} runs in $((SECONDS - start)) s"
    fi
}

# The longest first, so that the stage takes about as long as the longest.
ordered=()
for target in "${targets[@]}"; do
    [ "$(seconds_for "$target")" -gt 20 ] && ordered+=("$target")
done
for target in "${targets[@]}"; do
    [ "$(seconds_for "$target")" -gt 20 ] || ordered+=("$target")
done

slots=$(nproc)
((slots > 9)) && slots=9
echo "fuzz: ${#targets[@]} targets, $slots side by side"
running=0
for target in "${ordered[@]}"; do
    seconds=$(seconds_for "$target")
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    rm -f "$build/$target.status"
    if ((running >= slots)); then
        wait -n || true
        running=$((running - 1))
    fi
    fuzz_one "$target" "$seconds" &
    running=$((running + 1))
done
wait

status=0
for target in "${targets[@]}"; do
    if [ "$(cat "$build/$target.status" 2>/dev/null || echo 1)" != 0 ]; then
        echo "fuzz: $target FAILED, the end of build-fuzz/$target.log:"
        tail -40 "$build/$target.log"
        status=1
    fi
done
exit $status
