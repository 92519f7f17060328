#!/usr/bin/env bash
# Times the two search scans against grep -c -i -F on the same file list (a
# text with few matches and one with more than 2,000), opening an area of
# 2,000 files, and loading the File Areas list (2,000 areas) of a
# 1,000,000-file database against that of a 10-file database.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$root/build-bench}"
work="${BENCH_DIR:-$build/search-work}"
big=${BIG_FILES:-1000000}
small=${SMALL_FILES:-10}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEK_TESTS=OFF >/dev/null
cmake --build "$build" --target make_file_list search_bench -j"$(nproc)" >/dev/null

mkdir -p "$work"
cd "$work"
# The big list is kept between runs while its size stays the same.
if [ ! -f big.lst ] || [ "$(cat big.count 2>/dev/null)" != "$big" ]; then
    "$build/make_file_list" "$big" big.lst
    echo "$big" > big.count
fi
"$build/make_file_list" "$small" small.lst
cat big.lst >/dev/null   # warm the page cache

printf 'list: %d files, %.1f MiB (best of 5 runs each)\n' "$big" \
    "$(awk "BEGIN { print $(stat -c %s big.lst) / 1048576 }")"
"$build/search_bench" big.lst small.lst
rm -f BIG.* SMALL.* AREA2K.* area2k.lst grep.out
