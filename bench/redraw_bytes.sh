#!/usr/bin/env bash
# Counts the bytes Tarvek sends to the terminal for one Down key in a full
# 19-row file list: once when the bar moves within the page, once when the
# window scrolls by a line.  Runs the real program in an 80x25 tmux pane and
# captures its output with pipe-pane.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BENCH_BUILD:-$root/build-bench}"
work=$(mktemp -d)
sock="tarvek-redraw-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEK_TESTS=OFF >/dev/null
cmake --build "$build" --target tarvek make_file_list import_bench -j"$(nproc)" >/dev/null

cd "$work"
"$build/make_file_list" 40000 LIST.TXT            # 2,000 areas of 20 files
"$build/import_bench" LIST.TXT BENCH >/dev/null
field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }
{ field LIST.TXT 13; field BENCH 9; field "BENCH CALLER" 26; printf '\001\000'; } > TARVEK.XRF
cp "$build/tarvek" .

tmux -L "$sock" new-session -d -x 80 -y 25 -s redraw \
    "cd '$work' && LANG=C.UTF-8 TERM=tmux-256color ./tarvek /m:BENCH; sleep 60"
wait_for() { # text: waits up to 10 s for it on the screen
    for _ in $(seq 100); do
        tmux -L "$sock" capture-pane -p -t redraw | grep -qF "$1" && return 0
        sleep 0.1
    done
    echo "timed out waiting for: $1" >&2; exit 1
}
key_bytes() { # key: bytes sent for that one key
    rm -f out.bin
    tmux -L "$sock" pipe-pane -O -t redraw "cat > '$work/out.bin'"
    sleep 0.3
    tmux -L "$sock" send-keys -t redraw "$1"
    sleep 0.5
    tmux -L "$sock" pipe-pane -t redraw
    sleep 0.2
    stat -c %s out.bin
}

wait_for "Would you like to add any file requests?"
tmux -L "$sock" send-keys -t redraw y
wait_for "File Areas"
tmux -L "$sock" send-keys -t redraw Enter
wait_for "F0000018"
within=$(key_bytes Down)
for _ in $(seq 17); do tmux -L "$sock" send-keys -t redraw Down; sleep 0.05; done
sleep 0.5
scroll=$(key_bytes Down)
echo "bytes for one Down key in a 19-row list (80 columns, two rows are $((2 * 80)) characters):"
echo "  bar moves within the page: $within"
echo "  window scrolls one line:   $scroll"
