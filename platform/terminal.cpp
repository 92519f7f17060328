// The screen model and keyboard front end shared by both backends: the
// in-memory one that tests drive, and the real terminal (terminal_curses.cpp).
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>

namespace platform_internal {
screen_cell model[screen_rows][screen_cols];
}

using namespace platform_internal;

namespace {

term_backend current = term_backend::memory;
bool is_open = false;
bool cursor_visible = true;
int beeps = 0;
std::deque<key_press> memory_keys;
std::chrono::steady_clock::time_point last_flush;

bool curses_active()
{
    return is_open && current == term_backend::curses;
}

bool inside(int row, int col)
{
    return row >= 0 && row < screen_rows && col >= 0 && col < screen_cols;
}

}  // namespace

void term_open(term_backend backend)
{
    if (is_open)
        term_restore();
    current = backend;
    if (backend == term_backend::curses) {
        if (!curses_open()) {
            current = term_backend::memory;
            return;
        }
        for (int r = 0; r < screen_rows; ++r)
            for (int c = 0; c < screen_cols; ++c)
                curses_put(r, c);
        curses_cursor(cursor_visible);
        curses_flush();
    }
    is_open = true;
    last_flush = std::chrono::steady_clock::now();
}

void term_restore()
{
    if (!is_open)
        return;
    is_open = false;
    if (current == term_backend::curses)
        curses_close();
    current = term_backend::memory;
}

bool term_is_open()
{
    return is_open;
}

term_backend term_current_backend()
{
    return is_open ? current : term_backend::memory;
}

screen_cell term_get_cell(int row, int col)
{
    if (!inside(row, col))
        return screen_cell{};
    return model[row][col];
}

void term_set_cell(int row, int col, uint8_t ch, uint8_t attr)
{
    if (!inside(row, col))
        return;
    screen_cell& cell = model[row][col];
    if (cell.ch == ch && cell.attr == attr)
        return;
    cell.ch = ch;
    cell.attr = attr;
    if (curses_active())
        curses_put(row, col);
}

void term_clear()
{
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c)
            term_set_cell(r, c, ' ', 0x07);
}

void term_flush()
{
    if (curses_active())
        curses_flush();
    last_flush = std::chrono::steady_clock::now();
}

void term_flush_if_due()
{
    if (!curses_active())
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_flush >= std::chrono::milliseconds(40))
        term_flush();
}

void term_show_cursor(bool visible)
{
    cursor_visible = visible;
    if (curses_active())
        curses_cursor(visible);
}

bool term_cursor_shown()
{
    return cursor_visible;
}

void term_beep()
{
    ++beeps;
    if (curses_active())
        curses_beep();
}

int term_beep_count()
{
    return beeps;
}

// The in-memory screen has no keys left.  In tests that is a failure of
// the test; in the program it means there is no terminal to read from, so
// it ends plainly instead of waiting for ever.
// How long key_waiting waits for a key: long enough that polling loops
// cost next to nothing, short enough that the line editor's blink keeps time.
constexpr int key_poll_ms = 25;

[[noreturn]] static void keys_ran_dry()
{
    if (current_exit_mode() == exit_mode::exception)
        throw std::runtime_error("key queue ran dry");
    term_restore();
    std::fflush(stdout);
    std::fprintf(stderr, "tarvek: no terminal to read keys from (standard input and output must be a terminal)\n");
    std::exit(1);
}

bool key_waiting()
{
    if (curses_active()) {
        curses_flush();
        return curses_key_ready(key_poll_ms);
    }
    if (memory_keys.empty())
        keys_ran_dry();
    return true;
}

key_press read_key_press()
{
    if (curses_active()) {
        curses_flush();
        while (!curses_key_ready(-1)) {
        }
        return curses_take_key();
    }
    if (memory_keys.empty())
        keys_ran_dry();
    key_press key = memory_keys.front();
    memory_keys.pop_front();
    return key;
}

void term_push_key(key_press key)
{
    memory_keys.push_back(key);
}

void term_push_text(std::string_view text)
{
    for (char c : text)
        memory_keys.push_back(key_for_char(static_cast<uint8_t>(c)));
}

size_t term_pending_keys()
{
    return memory_keys.size();
}
