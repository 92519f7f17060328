#!/usr/bin/env bash
# import_kill.sh BINARY: imports a big file list over an existing database in
# the real program, driven in a terminal (tmux), and kills it with SIGKILL at
# a random moment of the import, FAULT_RUNS times (30 by default).  After each
# kill the program is started once more (without a terminal it ends right
# after its start-up, which finishes or clears what the killed copy left);
# then the three database files and the index the import keeps of the
# database it replaces (.PRV) must be byte for byte the old set or the new
# one, and none of the program's temporaries may be left.  The moments come
# from a seed the script prints; FAULT_SEED=N repeats them (as fractions of
# the import's measured time).
set -euo pipefail
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
runs=${FAULT_RUNS:-30}
files=${FAULT_FILES:-300000}
seed=${FAULT_SEED:-$(od -An -N2 -tu2 /dev/urandom | tr -d ' ')}
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/screen_waits.bash"

for tool in tmux zip; do
    if ! command -v "$tool" >/dev/null; then
        echo "import kills: skipped, $tool missing"
        exit 0
    fi
done

echo "import kills: seed $seed (FAULT_SEED=$seed repeats these moments)"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvek-import-kill-XXXXXX")
socket="tarvek-fault-$$"
session=""
cleanup() {
    [ -z "$session" ] || tmux -L "$socket" kill-session -t "$session" 2>/dev/null || true
    tmux -L "$socket" kill-session -t keeper 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
    rm -rf "$work"
}
trap cleanup EXIT
# A session that outlives each run's, so that one tmux server serves them all.
tmux -L "$socket" new-session -d -s keeper "sleep 3600"

cp "$binary" "$work/tarvek"
mkdir "$work/qwk" "$work/rep" "$work/src" "$work/old" "$work/new"
printf 'QWK=%s/qwk\r\nREP=%s/rep\r\n' "$work" "$work" > "$work/CONFIG.OLX"
cp "$root/demo/CONTROL.DAT" "$work/src/"
(cd "$work/src" && zip -q ../qwk/DEMOBBS.QWK CONTROL.DAT)
cp "$root/demo/DEMOBBS.TXT" "$work/SMALL.TXT"
# The big list: areas of 500 files, each file on two lines in the list's columns.
awk -v n="$files" 'BEGIN {
    printf "File listing date: 22-12-94\r\n"
    for (i = 0; i < n; i++) {
        if (i % 500 == 0) printf "**** Area %05d of the kill test\r\n", i / 500 + 1
        printf "F%07d.ZIP%10d  %02d-%02d-%02d | file number %d of the big list\r\n", i, i * 7 + 1, i % 28 + 1, i % 12 + 1, i % 100, i
        printf "       %5d            %02d-%02d-%02d | its second line\r\n", i % 999, i % 28 + 1, i % 12 + 1, i % 100
    }
}' > "$work/BIG.TXT"

db=(DEMOBBS.DAT DEMOBBS.IDX DEMOBBS.ARX DEMOBBS.PRV)
count=0

# Screen text of the session.
screen() { fault_screen "$session"; }
# start LIST: the import of LIST up to the moment its conference is chosen.
start() {
    count=$((count + 1))
    session="kill-$count"
    rm -f "$work/pid"
    tmux -L "$socket" new-session -d -x 80 -y 25 -s "$session" \
        "cd '$work' && env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color TARVEK='$work' sh -c 'echo \$\$ > pid; exec ./tarvek $1'; true"
    wait_for "$session" "QWK Packets" 10 || { echo "no packet list"; screen; exit 1; }
    tmux -L "$socket" send-keys -t "$session" Enter
    wait_for "$session" "Conferences" 10 || { echo "no conference list"; screen; exit 1; }
}
choose_conference() { tmux -L "$socket" send-keys -t "$session" Enter; }
# Closes the session and waits for its copy to end: one that was hung up
# still puts the database it has just imported in place before it ends.
close_session() {
    local pid
    pid=$(cat "$work/pid" 2>/dev/null || true)
    tmux -L "$socket" kill-session -t "$session" 2>/dev/null || true
    for ((wait = 0; wait < 3000 && ${#pid} > 0; wait++)); do
        [ -e "/proc/$pid" ] || break
        sleep 0.01
    done
}
# An uninterrupted import of LIST; the messages of a list seen for the first time are answered.
import_whole() {
    start "$1"
    choose_conference
    local deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        local text
        text=$(screen)
        if grep -qF "File Areas" <<<"$text"; then break; fi
        if grep -qE "has not been applied before|will be applied to BBS" <<<"$text"; then
            tmux -L "$socket" send-keys -t "$session" Enter
            sleep 0.2
        fi
        sleep 0.02
    done
    wait_for "$session" "File Areas" 1 || { echo "the import of $1 did not finish"; screen; exit 1; }
    tmux -L "$socket" send-keys -t "$session" Escape
    close_session
}
same_as() { # DIR: whether the database equals the set kept in DIR
    local f
    for f in "${db[@]}"; do cmp -s "$work/$f" "$work/$1/$f" || return 1; done
}

# The old set, the new set, and how long an import of the big list takes.
# The old set's kept index is the big list's, the new set's the small one's.
import_whole BIG.TXT
import_whole SMALL.TXT
for f in "${db[@]}"; do cp "$work/$f" "$work/old/"; done
import_whole BIG.TXT
for f in "${db[@]}"; do cp "$work/$f" "$work/new/"; done
for f in "${db[@]}"; do cp "$work/old/$f" "$work/"; done
start BIG.TXT
t0=$(date +%s.%N)
choose_conference
wait_for "$session" "File Areas" 60 || { echo "the timed import did not finish"; exit 1; }
took=$(awk "BEGIN { print $(date +%s.%N) - $t0 }")
# The new files are flushed to the disk and renamed into place after the list
# is on the screen: the kills are spread over that time too.
for ((wait = 0; wait < 3000; wait++)); do
    ls -A "$work" | grep -q '^\.tarvek-db-' || break
    sleep 0.005
done
settled=$(awk "BEGIN { print $(date +%s.%N) - $t0 }")
close_session
same_as new || { echo "an uninterrupted import did not give the new set"; exit 1; }

old=0 new=0 mixed=0 left=0
for ((run = 0; run < runs; run++)); do
    for f in "${db[@]}"; do cp "$work/old/$f" "$work/"; done
    start BIG.TXT
    # The moment of this run, from the seed alone: a share of 1.2 times the settled import.
    share=$(awk -v seed="$seed" -v run="$run" 'BEGIN { srand(seed * 1000 + run); printf "%.4f", rand() * 1.2 }')
    delay=$(awk -v t="$settled" -v share="$share" 'BEGIN { printf "%.3f", share * t }')
    choose_conference
    sleep "$delay"
    pid=$(cat "$work/pid")
    kill -9 "$pid" 2>/dev/null || true
    # Until it has quite gone its lock and temporaries are those of a running copy.
    # The shell in the terminal collects it (a kill in the middle of a flush to
    # the disk takes effect when the flush is done); then the terminal is closed.
    for ((wait = 0; wait < 3000 && ${#pid} > 0; wait++)); do
        [ -e "/proc/$pid" ] || break
        sleep 0.01
    done
    [ ! -e "/proc/$pid" ] || echo "run $run: the killed copy was still there after 30 s" >&2
    tmux -L "$socket" kill-session -t "$session" 2>/dev/null || true
    # The next start: without a terminal it ends after finishing what was left.
    (cd "$work" && TARVEK="$work" ./tarvek </dev/null >/dev/null 2>&1) || true
    if same_as old; then old=$((old + 1)); elif same_as new; then new=$((new + 1)); else
        mixed=$((mixed + 1))
        echo "run $run (killed at $share of the import's time): neither the old set nor the new one" >&2
    fi
    if ls -A "$work" | grep '^\.tarvek-' | grep -qv '\.lock$'; then
        left=$((left + 1))
        echo "run $run (killed at $share of the import's time): temporaries left" >&2
        ls -A "$work" | grep '^\.tarvek-' >&2
        (cd "$work" && rm -f .tarvek-*[!k])
    fi
done
echo "an import of $files files took about $took s in the terminal, $settled s until it was in place"
echo "import kills: seed $seed, $runs runs, $((old + new)) old-or-new ($old old, $new new), $mixed mixed, $left with temporaries left"
[ "$mixed" -eq 0 ] && [ "$left" -eq 0 ]
