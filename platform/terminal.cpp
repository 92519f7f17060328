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
// A queued key, or (hangup not 0) the moment a hangup comes, or (quit) a Q at the size notice.
struct queued_key {
    key_press key;
    int hangup = 0;
    bool quit = false;
};
std::deque<queued_key> memory_keys;
// After a hangup: the screen lives in memory only and every key is Escape.
bool quiet = false;
std::chrono::steady_clock::time_point last_flush;

bool curses_active()
{
    // Once a hangup has come nothing more goes to the terminal.
    return is_open && current == term_backend::curses && pending_hangup() == 0;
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
    // A display opened afresh has no keys queued and no hangup behind it.
    quiet = false;
    forget_hangup();
    memory_keys.clear();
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
    // After a hangup the terminal was put back by the handler, and may be gone.
    if (current == term_backend::curses && pending_hangup() == 0)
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

// How long key_waiting waits for a key: long enough that a polling loop
// costs next to nothing.
constexpr int key_poll_ms = 25;

// The in-memory screen has no keys left.  In tests that is a failure of
// the test; in the program it means there is no terminal to read from, so
// it ends plainly instead of waiting for ever.
[[noreturn]] static void keys_ran_dry()
{
    if (current_exit_mode() == exit_mode::exception)
        throw std::runtime_error("key queue ran dry");
    term_restore();
    std::fflush(stdout);
    std::fprintf(stderr, "tarvek: no terminal to read keys from (standard input and output must be a terminal)\n");
    std::exit(1);
}

// Turns a hangup that has come into hangup_received, once; the program then
// goes on quietly, with the screen in memory only.
static void check_hangup()
{
    if (quiet)
        return;
    if (current == term_backend::memory && !memory_keys.empty() && memory_keys.front().hangup != 0) {
        note_hangup(memory_keys.front().hangup);
        memory_keys.pop_front();
    }
    if (current == term_backend::memory && !memory_keys.empty() && memory_keys.front().quit) {
        memory_keys.pop_front();
        throw quit_received{};
    }
    int sig = pending_hangup();
    if (sig == 0) {
        if (current == term_backend::curses && take_quit_pressed())
            throw quit_received{};
        return;
    }
    quiet = true;
    current = term_backend::memory;
    memory_keys.clear();
    throw hangup_received{sig};
}

bool hangup_in_progress()
{
    return quiet;
}

bool wait_for_key(int wait_ms)
{
    check_hangup();
    if (quiet)
        return true;
    if (curses_active()) {
        curses_flush();
        bool ready = curses_key_ready(wait_ms);
        check_hangup();
        return ready;
    }
    if (memory_keys.empty())
        keys_ran_dry();
    return true;
}

bool key_waiting()
{
    return wait_for_key(key_poll_ms);
}

key_press read_key_press()
{
    check_hangup();
    if (quiet)
        return key_press{1, 27};
    if (curses_active()) {
        curses_flush();
        while (!curses_key_ready(-1))
            check_hangup();
        check_hangup();
        return curses_take_key();
    }
    if (memory_keys.empty())
        keys_ran_dry();
    key_press key = memory_keys.front().key;
    memory_keys.pop_front();
    return key;
}

void term_push_key(key_press key)
{
    memory_keys.push_back({key});
}

void term_push_hangup(int sig)
{
    memory_keys.push_back({key_press{}, sig});
}

void term_push_quit()
{
    memory_keys.push_back({key_press{}, 0, true});
}

int term_ask_on_size_notice(std::string_view question)
{
    if (!curses_active())
        return 0;
    const int answer = curses_ask_on_notice(question);
    check_hangup();
    return answer;
}

void term_push_text(std::string_view text)
{
    for (char c : text)
        memory_keys.push_back({key_for_char(static_cast<uint8_t>(c))});
}

size_t term_pending_keys()
{
    return memory_keys.size();
}
