# The screen waits of the fault scripts, sourced by each: the program runs
# in a session of the script's own tmux server ($socket), and every wait is
# bounded.

# The screen text of session $1 (empty when it is gone).
fault_screen() { command tmux -L "$socket" capture-pane -p -t "$1" 2>/dev/null || true; }
# Whether session $1's screen shows the text $2 now.
screen_has() { fault_screen "$1" | grep -qF -- "$2"; }
# wait_for SESSION TEXT [SECONDS]: true once the screen shows TEXT, false
# after SECONDS (15 by default).
wait_for() {
    local i
    for ((i = 0; i < ${3:-15} * 20; i++)); do
        screen_has "$1" "$2" && return 0
        sleep 0.05
    done
    return 1
}
# wait_gone SESSION TEXT [SECONDS]: true once the screen no longer shows
# TEXT, false after SECONDS (15 by default).
wait_gone() {
    local i
    for ((i = 0; i < ${3:-15} * 20; i++)); do
        screen_has "$1" "$2" || return 0
        sleep 0.05
    done
    return 1
}
