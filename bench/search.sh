#!/usr/bin/env bash
# Times the two search scans against grep -c -i -F and rg -c -i -F over the
# same file list, at 10,000, 100,000, 1,000,000 and 4,000,000 files (SIZES
# sets others), for a rare text, a common one (more than 2,000 matches, so
# the results list fills) and one whose pieces are common but which matches
# rarely; then the peak memory of each scan by size, and the time to open an
# area of 2,000 files and to load the File Areas list.  Every figure is the
# best of ROUNDS runs (default 5) on a warm page cache; grep and rg are timed
# as commands (their start-up included), the scans inside the program.
# Then what the user sees: the same searches in the real program on a
# pseudo-terminal (tmux, 80x25), from the Enter that ends the search prompt
# to the results drawn, beside rg's whole command and the in-process scans
# (TERMINAL=0 leaves that out; TERMINAL_SIZES sets its sizes, default SIZES).
# Between the two, tarvek --search as a whole command from the shell.  Last,
# one thread's look through data records (MB/s), and the area timings.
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
cmake --build "$build" --target make_file_list search_bench tarvek -j8 >/dev/null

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
declare -A names_kib full_kib rg_at names_at full_at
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
        rg_at[$n,$text]=$rg_s; names_at[$n,$text]=$names_s; full_at[$n,$text]=$full_s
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

# ------------------------------------------------------- from the shell
# tarvek --search as a whole command (start-up, every database opened, the
# lines written to a file), timed as rg is, for a rare text and one that is
# nowhere; with its peak memory (the kernel's maximum resident size of the
# command, read by python3 when it is there).
shell_dir="$work/shell"
rm -rf "$shell_dir"; mkdir -p "$shell_dir"
cp "$build/tarvek" "$shell_dir/"
peak_kib() { # command...: the peak resident KiB of the command, or - without python3
    command -v python3 >/dev/null 2>&1 || { echo -; return; }
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
declare -A shell_kib
echo
echo "tarvek --search from the shell, whole command against rg -c -i -F's (best of $rounds; x/rg against rg_s):"
printf '%9s %-17s %8s %8s %6s %8s %6s %9s\n' files text rg_s full_s "f/rg" names_s "n/rg" peak_KiB
for n in $sizes; do
    id="S$n"
    [ -f "$id.IDX" ] || continue
    rm -f "$shell_dir"/S*.*
    for f in "$id".*; do ln "$f" "$shell_dir/$f" 2>/dev/null || cp "$f" "$shell_dir/$f"; done
    for text in "F00001" "QQXQQ NOWHERE"; do
        rg_s=-
        [ $have_rg = 1 ] && rg_s=$(command_seconds rg -c -i -F "$text" "list-$n.lst")
        full_s=$(command_seconds "$shell_dir/tarvek" --search "$text" --tsv)
        names_s=$(command_seconds "$shell_dir/tarvek" --search "$text" --names --tsv)
        kib=$(peak_kib "$shell_dir/tarvek" --search "$text" --tsv)
        [ "$kib" = - ] || [ "${shell_kib[$n]:-0}" -ge "$kib" ] || shell_kib[$n]=$kib
        if [ "$rg_s" != - ]; then
            printf '%9d %-17s %8.4f %8.4f %6.2f %8.4f %6.2f %9s\n' "$n" "\"$text\"" "$rg_s" "$full_s" \
                "$(calc "$full_s / $rg_s")" "$names_s" "$(calc "$names_s / $rg_s")" "$kib"
        else
            printf '%9d %-17s %8s %8.4f %6s %8.4f %6s %9s\n' "$n" "\"$text\"" - "$full_s" - "$names_s" - "$kib"
        fi
    done
done
echo "goal: at most 0.5 x rg at 1,000,000 files, for both texts"
if [ -n "${shell_kib[10000]:-}" ] && [ -n "${shell_kib[1000000]:-}" ]; then
    printf 'peak memory ratio 1,000,000 / 10,000 files: %.2f (goal at most 1.2)\n' \
        "$(calc "${shell_kib[1000000]} / ${shell_kib[10000]}")"
fi
rm -rf "$shell_dir"

# ---------------------------------------------------------------- in a terminal
if [ "${TERMINAL:-1}" = 1 ] && command -v tmux >/dev/null 2>&1; then
    socket="tarvek-bench-search-$$"
    term="$work/terminal"
    tm() { tmux -L "$socket" "$@"; }
    stop_terminal() {
        tm kill-server 2>/dev/null || true
        rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
        rm -rf "$term"
    }
    trap stop_terminal EXIT
    screen() { tm capture-pane -p -t bench 2>/dev/null || true; }
    # until SECONDS COMMAND...: runs COMMAND every 2 ms until it succeeds; false after SECONDS.
    until_true() {
        local deadline=$((SECONDS + $1)); shift
        until "$@"; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.002; done
    }
    shows() { screen | grep -qF -- "$1"; }
    gone() { ! screen | grep -qF -- "$1"; }
    # The results of TEXT are drawn: the list's title is there, the searching notice gone.
    results_drawn() { local s; s=$(screen); grep -qF -- "Search : \"$1\"" <<<"$s" && ! grep -qF "SEARCHING FILES" <<<"$s"; }
    # search KIND TEXT: one search from the File Areas list; prints the seconds from Enter to the results.
    search() {
        local t0 t1
        tm send-keys -t bench M-s
        until_true 10 shows "Search just the filenames" || { echo "no search question" >&2; screen >&2; return 1; }
        if [ "$1" = names ]; then tm send-keys -t bench Enter; else tm send-keys -t bench n; fi
        until_true 10 shows "Enter Search String" || { echo "no search prompt" >&2; screen >&2; return 1; }
        tm send-keys -t bench -l "$2"
        until_true 10 shows "Enter Search String : $2" || { echo "the text did not show" >&2; screen >&2; return 1; }
        t0=$EPOCHREALTIME; tm send-keys -t bench Enter
        until_true 120 results_drawn "$2" || { echo "no results for $2" >&2; screen >&2; return 1; }
        t1=$EPOCHREALTIME
        tm send-keys -t bench Escape
        until_true 10 gone "Search : " || { echo "the results did not close" >&2; return 1; }
        calc "$t1 - $t0"
    }
    # What the harness itself takes (a key sent, the screen polled): F2 and the About box, which shows at once.
    harness() {
        local t0 t1
        t0=$EPOCHREALTIME; tm send-keys -t bench F2
        until_true 10 shows "Press ESC to exit About" || return 1
        t1=$EPOCHREALTIME
        tm send-keys -t bench Escape
        until_true 10 gone "Press ESC to exit About" || return 1
        calc "$t1 - $t0"
    }
    best_of() { printf '%s\n' "$@" | sort -g | head -1; }

    echo
    echo "in the real program on a pseudo-terminal (tmux 80x25): from the Enter of the search prompt to the results"
    echo "drawn, best of $rounds, beside rg's whole command and the in-process scans above (x/rg: against rg_s)"
    printf '%9s %-17s %8s | %-31s | %-31s |\n' "" "" "" "      in the terminal" "      in-process (best of $rounds)"
    printf '%9s %-17s %8s | %8s %6s %8s %6s | %8s %6s %8s %6s | %9s\n' files text rg_s names_s "n/rg" full_s "f/rg" \
        names_s "n/rg" full_s "f/rg" harness_s
    for n in ${TERMINAL_SIZES:-$sizes}; do
        id="S$n"
        [ -f "$id.IDX" ] || continue
        rm -rf "$term"; mkdir -p "$term/qwk" "$term/rep"
        cp "$build/tarvek" "$term/"
        for f in "$id".*; do ln "$f" "$term/$f" 2>/dev/null || cp "$f" "$term/$f"; done
        printf 'QWK=%s/qwk\r\nREP=%s/rep\r\n' "$term" "$term" >"$term/CONFIG.OLX"
        "$build/search_bench" xrf "$id" "$term"
        tm new-session -d -x 80 -y 25 -s bench \
            "cd '$term' && exec env LANG=C.UTF-8 TERM=tmux-256color TARVEK='$term' ./tarvek"
        until_true 30 shows "Database File Lists" || { echo "the program did not start" >&2; screen >&2; exit 1; }
        tm send-keys -t bench Enter
        until_true 60 shows "File Areas" || { echo "no File Areas list" >&2; screen >&2; exit 1; }
        floor=(); for ((i = 0; i < rounds; i++)); do floor+=("$(harness)"); done
        floor_s=$(best_of "${floor[@]}")
        for text in "${texts[@]}"; do
            names=(); full=()
            for ((i = 0; i < rounds; i++)); do
                names+=("$(search names "$text")"); full+=("$(search full "$text")")
            done
            names_s=$(best_of "${names[@]}"); full_s=$(best_of "${full[@]}")
            rg_s=${rg_at[$n,$text]}
            inproc_names=${names_at[$n,$text]}; inproc_full=${full_at[$n,$text]}
            if [ "$rg_s" != - ]; then
                printf '%9d %-17s %8.4f | %8.4f %6.2f %8.4f %6.2f | %8.4f %6.2f %8.4f %6.2f | %9.4f\n' "$n" "\"$text\"" \
                    "$rg_s" "$names_s" "$(calc "$names_s / $rg_s")" "$full_s" "$(calc "$full_s / $rg_s")" \
                    "$inproc_names" "$(calc "$inproc_names / $rg_s")" "$inproc_full" "$(calc "$inproc_full / $rg_s")" \
                    "$floor_s"
            else
                printf '%9d %-17s %8s | %8.4f %6s %8.4f %6s | %8.4f %6s %8.4f %6s | %9.4f\n' "$n" "\"$text\"" - \
                    "$names_s" - "$full_s" - "$inproc_names" - "$inproc_full" - "$floor_s"
            fi
        done
        tm kill-session -t bench 2>/dev/null || true
        rm -rf "$term"
    done
    echo "the terminal figures include the harness (harness_s: a key sent and the screen polled every 2 ms, timed on F2)"
fi

echo
biggest=${sizes##* }
# The full-text look through data records alone, on one thread: what one
# worker does with a block once it is read.
echo "one thread looking through the first 8 MiB of S$biggest.DAT in 64 KiB blocks (best of $rounds):"
for text in "${texts[@]}"; do
    printf '  %-17s %s\n' "\"$text\"" "$("$build/search_bench" kernel "S$biggest" "$text" "$rounds")"
done
echo
[ -f list-10.lst ] || "$build/make_file_list" 10 list-10.lst
"$build/search_bench" lists "S$biggest" list-10.lst
rm -f SMALL.* AREA2K.* area2k.lst cmd.out
