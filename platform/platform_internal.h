// Shared between the files of the platform layer only: the cell model and
// the real-terminal backend that renders it.
#pragma once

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

}  // namespace platform_internal
