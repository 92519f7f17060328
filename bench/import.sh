#!/usr/bin/env bash
# Times the file-list import against cp of the same list (both on a warm page
# cache, best of two runs each) and compares the peak memory of importing
# 1,000,000 files with that of 10,000 files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$root/build-bench}"
work="${BENCH_DIR:-$build/import-work}"
big=${BIG_FILES:-1000000}
small=${SMALL_FILES:-10000}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEK_TESTS=OFF >/dev/null
cmake --build "$build" --target make_file_list import_bench -j"$(nproc)" >/dev/null

mkdir -p "$work"
cd "$work"
# The big list is kept between runs while its size stays the same.
if [ ! -f big.lst ] || [ "$(cat big.count 2>/dev/null)" != "$big" ]; then
    "$build/make_file_list" "$big" big.lst
    echo "$big" > big.count
fi
"$build/make_file_list" "$small" small.lst

seconds() { # command...: wall seconds of one run
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    calc "$t1 - $t0"
}
calc() { # expression: its value, computed by awk
    awk "BEGIN { printf \"%.6f\", $1 }"
}
best() { # a b: the smaller
    awk "BEGIN { print ($1 < $2) ? $1 : $2 }"
}
peak_kb() { # command...: peak resident set in KiB
    "$@" | tail -1
}

cat big.lst >/dev/null   # warm the page cache
cp_best=999999; import_best=999999; dd_best=999999
for run in 1 2; do
    rm -f copy.lst
    cp_best=$(best "$cp_best" "$(seconds cp big.lst copy.lst)")
    rm -f copy.lst
    # cp copies inside the kernel (copy_file_range); dd shows a copy through user space.
    dd_best=$(best "$dd_best" "$(seconds dd if=big.lst of=copy.lst bs=1M status=none)")
    rm -f copy.lst
    import_best=$(best "$import_best" "$(seconds "$build/import_bench" big.lst BIG)")
done
rm -f copy.lst

big_kb=$(peak_kb "$build/import_bench" big.lst BIG)
small_kb=$(peak_kb "$build/import_bench" small.lst SMALL)

size_mb=$(calc "$(stat -c %s big.lst) / 1048576")
printf 'list: %d files, %.1f MiB\n' "$big" "$size_mb"
printf 'cp of the list:      %.3f s\n' "$cp_best"
printf 'dd bs=1M of the list: %.3f s\n' "$dd_best"
printf 'import of the list:  %.3f s\n' "$import_best"
printf 'import / cp:         %.2f (goal at most 1.5)\n' "$(calc "$import_best / $cp_best")"
printf 'import / dd:         %.2f\n' "$(calc "$import_best / $dd_best")"
printf 'peak RSS %d files: %d KiB\n' "$big" "$big_kb"
printf 'peak RSS %d files: %d KiB\n' "$small" "$small_kb"
printf 'RSS ratio:           %.2f (goal at most 1.2)\n' "$(calc "$big_kb / $small_kb")"
rm -f BIG.* SMALL.*
