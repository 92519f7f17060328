#!/usr/bin/env bash
# Builds every fuzz/*_fuzz.cpp target with clang and libFuzzer and runs each
# for FUZZ_SECONDS (default 60 for the import, 20 for the others), inputs up
# to 4 KiB, keeping a corpus per target under build-fuzz.  Fails when a
# target finds a crash.  Without clang++ fuzzing is skipped.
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

status=0
for target in "${targets[@]}"; do
    if [ -n "${FUZZ_SECONDS:-}" ]; then
        seconds=$FUZZ_SECONDS
    elif [ "$target" = import_fuzz ]; then
        seconds=60
    else
        seconds=20
    fi
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    if [ "$target" = import_fuzz ] && [ -z "$(ls -A "$corpus")" ]; then
        printf 'File listing date: 01-01-95\n**** Utilities\nPKZ204G.EXE    202,574  01-02-93 | PKZIP archiver\n         17            15-03-94 | version 2.04g\n' \
            > "$corpus/seed-list"
    fi
    echo "== $target: $seconds s"
    if ! "$build/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
            -artifact_prefix="$build/$target-" "$corpus" >"$build/$target.log" 2>&1; then
        echo "$target FAILED (see $build/$target.log)"
        tail -40 "$build/$target.log"
        status=1
    else
        tail -1 "$build/$target.log"
    fi
done
exit $status
