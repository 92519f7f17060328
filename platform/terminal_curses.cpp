// The real terminal: ncursesw draws the 80x25 cell model (code page 437
// glyphs and PC attributes); keys are read as raw bytes from standard input
// and decoded by decode_key.  The terminal is put back on every way out,
// including the fatal signals.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>

using platform_internal::model;

namespace {

enum class colour_mode { none, eight, sixteen };

constexpr int min_rows = 24;
constexpr int min_cols = 80;
constexpr int esc_wait_ms = 25;

SCREEN* curses_screen = nullptr;
FILE* out_fp = nullptr;
bool utf8 = false;
colour_mode colours = colour_mode::none;
bool too_small = false;
bool dirty = false;              // the curses screen has changes not yet sent
std::string pending;             // raw input bytes not yet decoded
std::deque<key_press> decoded;   // keys ready for the program
int winch_pipe[2] = {-1, -1};
struct sigaction old_winch {};

// For the signal handlers: what to send and restore, prepared at open.
volatile sig_atomic_t active = 0;
int reset_fd = -1;
char reset_seq[256];
size_t reset_len = 0;
struct termios saved_modes {};
bool have_saved_modes = false;

char stdout_buffer[1 << 16];

// Set when the last opening failed on the terminal type: TERM's value then.
bool type_refused = false;
std::string unusable_type;

// PC colour numbers to the ANSI ones curses uses (PC 1 is blue, ANSI 1 is red).
constexpr short ansi_of_pc[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                 COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The colour pair of a foreground and background; pair 0 (the default,
// grey on black) takes the place of black on black.
short pair_of(int fg, int bg, int fg_count)
{
    int p = bg * fg_count + fg;
    if (bg == 0 && fg == 7)
        return 0;
    if (bg == 0 && fg == 0)
        return 7;
    return static_cast<short>(p);
}

void make_pairs()
{
    if (!has_colors())
        return;
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS >= 16 && COLOR_PAIRS >= 128)
        colours = colour_mode::sixteen;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
        colours = colour_mode::eight;
    else
        return;
    int fg_count = colours == colour_mode::sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < fg_count; ++fg) {
            short p = pair_of(fg, bg, fg_count);
            if (p == 0)
                continue;
            short f = static_cast<short>(ansi_of_pc[fg & 7] + (fg & 8 ? 8 : 0));
            init_pair(p, f, ansi_of_pc[bg]);
        }
    }
}

// The curses attributes and colour pair of a PC attribute byte.
void attr_of(uint8_t a, attr_t& attrs, short& pair)
{
    int fg = a & 0x0F;
    int bg = (a >> 4) & 0x07;
    attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
    pair = 0;
    switch (colours) {
    case colour_mode::sixteen:
        pair = pair_of(fg, bg, 16);
        break;
    case colour_mode::eight:
        pair = pair_of(fg & 7, bg, 8);
        if (fg & 8)
            attrs |= A_BOLD;
        break;
    case colour_mode::none:
        if (bg != 0)
            attrs |= A_REVERSE;
        if (fg & 8)
            attrs |= A_BOLD;
        break;
    }
}

// ASCII look-alikes of the code page 437 characters, for terminals without UTF-8.
constexpr char ascii_low[33] = " @@vvvv*o0oMFdd*><|!PS-|^v><L-^v";
constexpr char ascii_high[129] =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--24!<>###|++++++|+++++"
    "++++-++++++++=++++++++++++#####="
    "aBGpSsutFTOdien^=+><()/=o.. n2# ";

// The ncurses line-drawing character, or plain ASCII, for one byte.
chtype narrow_glyph(uint8_t ch)
{
    switch (ch) {
    case 179: case 186: return ACS_VLINE;
    case 196: case 205: return ACS_HLINE;
    case 218: case 201: case 213: case 214: return ACS_ULCORNER;
    case 191: case 187: case 184: case 183: return ACS_URCORNER;
    case 192: case 200: case 212: case 211: return ACS_LLCORNER;
    case 217: case 188: case 190: case 189: return ACS_LRCORNER;
    case 195: case 204: case 198: case 199: return ACS_LTEE;
    case 180: case 185: case 181: case 182: return ACS_RTEE;
    case 194: case 203: case 209: case 210: return ACS_TTEE;
    case 193: case 202: case 207: case 208: return ACS_BTEE;
    case 197: case 206: case 216: case 215: return ACS_PLUS;
    case 176: case 177: case 178: return ACS_CKBOARD;
    case 219: case 220: case 221: case 222: case 223: return ACS_BLOCK;
    case 254: case 4: return ACS_DIAMOND;
    case 24: case 30: return ACS_UARROW;
    case 25: case 31: return ACS_DARROW;
    case 26: case 16: return ACS_RARROW;
    case 27: case 17: return ACS_LARROW;
    case 248: return ACS_DEGREE;
    case 241: return ACS_PLMINUS;
    case 242: return ACS_GEQUAL;
    case 243: return ACS_LEQUAL;
    case 227: return ACS_PI;
    case 156: return ACS_STERLING;
    case 7: case 249: case 250: return ACS_BULLET;
    default: break;
    }
    if (ch < 0x20)
        return static_cast<unsigned char>(ascii_low[ch]);
    if (ch < 0x7F)
        return ch;
    if (ch == 0x7F)
        return '^';
    return static_cast<unsigned char>(ascii_high[ch - 0x80]);
}

void on_winch(int)
{
    int saved = errno;
    if (winch_pipe[1] >= 0) {
        char c = 'w';
        ssize_t ignored = write(winch_pipe[1], &c, 1);
        (void)ignored;
    }
    errno = saved;
}

// Whether the terminal type set up has the string capability.
bool has_string(const char* cap)
{
    const char* s = tigetstr(const_cast<char*>(cap));
    return s != nullptr && s != reinterpret_cast<const char*>(-1);
}

void add_reset(const char* cap)
{
    char* s = tigetstr(const_cast<char*>(cap));
    if (!s || s == reinterpret_cast<char*>(-1))
        return;
    size_t n = std::strlen(s);
    if (reset_len + n < sizeof reset_seq) {
        std::memcpy(reset_seq + reset_len, s, n);
        reset_len += n;
    }
}

void draw_whole_model()
{
    erase();
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c)
            platform_internal::curses_put(r, c);
    clearok(stdscr, TRUE);
    refresh();
    dirty = false;
}

// Writes a text from row `row` on, broken at blanks so that no line is
// longer than the terminal is wide (a word longer than that is cut); the row after it.
int print_wrapped(int row, std::string_view text)
{
    const size_t width = COLS > 0 ? static_cast<size_t>(COLS) : 1;
    while (!text.empty() && row < LINES) {
        size_t take = text.size();
        if (take > width) {
            const size_t blank = text.rfind(' ', width);
            take = blank == std::string_view::npos || blank == 0 ? width : blank;
        }
        mvaddnstr(row++, 0, text.data(), static_cast<int>(take));
        text.remove_prefix(take);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
    }
    return row;
}

// The question shown on the notice (see term_ask_on_size_notice), "" when none.
std::string notice_question;

void show_too_small()
{
    erase();
    char size[96];
    std::snprintf(size, sizeof size, "Tarvek needs a terminal of at least %dx%d; this one is %dx%d.", min_cols,
                  min_rows, COLS, LINES);
    int row = print_wrapped(0, size) + 1;
    if (notice_question.empty()) {
        print_wrapped(row, "Enlarge it, or press Q to quit as Esc on the main screen does: "
                           "Tarvek asks first when tagged requests are not yet in the REP packet.");
    } else {
        row = print_wrapped(row, notice_question) + 1;
        print_wrapped(row, "Y: yes, N: no, Esc: back (or enlarge the terminal).");
    }
    clearok(stdscr, TRUE);   // the terminal's old contents are no longer known after a resize
    refresh();
}

// The user chose to quit rather than enlarge the terminal while it was being opened.
[[noreturn]] void quit_small_terminal()
{
    term_restore();
    platform_internal::curses_close();   // when still opening, term_restore had nothing to do
    std::fflush(stdout);
    std::exit(0);
}

// Set while curses_open waits at the notice: nothing of the program is there yet to end in order.
bool opening = false;
// Q was pressed at the notice: the key wait gives quit_received.
bool quit_pressed = false;

void drain_winch()
{
    char buf[64];
    while (read(winch_pipe[0], buf, sizeof buf) > 0) {
    }
}

// Reads what standard input has.  When the terminal is gone that is a
// hangup: held (the key wait then throws), or the end of the program.
void read_input()
{
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
        pending.append(buf, static_cast<size_t>(n));
        return;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (platform_internal::hangups_are_held()) {
            platform_internal::note_hangup(SIGHUP);
            return;
        }
        term_restore();
        platform_internal::clean_up_at_signal_end();
        std::exit(128 + SIGHUP);
    }
}

// The descriptors a key wait watches: the keyboard, resizes and hangups.
enum { watch_keys, watch_resize, watch_hangup, watch_count };

void watch_list(pollfd (&fds)[watch_count])
{
    fds[watch_keys] = {STDIN_FILENO, POLLIN, 0};
    fds[watch_resize] = {winch_pipe[0], POLLIN, 0};
    fds[watch_hangup] = {platform_internal::hangup_wake_fd(), POLLIN, 0};   // ignored while -1
}

// Takes the terminal's new size from the kernel.
void take_new_size()
{
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
    too_small = LINES < min_rows || COLS < min_cols;
}

// The answer keys of the notice's question in the bytes typed: 'y', 'n' or 27 (Escape), 0 for none.
int question_answer(std::string_view bytes)
{
    while (!bytes.empty()) {
        key_press key;
        size_t used = decode_key(bytes, true, utf8, key);
        if (used == 0)
            used = bytes.size();
        bytes.remove_prefix(used);
        if (key.ch == 'y' || key.ch == 'Y')
            return 'y';
        if (key.ch == 'n' || key.ch == 'N')
            return 'n';
        if (key.ch == 27)
            return 27;
    }
    return 0;
}

// Shows the notice while the terminal is below 80x24 and waits there until
// it grows (the whole model is then drawn again), a hangup comes, or a key
// the notice asks for: Q (noted in quit_pressed), or, while a question is
// shown, its answer (given back).  Every other key is dropped.
int stay_at_notice()
{
    show_too_small();
    while (too_small) {
        pollfd fds[watch_count];
        watch_list(fds);
        if (poll(fds, watch_count, -1) < 0)
            continue;
        if (platform_internal::pending_hangup() != 0)
            return 0;   // the key wait acts on it; nothing more is drawn
        if (fds[watch_keys].revents) {
            read_input();
            const std::string typed = std::move(pending);
            pending.clear();
            if (!notice_question.empty()) {
                if (const int answer = question_answer(typed))
                    return answer;
            } else if (typed.find_first_of("qQ") != std::string::npos) {
                if (opening)
                    quit_small_terminal();
                quit_pressed = true;
                return 0;
            }
        }
        if (fds[watch_resize].revents) {
            drain_winch();
            take_new_size();
            if (too_small)
                show_too_small();
        }
    }
    draw_whole_model();
    return 0;
}

// Takes the terminal's new size; while it is below 80x24 shows so (see stay_at_notice).
void handle_resize()
{
    take_new_size();
    if (!too_small) {
        draw_whole_model();
        return;
    }
    stay_at_notice();
}

// Waits up to `ms` (-1: without limit) for input bytes; false when none
// came.  A resize is handled on the way; a hangup ends the wait at once.
bool wait_input(int ms)
{
    // Still too small after a Q at the notice: the notice again, before any key.
    if (too_small && !quit_pressed) {
        stay_at_notice();
        if (too_small)
            return false;
    }
    pollfd fds[watch_count];
    watch_list(fds);
    int n = poll(fds, watch_count, ms);
    if (n <= 0 || platform_internal::pending_hangup() != 0)
        return false;
    if (fds[watch_resize].revents) {
        drain_winch();
        handle_resize();
    }
    if (fds[watch_keys].revents) {
        read_input();
        return true;
    }
    return false;
}

// Turns the pending bytes into keys; a lone ESC waits briefly for the rest of a sequence.
void decode_pending()
{
    while (!pending.empty()) {
        key_press key;
        size_t used = decode_key(pending, false, utf8, key);
        if (used == 0) {
            size_t before = pending.size();
            if (wait_input(esc_wait_ms) && pending.size() > before)
                continue;
            used = decode_key(pending, true, utf8, key);
            if (used == 0)
                used = pending.size();
        }
        pending.erase(0, used);
        if (key.scan != 0 || key.ch != 0)
            decoded.push_back(key);
    }
}

}  // namespace

bool term_type_refused(std::string& type)
{
    if (type_refused)
        type = unusable_type;
    return type_refused;
}

namespace platform_internal {

bool curses_open()
{
    type_refused = false;
    unusable_type.clear();
    if (curses_screen)
        return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return false;
    std::setlocale(LC_ALL, "");
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    have_saved_modes = tcgetattr(STDIN_FILENO, &saved_modes) == 0;

    // Both ends are terminals, so a failure here is the terminal type's.  It
    // is tried apart first: a failed newterm leaves memory behind.
    // A type without cursor addressing or clearing (TERM=dumb) would draw
    // every row on one line, so it is refused as an unknown one is.
    int type_error = 0;
    const bool known = setupterm(nullptr, STDOUT_FILENO, &type_error) == OK;
    const bool usable = known && has_string("cup") && has_string("clear");
    if (known)
        del_curterm(cur_term);
    if (!usable) {
        const char* type = std::getenv("TERM");
        unusable_type = type != nullptr ? type : "";
        type_refused = true;
        return false;
    }

    std::fflush(stdout);
    int fd = dup(STDOUT_FILENO);
    if (fd < 0)
        return false;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    out_fp = fdopen(fd, "w");
    if (!out_fp) {
        close(fd);
        return false;
    }
    curses_screen = newterm(nullptr, out_fp, stdin);
    if (!curses_screen) {
        std::fclose(out_fp);
        out_fp = nullptr;
        return false;
    }
    set_term(curses_screen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    typeahead(-1);   // never cut a refresh short: input is read by us, not by curses
    make_pairs();

    reset_len = 0;
    add_reset("sgr0");
    add_reset("cnorm");
    add_reset("rmcup");
    reset_fd = fd;

    // Text the program prints while the screen is up shows after it is restored.
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);

    if (pipe2(winch_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa {};
        sa.sa_handler = on_winch;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGWINCH, &sa, &old_winch);
    }
    pending.clear();
    decoded.clear();
    active = 1;
    too_small = LINES < min_rows || COLS < min_cols;
    if (too_small) {
        opening = true;
        handle_resize();
        opening = false;
    }
    return true;
}

void curses_close()
{
    if (!curses_screen)
        return;
    active = 0;
    curs_set(1);
    endwin();
    delscreen(curses_screen);
    curses_screen = nullptr;
    if (out_fp)
        std::fclose(out_fp);
    out_fp = nullptr;
    reset_fd = -1;
    if (have_saved_modes)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    if (winch_pipe[0] >= 0) {
        sigaction(SIGWINCH, &old_winch, nullptr);
        close(winch_pipe[0]);
        close(winch_pipe[1]);
        winch_pipe[0] = winch_pipe[1] = -1;
    }
    std::fflush(stdout);
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

void curses_put(int row, int col)
{
    if (!curses_screen || too_small || row >= LINES || col >= COLS)
        return;
    const screen_cell& cell = model[row][col];
    attr_t attrs;
    short pair;
    attr_of(cell.attr, attrs, pair);
    if (utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), 0};
        if (text[0] == 0)
            text[0] = L' ';
        cchar_t cc;
        setcchar(&cc, text, attrs, pair, nullptr);
        mvadd_wch(row, col, &cc);
    } else {
        mvaddch(row, col, narrow_glyph(cell.ch) | attrs | COLOR_PAIR(pair));
    }
    dirty = true;
}

void curses_flush()
{
    if (curses_screen && !too_small && dirty) {
        // A handler putting the terminal back waits until the update is out.
        signal_hold hold;
        refresh();
        dirty = false;
    }
}

void curses_cursor(bool visible)
{
    if (curses_screen) {
        curs_set(visible ? 1 : 0);
        dirty = true;
    }
}

void curses_beep()
{
    if (curses_screen)
        beep();
}

bool curses_key_ready(int wait_ms)
{
    if (!decoded.empty())
        return true;
    decode_pending();
    if (!decoded.empty())
        return true;
    if (wait_input(wait_ms))
        decode_pending();
    return !decoded.empty();
}

// Bytes standard input has at once, without waiting; false when it has none.
static bool read_at_once(char* buf, size_t size, ssize_t& got)
{
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN))
        return false;
    got = read(STDIN_FILENO, buf, size);
    return got > 0;
}

bool take_quit_pressed()
{
    const bool pressed = quit_pressed;
    quit_pressed = false;
    return pressed;
}

int curses_ask_on_notice(std::string_view question)
{
    if (!curses_screen || !active || !too_small)
        return 0;
    notice_question = question;
    const int answer = stay_at_notice();
    notice_question.clear();
    if (too_small && answer == 27)
        show_too_small();   // back at the plain notice
    return answer;
}

void keep_typed_keys()
{
    if (!curses_screen || !active)
        return;
    char buf[4096];
    ssize_t got = 0;
    while (read_at_once(buf, sizeof buf, got))
        pending.append(buf, static_cast<size_t>(got));
}

void drop_typed_keys()
{
    if (!curses_screen || !active)
        return;
    char buf[4096];
    ssize_t got = 0;
    while (read_at_once(buf, sizeof buf, got)) {
    }
}

key_press curses_take_key()
{
    key_press key = decoded.front();
    decoded.pop_front();
    return key;
}

void curses_emergency_restore()
{
    if (!active)
        return;
    active = 0;
    if (reset_fd >= 0 && reset_len > 0) {
        ssize_t ignored = write(reset_fd, reset_seq, reset_len);
        (void)ignored;
    }
    if (have_saved_modes)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

}  // namespace platform_internal
