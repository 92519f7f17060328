#!/usr/bin/env bash
# How often Tarvek wakes up while it waits for a key, at three places: the
# yes/no box, a list screen and the line editor (whose cursor blinks).  Runs
# the real program in an 80x25 tmux pane and reads, over a quiet interval,
# the kernel's count of the times the program went to sleep and woke again
# (voluntary context switches) and its processor time; with strace present
# it also counts the system calls of a few seconds.  For reference the same
# figures are taken of `sleep`, which never wakes.
#   BENCH_BUILD=DIR  build folder to use (default build-bench)
#   IDLE_SECONDS=N   length of each interval (default 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$root/build-bench}"
seconds="${IDLE_SECONDS:-10}"
work=$(mktemp -d)
sock="tarvek-idle-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEK_TESTS=OFF >/dev/null
cmake --build "$build" --target tarvek make_file_list import_bench -j8 >/dev/null 2>&1

cd "$work"
"$build/make_file_list" 200 LIST.TXT >/dev/null
"$build/import_bench" LIST.TXT BENCH >/dev/null
field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }
{ field LIST.TXT 13; field BENCH 9; field "BENCH CALLER" 26; printf '\001\000'; } > TARVEK.XRF
cp "$build/tarvek" .

tmux -L "$sock" new-session -d -x 80 -y 25 -s idle \
    "cd '$work' && echo \$\$ > tarvek.pid && LANG=C.UTF-8 TERM=tmux-256color exec ./tarvek /m:BENCH"
wait_for() { # text: waits up to 10 s for it on the screen
    for _ in $(seq 100); do
        tmux -L "$sock" capture-pane -p -t idle | grep -qF "$1" && return 0
        sleep 0.1
    done
    echo "timed out waiting for: $1" >&2; exit 1
}
switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }
ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
measure() { # label pid: wake-ups and processor time over the interval
    local label=$1 pid=$2 s0 t0 s1 t1 calls=""
    sleep 1
    s0=$(switches "$pid"); t0=$(ticks "$pid")
    sleep "$seconds"
    s1=$(switches "$pid"); t1=$(ticks "$pid")
    if command -v strace >/dev/null; then
        timeout -s INT 3 strace -c -f -p "$pid" -o "$work/strace.txt" 2>/dev/null || true
        calls=$(awk '$NF == "total" { print (NF >= 6 ? $(NF-2) : $(NF-1)) }' "$work/strace.txt" 2>/dev/null)
        calls="  system calls in 3 s: ${calls:-0}"
    fi
    printf '%-28s wake-ups/s: %7.1f   processor: %5.2f %%%s\n' "$label" \
        "$(echo "($s1 - $s0) / $seconds" | bc -l)" \
        "$(echo "($t1 - $t0) * 100 / $(getconf CLK_TCK) / $seconds" | bc -l)" "$calls"
}

pid=$(cat tarvek.pid)
echo "idle for ${seconds} s at each place (Tarvek pid $pid):"
wait_for "Would you like to add any file requests?"
measure "yes/no box" "$pid"
tmux -L "$sock" send-keys -t idle y
wait_for "File Areas"
measure "list screen (File Areas)" "$pid"
tmux -L "$sock" send-keys -t idle M-e
wait_for "Please Enter Requested Filename"
measure "line editor (blinking)" "$pid"
tmux -L "$sock" send-keys -t idle Escape
sleep $((seconds + 5)) & ref=$!
measure "reference: sleep" "$ref"
kill "$ref" 2>/dev/null || true
