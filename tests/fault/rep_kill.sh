#!/usr/bin/env bash
# Kills the real program with kill -9 (its archiver child too) at random
# moments after F10, over a REP packet holding an ordinary reply of about a
# megabyte and two old requests, with a file just tagged; ZIP and ARJ packets
# by turns.  After each kill the packet must hold the old message file or
# the new one, the reply whole, and its other member; the next start must
# remove what the killed copy left in the REP folder.
#   bash tests/fault/rep_kill.sh BINARY     (FAULT_RUNS=N for N runs, default 30)
# The moments come from a seed the script prints; FAULT_SEED=N repeats them.
set -uo pipefail

binary=$(realpath "${1:?usage: rep_kill.sh BINARY}")
fixture="$(dirname "$binary")/rep_kill_fixture"
runs=${FAULT_RUNS:-30}
source "$(dirname "$0")/screen_waits.bash"
seed=${FAULT_SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
for tool in tmux zip unzip arj; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "rep kills: skipped, $tool is not installed"
        exit 0
    fi
done
[ -x "$fixture" ] || { echo "rep kills: $fixture missing"; exit 1; }

echo "rep kills: seed $seed (FAULT_SEED=$seed repeats these moments)"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvek-rep-kill-XXXXXX")
session="tarvek-rep-kill-$$"
# A tmux server of this run's own, so that runs side by side share nothing.
socket="tarvek-fault-$$"
tmux() { command tmux -L "$socket" "$@"; }
cleanup() {
    tmux kill-session -t "$session" 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
    rm -rf "$work"
}
trap cleanup EXIT

# The moment of run RUN in milliseconds below LIMIT, from the seed alone.
moment_ms() {
    awk -v seed="$seed" -v run="$1" -v limit="$2" 'BEGIN { srand(seed * 1000 + run); printf "%d", rand() * limit }'
}

# The program and every process under it, by id.
tree_of() {
    local pid=$1 child
    echo "$pid"
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
        tree_of "$child"
    done
}
# The message file of a packet, or nothing.
message_of() {
    local rep=$1 out=$2
    if [ "$(head -c 2 "$rep" | od -An -tx1 | tr -d ' ')" = "504b" ]; then
        unzip -p "$rep" DEMO.MSG >"$out" 2>/dev/null
    else
        rm -rf "$work/peek" && mkdir "$work/peek"
        (cd "$work/peek" && arj e -y "$rep" >/dev/null 2>&1)
        cp "$work/peek/DEMO.MSG" "$out" 2>/dev/null || : >"$out"
    fi
}
member_of() {
    local rep=$1
    if [ "$(head -c 2 "$rep" | od -An -tx1 | tr -d ' ')" = "504b" ]; then
        unzip -p "$rep" ATTACH.TXT 2>/dev/null
    else
        cat "$work/peek/ATTACH.TXT" 2>/dev/null
    fi
}
start() {
    tmux new-session -d -s "$session" -x 80 -y 25 -c "$1" \
        "env LANG=C.UTF-8 TARVEK='$1' ./tarvek; sleep 30" || return 1
}

# The template: program folder, database, REP packets of both kinds.
template="$work/template"
mkdir -p "$template/rep" "$template/qwk"
cp "$binary" "$template/tarvek"
printf 'QWK=%s\r\nREP=%s\r\n' "$template/qwk" "$template/rep" >"$template/CONFIG.OLX"
"$fixture" make "$template" || { echo "rep kills: fixture failed"; exit 1; }
cp "$template/rep/DEMO.MSG" "$work/old.msg"
printf 'another member' >"$template/rep/ATTACH.TXT"
(cd "$template/rep" && zip -q ../zip.rep DEMO.MSG ATTACH.TXT && arj a -y ../arj.rep DEMO.MSG ATTACH.TXT >/dev/null) ||
    { echo "rep kills: packing the fixture failed"; exit 1; }
rm "$template/rep/DEMO.MSG" "$template/rep/ATTACH.TXT"

old=0 new=0 bad=0 setup=0 litter=0 in_archiver=0
for ((run = 0; run < runs; run++)); do
    kind=$([ $((run % 2)) -eq 0 ] && echo zip || echo arj)
    dir="$work/run"
    rm -rf "$dir" && cp -a "$template" "$dir"
    printf 'QWK=%s\r\nREP=%s\r\n' "$dir/qwk" "$dir/rep" >"$dir/CONFIG.OLX"
    cp "$dir/$kind.rep" "$dir/rep/DEMO.REP"

    start "$dir"
    if ! wait_for "$session" "Database File Lists"; then setup=$((setup + 1)); tmux kill-session -t "$session"; continue; fi
    tmux send-keys -t "$session" Enter
    wait_for "$session" "  1 Utilities" && tmux send-keys -t "$session" Enter
    wait_for "$session" " PKZ204G.EXE" && tmux send-keys -t "$session" Enter
    wait_for "$session" "Enter a password" && tmux send-keys -t "$session" Enter
    if ! wait_gone "$session" "Enter a password"; then setup=$((setup + 1)); tmux kill-session -t "$session"; continue; fi
    pid=$(tmux display-message -p -t "$session" '#{pane_pid}')
    program=$(ps -o pid= --ppid "$pid" | head -1 | tr -d ' ')

    # Somewhere in the writing and packing, or just after it: F10 takes about
    # 60 ms with zip and 170 ms with arj here.
    window=$([ "$kind" = zip ] && echo 90 || echo 220)
    ms=$(moment_ms "$run" "$window")
    tmux send-keys -t "$session" F10
    sleep "0.$(printf '%03d' "$ms")"
    if [ -n "$program" ]; then
        pids=$(tree_of "$program")
        kill -9 $pids 2>/dev/null
        [ "$(echo "$pids" | wc -l)" -gt 1 ] && in_archiver=$((in_archiver + 1))
        # Until the shell of the pane has reaped it: a zombie still looks like
        # a running copy to the next start (and nothing reaps orphans here).
        for ((i = 0; i < 100; i++)); do
            [ -z "$(ps -o stat= -p "$program" 2>/dev/null)" ] && break
            sleep 0.02
        done
    fi
    tmux kill-session -t "$session" 2>/dev/null

    verdict="bad: no REP packet"
    if [ -f "$dir/rep/DEMO.REP" ]; then
        message_of "$dir/rep/DEMO.REP" "$work/got.msg"
        verdict=$("$fixture" check "$work/old.msg" "$work/got.msg")
        if [ "$(member_of "$dir/rep/DEMO.REP")" != "another member" ]; then
            verdict="bad: the other member is gone"
        fi
    fi
    case "$verdict" in
        old) old=$((old + 1)) ;;
        new) new=$((new + 1)) ;;
        *) bad=$((bad + 1)); echo "run $run ($kind, killed $ms ms after F10): $verdict" ;;
    esac

    # Every few runs, a new start must clear what the killed copy left behind.
    if [ $((run % 5)) -eq 4 ]; then
        start "$dir"
        wait_for "$session" "Database File Lists" && tmux send-keys -t "$session" Enter
        wait_for "$session" "  1 Utilities" && tmux send-keys -t "$session" Escape
        sleep 0.3
        tmux kill-session -t "$session" 2>/dev/null
        left=$(ls -A "$dir/rep" | grep -v '^DEMO.REP$')
        if [ -n "$left" ]; then
            litter=$((litter + 1))
            echo "run $run ($kind): left in the REP folder: $left"
        fi
    fi
done

echo "rep kills: seed $seed, $runs runs ($in_archiver with the archiver running), $((old + new)) old-or-new ($old old, $new new), $bad lost or mixed, $litter with temporaries left, $setup not started"
[ "$bad" -eq 0 ] && [ "$litter" -eq 0 ] && [ "$setup" -eq 0 ]
