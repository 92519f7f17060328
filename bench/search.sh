#!/usr/bin/env bash
# Times the two search scans against grep -c -i -F and rg -c -i -F over the
# same file list, at 10,000, 100,000, 1,000,000 and 4,000,000 files (SIZES
# sets others), for a rare text, a common one (more than 2,000 matches, so
# the results list fills) and one whose pieces are common but which matches
# rarely; then the peak memory of each scan by size, and the time to open an
# area of 2,000 files and to load the File Areas list.  Every figure is the
# best of ROUNDS runs (default 5) on a warm page cache; grep and rg are timed
# as commands (their start-up included), the scans inside the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$root/build-bench}"
work="${BENCH_DIR:-$build/search-work}"
sizes=${SIZES:-"10000 100000 1000000 4000000"}
rounds=${ROUNDS:-5}

# ripgrep is the benchmark's own reference, not something the program needs.
if ! command -v rg >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        apt-get install -y ripgrep >/dev/null 2>&1 ||
            { apt-get update >/dev/null 2>&1 && apt-get install -y ripgrep >/dev/null 2>&1; } || true
    fi
fi
have_rg=0
command -v rg >/dev/null 2>&1 && have_rg=1

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEK_TESTS=OFF >/dev/null
cmake --build "$build" --target make_file_list search_bench -j8 >/dev/null

mkdir -p "$work"
cd "$work"

calc() { # expression: its value, computed by awk
    awk "BEGIN { printf \"%.4f\", $1 }"
}
command_seconds() { # command...: best wall seconds of $rounds runs, output to a file
    local best=999999 t0 t1 i
    for ((i = 0; i < rounds; i++)); do
        # GNU grep stops at the first match when its output is /dev/null: a file it is.
        t0=$EPOCHREALTIME; "$@" >cmd.out || true; t1=$EPOCHREALTIME
        best=$(awk "BEGIN { t = $t1 - $t0; print (t < $best) ? t : $best }")
    done
    echo "$best"
}

texts=("F00001" "ZIP" "VIRUS SCAN DOOR")
declare -A names_kib full_kib
printf '%9s %-17s %8s %8s %8s %8s %8s %8s %8s %11s %9s\n' files text grep_s rg_s names_s "n/rg" full_s "f/rg" \
    "full_s/M" "matches" "list_MiB"
for n in $sizes; do
    # The lists are kept between runs.
    [ -f "list-$n.lst" ] || "$build/make_file_list" "$n" "list-$n.lst"
    id="S$n"
    [ -f "$id.IDX" ] && [ "list-$n.lst" -ot "$id.IDX" ] || "$build/search_bench" import "list-$n.lst" "$id"
    cat "list-$n.lst" "$id.DAT" "$id.IDX" >/dev/null   # warm the page cache
    mib=$(calc "$(stat -c %s "list-$n.lst") / 1048576")
    for text in "${texts[@]}"; do
        grep_s=$(command_seconds grep -c -i -F "$text" "list-$n.lst")
        rg_s=-
        [ $have_rg = 1 ] && rg_s=$(command_seconds rg -c -i -F "$text" "list-$n.lst")
        read -r names_s names_matches names_peak < <("$build/search_bench" scan "$id" names "$text" "$rounds")
        read -r full_s full_matches full_peak < <("$build/search_bench" scan "$id" full "$text" "$rounds")
        # The peak of each scan over the three texts.
        [ "${names_kib[$n]:-0}" -ge "$names_peak" ] || names_kib[$n]=$names_peak
        [ "${full_kib[$n]:-0}" -ge "$full_peak" ] || full_kib[$n]=$full_peak
        if [ $have_rg = 1 ]; then
            names_ratio=$(calc "$names_s / $rg_s"); full_ratio=$(calc "$full_s / $rg_s")
        else
            names_ratio=-; full_ratio=-
        fi
        printf '%9d %-17s %8.4f %8s %8.4f %8s %8.4f %8s %8.4f %5d/%-5d %9.1f\n' "$n" "\"$text\"" "$grep_s" \
            "$(if [ $have_rg = 1 ]; then printf '%.4f' "$rg_s"; else echo -; fi)" \
            "$names_s" "$names_ratio" "$full_s" "$full_ratio" "$(calc "$full_s * 1000000 / $n")" \
            "$names_matches" "$full_matches" "$mib"
    done
done
[ $have_rg = 1 ] || echo "rg not installed: only grep is shown"
echo "goals: names-only at most 0.3 x rg, full text at most 1.0 x rg"

echo
echo "peak resident memory (VmHWM, KiB) of one scan process, by size (the highest of the three texts):"
printf '%9s %10s %10s\n' files names full
for n in $sizes; do
    printf '%9d %10s %10s\n' "$n" "${names_kib[$n]}" "${full_kib[$n]}"
done
if [ -n "${names_kib[10000]:-}" ] && [ -n "${names_kib[1000000]:-}" ]; then
    printf 'ratio 1,000,000 / 10,000 files: names %.2f, full %.2f (goal at most 1.2)\n' \
        "$(calc "${names_kib[1000000]} / ${names_kib[10000]}")" "$(calc "${full_kib[1000000]} / ${full_kib[10000]}")"
fi

echo
biggest=${sizes##* }
[ -f list-10.lst ] || "$build/make_file_list" 10 list-10.lst
"$build/search_bench" lists "S$biggest" list-10.lst
rm -f SMALL.* AREA2K.* area2k.lst cmd.out
