#!/usr/bin/env bash
# Two running copies of the real program and a "mail reader" share one REP
# packet.  The copies type requests, delete the first of their Tagged Files
# and press F10; the mail reader adds replies, uploads the packet (takes it
# away) or replaces it (uploads it and starts a new one with a reply), at
# random moments between the F10s and while one runs; ZIP and ARJ packets by
# turns.  Every packet uploaded is kept.  After both copies' last F10 the
# packet must hold exactly every reply written and not uploaded, every
# request of either copy not deleted and not uploaded, each once; and no
# reply or request may be in two uploads, or in an upload and the packet.
#   bash tests/fault/rep_share.sh BINARY
#   FAULT_RUNS=N (default 12), REP_SHARE_SEED=S repeats the random moments of a seed.
# The mail reader adds a reply under the packet's lock, as a mail reader
# that reads, changes and writes the packet must; it uploads and replaces
# without it, at any moment.
set -uo pipefail

binary=$(realpath "${1:?usage: rep_share.sh BINARY}")
helpers=$(dirname "$binary")
fixture="$helpers/rep_share_fixture"
database="$helpers/rep_kill_fixture"
runs=${FAULT_RUNS:-12}
source "$(dirname "$0")/screen_waits.bash"
seed=${REP_SHARE_SEED:-$(( $(date +%s) % 100000 ))}
RANDOM=$seed
echo "rep share: seed $seed (REP_SHARE_SEED=$seed repeats it)"
for tool in tmux zip unzip arj flock; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "rep share: skipped, $tool is not installed"
        exit 0
    fi
done
[ -x "$fixture" ] && [ -x "$database" ] || { echo "rep share: helpers missing beside $binary"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvek-rep-share-XXXXXX")
socket="tarvek-rep-share-$$"
t() { tmux -L "$socket" "$@"; }
cleanup() {
    t kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The packet, whatever the letter case of its name; "" when there is none.
packet() { find "$dir/rep" -maxdepth 1 -iname demo.rep -print -quit; }
# What tells one state of the packet from another.
identity() {
    local p
    p=$(packet)
    [ -n "$p" ] && stat -c '%i %s %y' "$p" || echo none
}
lock_held() { ! flock -n "$dir/.tarvek-DEMO.rep.lock" true; }

# The messages of a packet ("reply S" / "request T" lines), in order.
messages_of() {
    local rep=$1 peek="$work/peek"
    rm -rf "$peek" && mkdir "$peek"
    if [ "$(head -c 2 "$rep" | od -An -tx1 | tr -d ' ')" = "504b" ]; then
        (cd "$peek" && unzip -qq -o "$rep" >/dev/null 2>&1)
    else
        (cd "$peek" && arj e -y "$rep" >/dev/null 2>&1)
    fi
    local msg
    msg=$(find "$peek" -maxdepth 1 -iname demo.msg -print -quit)
    [ -n "$msg" ] && "$fixture" list "$msg"
}

# The mail reader.  Adding a reply: the packet unpacked, the reply appended,
# packed again in its own kind (a new one in the run's kind) and put in place.
add_reply() {
    local subject="R$run-$((++replies))" p kind msg peek="$work/mr"
    echo "$subject" >>"$work/written"
    (
        flock -x 9
        p=$(packet)
        identity >"$work/seen"
        rm -rf "$peek" && mkdir "$peek"
        kind=$run_kind
        if [ -n "$p" ]; then
            if [ "$(head -c 2 "$p" | od -An -tx1 | tr -d ' ')" = "504b" ]; then
                kind=zip
                (cd "$peek" && unzip -qq -o "$p" >/dev/null 2>&1)
            else
                kind=arj
                (cd "$peek" && arj e -y "$p" >/dev/null 2>&1)
            fi
        fi
        msg=$(find "$peek" -maxdepth 1 -iname demo.msg -print -quit)
        [ -n "$msg" ] || msg="$peek/DEMO.MSG"
        "$fixture" reply "$msg" "$subject"
        if [ "$kind" = zip ]; then
            (cd "$peek" && zip -q -j new.rep "$(basename "$msg")")
        else
            (cd "$peek" && arj a -y -e new.rep "$(basename "$msg")" >/dev/null)
        fi
        mv "$peek/new.rep" "${p:-$dir/rep/DEMO.REP}"
    ) 9>"$dir/.tarvek-DEMO.rep.lock"
    # A packet other than the one the mail reader left last: a copy wrote it.
    [ "$(cat "$work/seen")" != "$known" ] && copy_wrote=1
    known=$(identity)
}
# Uploading: the packet taken away whole, kept for the check.  `known` is
# the packet as the mail reader left it last; finding another one means a
# copy has written meanwhile (copy_wrote).
upload() {
    local p taken
    p=$(packet)
    [ "$(identity)" != "$known" ] && copy_wrote=1
    if [ -n "$p" ]; then
        taken="$work/uploaded/$run-$((++uploads)).rep"
        mv "$p" "$taken" 2>/dev/null
        [ -e "$taken" ] && [ "$(stat -c '%i %s %y' "$taken")" != "$known" ] && copy_wrote=1
    fi
    known=$(identity)
}
mail_reader() {
    case $((RANDOM % 3)) in
        0) add_reply ;;
        1) upload ;;
        2) upload; add_reply ;;
    esac
}

# A copy types a request of its own.
type_request() {
    local copy=$1 name="$1$run$((++typed)).ZIP"
    t send-keys -t "$copy" M-e
    wait_for "$copy" "Please Enter Requested Filename" || return 1
    t send-keys -t "$copy" -l "$name"
    t send-keys -t "$copy" Enter
    wait_for "$copy" "Enter a password for the selected file ?" || return 1
    t send-keys -t "$copy" Enter
    wait_gone "$copy" "Enter a password for the selected file ?" || return 1
    echo "$name" >>"$work/added"
}
# A copy deletes the first line of its Tagged Files list (another copy's request, it may be).
delete_first() {
    local copy=$1 line name
    t send-keys -t "$copy" F7
    sleep 0.1
    t send-keys -t "$copy" Home
    sleep 0.1
    line=$(t capture-pane -p -t "$copy" | sed -n 4p)
    line=${line##*│}
    name=${line%% *}
    if [ -n "$name" ]; then
        t send-keys -t "$copy" DC
        wait_gone "$copy" "│$name " || return 1
        echo "$name" >>"$work/deleted"
    fi
    t send-keys -t "$copy" F6
    sleep 0.1
}
# A copy presses F10; the mail reader acts at a random moment from then on
# (during the writing or after it), when `act` is 1.  Waits until the copy
# has written (the lock held, the packet changed or a refusal shown) and the
# writing has ended; a refusal is answered with Enter and the F10 given again.
press_f10() {
    local copy=$1 act=$2 i moment acted tries
    for ((tries = 0; tries < 5; tries++)); do
        known=$(identity)
        moment=$((RANDOM % 40))
        acted=$((1 - act))
        copy_wrote=0
        t send-keys -t "$copy" F10
        for ((i = 0; i < 600; i++)); do
            if [ "$acted" -eq 0 ] && [ "$i" -ge "$moment" ]; then
                mail_reader
                acted=1
            fi
            if [ "$copy_wrote" -eq 0 ] && { lock_held || [ "$(identity)" != "$known" ] || screen_has "$copy" "Press any key"; }; then
                copy_wrote=1
            fi
            if [ "$copy_wrote" -eq 1 ] && [ "$acted" -eq 1 ] && ! lock_held && ! screen_has "$copy" "Please wait"; then
                sleep 0.05
                lock_held || screen_has "$copy" "Please wait" || break
            fi
            sleep 0.01
        done
        [ "$copy_wrote" -eq 1 ] || return 1
        if ! screen_has "$copy" "Press any key"; then
            f10s=$((f10s + 1))
            return 0
        fi
        refusals=$((refusals + 1))
        t capture-pane -p -t "$copy" | sed -n 13,14p >>"$work/refusals"
        t send-keys -t "$copy" Enter
        wait_gone "$copy" "Press any key" || return 1
    done
    return 1
}

# The template: program folder with the database DEMO.
template="$work/template"
mkdir -p "$template/rep" "$template/qwk" "$work/uploaded"
cp "$binary" "$template/tarvek"
"$database" make "$template" || { echo "rep share: fixture failed"; exit 1; }
rm -f "$template/rep/DEMO.MSG"

good=0 bad=0 setup=0 f10s=0 refusals=0 during=0 total_uploads=0 total_replies=0
for ((run = 0; run < runs; run++)); do
    run_kind=$([ $((run % 2)) -eq 0 ] && echo zip || echo arj)
    dir="$work/run"
    rm -rf "$dir" "$work/uploaded" && cp -a "$template" "$dir" && mkdir "$work/uploaded"
    printf 'QWK=%s\r\nREP=%s\r\n' "$dir/qwk" "$dir/rep" >"$dir/CONFIG.OLX"
    : >"$work/written"; : >"$work/added"; : >"$work/deleted"; : >"$work/refusals"
    replies=0 uploads=0 typed=0 known=none copy_wrote=0 why="a question at the end"
    add_reply

    ok=1
    for copy in A B; do
        t new-session -d -s "$copy" -x 80 -y 25 -c "$dir" "env LANG=C.UTF-8 TARVEK='$dir' ./tarvek; sleep 60"
        wait_for "$copy" "Database File Lists" && t send-keys -t "$copy" Enter && wait_for "$copy" "  1 Utilities" || ok=0
    done
    if [ "$ok" -eq 0 ]; then
        setup=$((setup + 1))
        echo "run $run: a copy did not start"
        t kill-server 2>/dev/null
        continue
    fi

    for ((step = 0; step < 10 && ok; step++)); do
        copy=$([ $((RANDOM % 2)) -eq 0 ] && echo A || echo B)
        case $((RANDOM % 6)) in
            0 | 1) type_request "$copy" || { ok=0; why="$copy typing a request"; } ;;
            2) delete_first "$copy" || { ok=0; why="$copy deleting a request"; } ;;
            3) known=$(identity); mail_reader ;;
            4 | 5)
                act=$((RANDOM % 2))
                during=$((during + act))
                press_f10 "$copy" "$act" || { ok=0; why="$copy at F10 (the mail reader acting: $act)"; }
                ;;
        esac
    done
    # Both copies write last, in turn, with the packet left alone.
    press_f10 A 0 && press_f10 B 0 || { ok=0; why="the last F10s"; }
    [ "$ok" -eq 1 ] || t capture-pane -p -t "$copy" | sed -n 11,15p >"$work/screen"
    for copy in A B; do
        t send-keys -t "$copy" Escape
    done
    sleep 0.5
    if [ "$ok" -eq 0 ] || screen_has A "Do you want to generate" || screen_has B "Do you want to generate"; then
        setup=$((setup + 1))
        echo "run $run ($run_kind): the copies did not follow the keys: $why"
        [ "$ok" -eq 1 ] || sed 's/^/    /' "$work/screen"
        t kill-server 2>/dev/null
        continue
    fi
    t kill-server 2>/dev/null

    # What the packet should hold, and what it holds.
    p=$(packet)
    : >"$work/got" && [ -n "$p" ] && messages_of "$p" >"$work/got"
    : >"$work/sent"
    for u in "$work"/uploaded/*.rep; do
        [ -e "$u" ] && messages_of "$u" >>"$work/sent"
    done
    total_uploads=$((total_uploads + uploads))
    total_replies=$((total_replies + replies))
    {
        sed 's/^/reply /' "$work/written"
        grep -vxF -f "$work/deleted" "$work/added" | sed 's/^/request /'
    } | grep -vxF -f "$work/sent" | sort >"$work/expected"
    sort "$work/got" >"$work/got.sorted"
    problem=""
    if ! cmp -s "$work/expected" "$work/got.sorted"; then
        problem="the packet holds $(diff "$work/expected" "$work/got.sorted" | grep '^[<>]' | tr '\n' ' ')"
    elif [ -n "$(sort "$work/sent" | uniq -d)" ]; then
        problem="uploaded twice: $(sort "$work/sent" | uniq -d | tr '\n' ' ')"
    elif [ -n "$(sed 's/^reply //' "$work/sent" | grep -v '^request ' | sort | comm -23 - <(sort "$work/written"))" ]; then
        problem="an unknown reply was uploaded"
    fi
    if [ -n "$problem" ]; then
        bad=$((bad + 1))
        echo "run $run ($run_kind): $problem"
    else
        good=$((good + 1))
    fi
done

echo "rep share: $runs runs, $good whole, $bad wrong, $setup not driven; $f10s F10s ($during with the mail reader acting from the F10 on, $refusals refused and pressed again), $total_replies replies written, $total_uploads uploads"
[ "$bad" -eq 0 ] && [ "$setup" -eq 0 ]
