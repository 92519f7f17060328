#!/usr/bin/env bash
# Times the file-list import side by side with copies of the same list, on a
# warm page cache, as medians of five runs, at 10,000, 100,000, 1,000,000 and
# 4,000,000 files (FILE_COUNTS sets others): a fresh import (no database
# there), an import over an existing database, cp, dd through user space, and
# dd flushing its copy to the disk.  An import is timed to the moment its new
# database can be read (what the user waits for); the column "disk" is the
# fresh import until its files were also flushed to the disk and put in place
# (a thread of its own does that while the user reads on; a crash before then
# leaves the old database), to be set against dd+sync.
# Then the peak memory (VmHWM) of each size against that of the smallest.
# TARVEK_PARSE_THREADS sets the parse workers (-1 none) and TARVEK_CHUNK_KB
# the chunks; run under taskset (-c 0, -c 0,1, -c 0-3) for fewer cores.
# TERMINAL=0 leaves out the run in the real program in a terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$root/build-bench}"
work="${BENCH_DIR:-$build/import-work}"
counts=${FILE_COUNTS:-10000 100000 1000000 4000000}
runs=${RUNS:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEK_TESTS=OFF >/dev/null
cmake --build "$build" --target make_file_list import_bench -j8 >/dev/null

mkdir -p "$work"
cd "$work"

seconds() { # command...: wall seconds of one run
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    awk "BEGIN { printf \"%.4f\", $t1 - $t0 }"
}
median() { # values...: the middle one
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
ratio() { # a b: a / b
    awk "BEGIN { printf \"%.2f\", $1 / $2 }"
}

printf '%9s %8s | %7s %7s %7s | %7s %7s %7s | %6s %6s %6s %6s | %8s\n' files MiB cp dd dd+sync fresh again disk \
    f/cp f/dd a/f d/sync 'VmHWM kB'
small_kb=""
declare -A kb_at again_at
for n in $counts; do
    list="list-$n.lst"
    [ -f "$list" ] || "$build/make_file_list" "$n" "$list"
    cat "$list" >/dev/null   # warm the page cache
    cp_t=(); dd_t=(); sync_t=(); fresh_t=(); again_t=(); disk_t=(); kb=0
    for ((r = 0; r < runs; r++)); do
        rm -f copy.lst; cp_t+=("$(seconds cp "$list" copy.lst)")
        rm -f copy.lst; dd_t+=("$(seconds dd if="$list" of=copy.lst bs=1M status=none)")
        rm -f copy.lst; sync_t+=("$(seconds dd if="$list" of=copy.lst bs=1M conv=fsync status=none)")
        rm -f copy.lst BENCH.*
        out=$("$build/import_bench" "$list" BENCH)
        fresh_t+=("$(echo "$out" | sed -n 1p)"); kb=$(echo "$out" | sed -n 2p); disk_t+=("$(echo "$out" | sed -n 3p)")
        out=$("$build/import_bench" "$list" BENCH); again_t+=("$(echo "$out" | sed -n 1p)")
    done
    rm -f copy.lst BENCH.*
    cp_m=$(median "${cp_t[@]}"); dd_m=$(median "${dd_t[@]}"); sync_m=$(median "${sync_t[@]}")
    fresh_m=$(median "${fresh_t[@]}"); again_m=$(median "${again_t[@]}"); disk_m=$(median "${disk_t[@]}")
    [ -n "$small_kb" ] || small_kb=$kb
    kb_at[$n]=$kb
    again_at[$n]=$again_m
    printf '%9d %8.1f | %7.4f %7.4f %7.4f | %7.4f %7.4f %7.4f | %6s %6s %6s %6s | %8d\n' "$n" \
        "$(awk "BEGIN { print $(stat -c %s "$list") / 1048576 }")" "$cp_m" "$dd_m" "$sync_m" "$fresh_m" "$again_m" \
        "$disk_m" "$(ratio "$fresh_m" "$cp_m")" "$(ratio "$fresh_m" "$dd_m")" "$(ratio "$again_m" "$fresh_m")" \
        "$(ratio "$disk_m" "$sync_m")" "$kb"
    last_kb=$kb
done
printf 'goals at 1,000,000 files: fresh / cp at most 1.5, again / fresh at most 1.1\n'
printf 'peak memory, largest against smallest list: %s\n' "$(ratio "$last_kb" "$small_kb")"
if [ -n "${kb_at[1000000]:-}" ] && [ -n "${kb_at[10000]:-}" ]; then
    printf 'peak memory, 1,000,000 files against 10,000: %s (goal at most 1.2)\n' "$(ratio "${kb_at[1000000]}" "${kb_at[10000]}")"
fi

# The real program in a terminal (tmux, 80x25): from the Enter that picks the
# conference to the area list on the screen, for the 1,000,000-file list.
if [ "${TERMINAL:-1}" = 1 ] && command -v tmux >/dev/null && command -v zip >/dev/null && [ -f list-1000000.lst ]; then
    cmake --build "$build" --target tarvek -j8 >/dev/null
    term="$work/terminal"
    socket="tarvek-bench-$$"
    rm -rf "$term"; mkdir -p "$term/qwk" "$term/rep" "$term/src"
    cp "$build/tarvek" "$term/"
    cp list-1000000.lst "$term/BIG.TXT"
    printf 'QWK=%s/qwk\r\nREP=%s/rep\r\n' "$term" "$term" > "$term/CONFIG.OLX"
    cp "$root/demo/CONTROL.DAT" "$term/src/" && (cd "$term/src" && zip -q ../qwk/DEMOBBS.QWK CONTROL.DAT)
    tmux -L "$socket" new-session -d -s keeper "sleep 3600"
    shows() { tmux -L "$socket" capture-pane -p -t "$1" 2>/dev/null | grep -qF "$2"; }
    wait_shows() { # SESSION TEXT: waits at most 60 s
        local deadline=$((SECONDS + 60))
        until shows "$1" "$2"; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.005; done
    }
    term_t=(); floor_t=()
    for ((r = 0; r <= runs; r++)); do
        s="import-$r"
        tmux -L "$socket" new-session -d -x 80 -y 25 -s "$s" \
            "cd '$term' && exec env LANG=C.UTF-8 TERM=tmux-256color TARVEK='$term' ./tarvek BIG.TXT"
        pid=$(tmux -L "$socket" display-message -p -t "$s" '#{pane_pid}')
        wait_shows "$s" "QWK Packets"; tmux -L "$socket" send-keys -t "$s" Enter
        wait_shows "$s" "Conferences"
        t0=$(date +%s.%N); tmux -L "$socket" send-keys -t "$s" Enter
        # The first run sees the list for the first time and is asked twice; it is not counted.
        if [ "$r" -eq 0 ]; then
            wait_shows "$s" "has not been applied before" && tmux -L "$socket" send-keys -t "$s" Enter
            wait_shows "$s" "will be applied to BBS" && tmux -L "$socket" send-keys -t "$s" Enter
        fi
        if ! wait_shows "$s" "File Areas"; then
            echo "the import in the terminal did not finish; the screen:"
            tmux -L "$socket" capture-pane -p -t "$s"
        fi
        t1=$(date +%s.%N)
        [ "$r" -eq 0 ] || term_t+=("$(awk "BEGIN { printf \"%.4f\", $t1 - $t0 }")")
        # What the harness itself adds (keys sent, the screen polled): the About box, which shows at once.
        t0=$(date +%s.%N); tmux -L "$socket" send-keys -t "$s" F2
        wait_shows "$s" "Press ESC to exit About" || echo "the About box did not show"
        t1=$(date +%s.%N)
        [ "$r" -eq 0 ] || floor_t+=("$(awk "BEGIN { printf \"%.4f\", $t1 - $t0 }")")
        tmux -L "$socket" kill-session -t "$s"
        # The hung-up copy still puts its new database in place: the next one waits for it to end.
        deadline=$((SECONDS + 60))
        while [ -d "/proc/$pid" ] && [ $SECONDS -lt $deadline ]; do sleep 0.01; done
    done
    tmux -L "$socket" kill-session -t keeper 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
    rm -rf "$term"
    term_m=$(median "${term_t[@]}"); floor_m=$(median "${floor_t[@]}")
    printf 'in a terminal, import of 1,000,000 files over the last one: %s s (median of %d, screen polled every 5 ms)\n' \
        "$term_m" "$runs"
    printf '  the harness alone (F2, the About box): %s s; the import less that: %s s = %s x again at 1,000,000 above (goal at most 1.1)\n' \
        "$floor_m" "$(awk "BEGIN { printf \"%.4f\", $term_m - $floor_m }")" \
        "$(awk "BEGIN { printf \"%.2f\", ($term_m - $floor_m) / ${again_at[1000000]:-$again_m} }")"
fi
