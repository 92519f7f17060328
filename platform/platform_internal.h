// Shared between the files of the platform layer only: the cell model and
// the real-terminal backend that renders it.
#pragma once

#include <csignal>
#include <string>

#include "platform/platform.h"

namespace platform_internal {

// The authoritative 80x25 model of the screen.
extern screen_cell model[screen_rows][screen_cols];

// Opens ncursesw on the controlling terminal; false when it cannot be had.
bool curses_open();
// Ends ncurses and puts the terminal modes back.
void curses_close();
// Writes one model cell into the curses screen (no refresh).
void curses_put(int row, int col);
// Sends the changed cells to the terminal.
void curses_flush();
// Shows or hides the terminal's cursor.
void curses_cursor(bool visible);
// Rings the terminal's bell.
void curses_beep();
// True when a key is decoded and waiting; waits up to `wait_ms` for input (-1: no limit).
bool curses_key_ready(int wait_ms);
// Takes the next decoded key (curses_key_ready must have said yes).
key_press curses_take_key();
// Puts the terminal back from a signal handler: only async-signal-safe calls.
void curses_emergency_restore();

// A hangup has come (from a handler, or the terminal was found gone): the
// terminal is put back and the key wait is woken.  Async-signal-safe.
void note_hangup(int sig);
// The hangup that has come and not been forgotten, 0 when none.
int pending_hangup();
// Forgets a hangup (a display opened afresh).
void forget_hangup();
// The descriptor that becomes readable when a hangup comes; -1 before hangups are held.
int hangup_wake_fd();
// Whether hangups wait for the key wait (hold_hangups was called).
bool hangups_are_held();

// Whether Q was pressed at the notice that the terminal is too small (forgotten once told).
bool take_quit_pressed();
// Asks a question on the notice that the terminal is too small: 'y', 'n', 27, or 0 when it is not shown.
int curses_ask_on_notice(std::string_view question);

// Takes in the keys typed so far (kept for the program), and drops those
// typed since (while a child ran); nothing when the terminal is not open.
void keep_typed_keys();
void drop_typed_keys();

// The file of the lock named `name` in `dos_dir`: ".tarvek-NAME.lock".
std::string lock_file_path(std::string_view dos_dir, std::string_view name);

// A private folder of this copy's to be removed should a signal end the
// program; forgotten again once removed (at most a few at once).
void remove_at_signal_end(const std::string& linux_dir);
void forget_at_signal_end(const std::string& linux_dir);
// The child program being waited for (0: none), to be ended with the program.
void note_running_child(int pid);
// Ends the running child and removes the noted folders.  Async-signal-safe.
void clean_up_at_signal_end();

// Keeps the asynchronous ending signals and hangups back while it lives, so
// that no handler puts the terminal back in the middle of a screen update.
struct signal_hold {
    sigset_t saved;
    signal_hold();
    ~signal_hold();
    signal_hold(const signal_hold&) = delete;
    signal_hold& operator=(const signal_hold&) = delete;
};

}  // namespace platform_internal
