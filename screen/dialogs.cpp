// The modal boxes: each saves the rectangle it covers into the dialog save
// area, draws itself, runs its own keyboard loop and restores the rectangle.
#include "screen/dialogs.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "control/run_state.h"
#include "platform/platform.h"
#include "platform/scan_codes.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t insert_glyph = 254;
constexpr uint8_t overwrite_glyph = 219;
constexpr uint8_t mask_glyph = '*';

// How long each blink phase of the editor's cursor lasts.
constexpr std::chrono::milliseconds blink_phase_length{300};

// Characters that fit inside the message box on one row.
constexpr size_t message_box_inside = 63;
// The message box's rows at its smallest (two rows of text) and at its
// largest (the whole screen: the frame, a blank row and 22 rows of text).
constexpr int message_box_top = 10;
constexpr int message_box_bottom = 14;
constexpr int message_box_most_rows = 22;
constexpr int max_field_length = 79;
constexpr int password_field_length = 14;
constexpr size_t password_title_length = 12;

bool is_esc(key_press key)
{
    return key.scan == scan_esc && key.ch == char_esc;
}

// Column that centres a text in the middle boxes.
int centred_column(size_t length)
{
    int col = (75 - static_cast<int>(length)) / 2;
    return col < 0 ? 0 : col;
}

// The two buttons of the yes/no box, the frame around the selected one.
void draw_buttons(int selection)
{
    const colour_scheme& c = run.colours;
    uint16_t hidden = c.message / 16;
    if (selection == answer_yes) {
        draw_box(box_single, c.message, 11, 30, 13, 36);
        draw_box(box_fill, hidden, 11, 39, 13, 44);
    } else {
        draw_box(box_fill, hidden, 11, 30, 13, 36);
        draw_box(box_single, c.message, 11, 39, 13, 44);
    }
    print_text_at(12, 31, c.button, " Yes ");
    print_text_at(12, 40, c.button, " No ");
}

// The one-line editor's working state.
struct line_editor {
    std::string cells;          // the field, exactly `length` cells
    int length = 0;
    int text_end = 0;           // leading cells that make up the text
    int cursor = 0;             // 0 .. length (the end cell)
    bool insert = true;
    bool masked = false;
    int row = 0;
    int col = 0;
    uint8_t attr = 0;
    std::string kept;           // what Alt-C last removed
};

// The character a cell shows: masked cells holding text show an asterisk;
// the end cell shows a blank.
uint8_t shown_char(const line_editor& ed, int cell)
{
    if (cell >= ed.length)
        return ' ';
    uint8_t ch = static_cast<uint8_t>(ed.cells[static_cast<size_t>(cell)]);
    if (ed.masked && ch != ' ')
        return mask_glyph;
    return ch;
}

void write_cell(const line_editor& ed, int cell)
{
    term_set_cell(ed.row, ed.col + cell, shown_char(ed, cell), ed.attr);
}

// Writes the field and its end cell.
void write_field(const line_editor& ed)
{
    for (int i = 0; i <= ed.length; ++i)
        write_cell(ed, i);
}

void write_cursor_glyph(const line_editor& ed)
{
    term_set_cell(ed.row, ed.col + ed.cursor, ed.insert ? insert_glyph : overwrite_glyph, ed.attr);
}

// Moves the cursor, first writing the cell it leaves with its own character.
void move_cursor(line_editor& ed, int to)
{
    write_cell(ed, ed.cursor);
    ed.cursor = to;
}

// Handles one key; gives the result when the key ends the editing, -1 otherwise.
int handle_key(line_editor& ed, key_press key)
{
    int p = ed.cursor;
    switch (key.scan) {
    case scan_backspace:
        if (p == 0) {
            beep();
            return -1;
        }
        if (ed.insert) {
            ed.cells.erase(static_cast<size_t>(p - 1), 1);
            ed.cells.push_back(' ');
            if (p - 1 < ed.text_end)
                --ed.text_end;
        } else {
            ed.cells[static_cast<size_t>(p - 1)] = ' ';
        }
        ed.cursor = p - 1;
        write_field(ed);
        return -1;
    case scan_home:
        move_cursor(ed, 0);
        return -1;
    case scan_end:
        move_cursor(ed, ed.length);
        return -1;
    case scan_enter:
        return edit_enter;
    case scan_tab:
        return edit_tab;
    case scan_left:
        if (p == 0)
            beep();
        else
            move_cursor(ed, p - 1);
        return -1;
    case scan_right:
        if (p == ed.length)
            beep();
        else
            move_cursor(ed, p + 1);
        return -1;
    case scan_del:
        if (p < ed.length) {
            ed.cells.erase(static_cast<size_t>(p), 1);
            ed.cells.push_back(' ');
            if (p < ed.text_end)
                --ed.text_end;
            write_field(ed);
        }
        return -1;
    case scan_ins:
        ed.insert = !ed.insert;
        return -1;
    default:
        break;
    }

    if (key.scan == scan_alt_c && key.ch == 0) {
        ed.kept = ed.cells.substr(0, static_cast<size_t>(ed.text_end));
        ed.cells.assign(static_cast<size_t>(ed.length), ' ');
        ed.cursor = 0;
        ed.text_end = 0;
        write_field(ed);
        return -1;
    }
    if (key.scan == scan_alt_r && key.ch == 0) {
        ed.cells = ed.kept;
        pad_right(ed.cells, static_cast<size_t>(ed.length));
        ed.cursor = 0;
        ed.text_end = static_cast<int>(ed.kept.size());
        write_field(ed);
        return -1;
    }
    if (key.ch < 32) {
        beep();
        return -1;
    }
    if (p == ed.length) {
        beep();
        return -1;
    }
    if (p >= ed.text_end)
        ed.text_end = p + 1;
    if (ed.insert) {
        ed.cells.insert(static_cast<size_t>(p), 1, ' ');
        ed.cells.pop_back();
        ed.text_end = std::min(ed.text_end + 1, ed.length);
    }
    ed.cells[static_cast<size_t>(p)] = static_cast<char>(key.ch);
    ed.cursor = p + 1;
    write_field(ed);
    return -1;
}

// Where the wait box put its saved rectangle.
bool wait_box_wide = false;

}  // namespace

int ask_yes_no(std::string_view message, int default_choice)
{
    const colour_scheme& c = run.colours;
    save_screen_rect(run.dialog_save_area, 8, 10, 14, 65);
    draw_box(box_double, c.message, 8, 10, 14, 65);
    print_text_at(10, centred_column(message.size()), c.message, message);
    int selection = default_choice;
    draw_buttons(selection);
    for (;;) {
        // Nothing on the box changes until a key comes: wait without waking.
        key_press key = read_key_press();
        bool done = false;
        if (is_esc(key)) {
            selection = answer_escape;
            done = true;
        } else {
            if (key.ch == 0 && (key.scan == scan_right || key.scan == scan_left))
                selection = selection == answer_yes ? answer_no : answer_yes;
            if (key.ch == 'y' || key.ch == 'Y') {
                selection = answer_yes;
                done = true;
            } else if (key.ch == ' ') {
                selection = selection == answer_yes ? answer_no : answer_yes;
            } else if (key.ch == 'n' || key.ch == 'N') {
                selection = answer_no;
                done = true;
            } else if (key.ch == char_enter) {
                done = true;
            }
        }
        if (selection == answer_yes || selection == answer_no)
            draw_buttons(selection);
        if (done)
            break;
    }
    restore_screen_rect(run.dialog_save_area, 8, 10, 14, 65);
    return selection;
}

namespace {

// Where a row of a message `width` characters wide ends: at the last blank
// that fits (the blank is dropped), else after the last slash or backslash
// that fits, else at the width.  A word too long for any row (a long path)
// starts on the row of the words before it and is broken after a separator.
size_t message_row_end(std::string_view text, size_t width)
{
    if (text.size() <= width)
        return text.size();
    const size_t blank = text.rfind(' ', width);
    const size_t from = blank != std::string_view::npos && blank > 0 ? blank + 1 : 0;
    if (from > 0) {
        const size_t word_end = std::min(text.find(' ', from), text.size());
        if (word_end - from <= width)
            return blank;
    }
    const size_t separator = text.substr(0, width).find_last_of("/\\");
    if (separator != std::string_view::npos && separator > 0 && separator + 1 > from)
        return separator + 1;
    return from > 0 ? blank : width;
}

// The rows a message takes in a box `width` characters wide.
std::vector<std::string> message_rows(std::string_view text, size_t width)
{
    std::vector<std::string> rows;
    while (!text.empty()) {
        const size_t take = message_row_end(text, width);
        rows.emplace_back(text.substr(0, take));
        text.remove_prefix(take);
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
    }
    return rows;
}

// The message box: its frame, an optional title on the top row, the text
// centred on as many rows as it needs (rows 12 and 13 of rows 10 to 14 for
// two rows or fewer, growing up and down around them for more, up to the
// whole screen), and " Press any key " on the bottom row; waits for a key,
// then puts back what was under it, which is kept in `save_area`.
void run_message_box(std::vector<uint8_t>& save_area, std::string_view title, std::string_view text)
{
    // Without a screen (a shell command) the message is a line on standard error.
    if (run.shell_mode) {
        std::fflush(stdout);
        std::fprintf(stderr, "tarvek: %.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(stderr);
        return;
    }
    std::vector<std::string> rows = message_rows(text, message_box_inside);
    if (rows.size() > static_cast<size_t>(message_box_most_rows))
        rows.resize(static_cast<size_t>(message_box_most_rows));
    const int extra = std::max(static_cast<int>(rows.size()), 2) - 2;
    const int top = message_box_top - (extra + 1) / 2;
    const int bottom = message_box_bottom + extra / 2;

    const colour_scheme& c = run.colours;
    save_screen_rect(save_area, top, 5, bottom, 75);
    draw_box(box_list, c.message, top, 5, bottom, 70);
    if (!title.empty())
        print_text_at(top, 7, c.message, title);
    int row = top + 2;
    for (const std::string& line : rows)
        print_text_at(row++, centred_column(line.size()), c.message, line);
    print_text_at(bottom, 31, c.status, " Press any key ");
    uint8_t scan = 0;
    uint8_t ch = 0;
    read_key(scan, ch);
    restore_screen_rect(save_area, top, 5, bottom, 75);
}

}  // namespace

void show_message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat_text(format, args);
    va_end(args);
    run_message_box(run.dialog_save_area, {}, text);
}

void show_debug_box(std::string_view text)
{
    // One row only: a trace never hides more of the screen than that.
    run_message_box(run.debug_save_area, " DEBUG Message ", text.substr(0, message_box_inside));
}

int edit_line(std::string& text, int row, int col, int length, uint16_t attr, int blink_period, bool masked)
{
    // The blink follows the clock, not the number of loop passes.
    (void)blink_period;
    line_editor ed;
    ed.length = std::clamp(length, 1, max_field_length);
    ed.cells = text.substr(0, static_cast<size_t>(ed.length));
    ed.text_end = static_cast<int>(ed.cells.size());
    pad_right(ed.cells, static_cast<size_t>(ed.length));
    ed.masked = masked;
    ed.row = row;
    ed.col = col;
    ed.attr = static_cast<uint8_t>(attr);
    write_field(ed);
    write_cursor_glyph(ed);

    using clock = std::chrono::steady_clock;
    bool glyph_shown = true;
    clock::time_point phase_start = clock::now();
    int result = -1;
    for (;;) {
        // The wait ends with a key, or when the cursor's blink phase is over.
        auto phase_left = std::chrono::ceil<std::chrono::milliseconds>(blink_phase_length - (clock::now() - phase_start));
        if (wait_for_key(static_cast<int>(std::max<long long>(phase_left.count(), 0)))) {
            key_press key = read_key_press();
            if (is_esc(key))
                return edit_escape;
            result = handle_key(ed, key);
        }
        if (clock::now() - phase_start >= blink_phase_length) {
            glyph_shown = !glyph_shown;
            phase_start = clock::now();
        }
        if (glyph_shown && result < 0)
            write_cursor_glyph(ed);
        else
            write_cell(ed, ed.cursor);
        if (result >= 0)
            break;
    }
    std::string edited = ed.cells.substr(0, static_cast<size_t>(ed.text_end));
    trim_right(edited);
    text = edited;
    return result;
}

int prompt_box(std::string& text, std::string_view title, std::string_view prompt,
               int prompt_col, int field_col, int length, bool masked)
{
    const colour_scheme& c = run.colours;
    save_screen_rect(run.dialog_save_area, 10, 5, 14, 75);
    draw_box(box_list, c.message, 10, 5, 14, 70);
    if (!title.empty())
        print_text_at(10, 7, c.message, format_text(" %.*s ", static_cast<int>(title.size()), title.data()));
    print_text_at(12, prompt_col, c.message, prompt);
    int result = edit_line(text, 12, field_col, length, c.window, 1000, masked);
    restore_screen_rect(run.dialog_save_area, 10, 5, 14, 75);
    return result;
}

void ask_file_password(std::string& password, std::string_view file_name)
{
    std::string title(file_name.substr(0, password_title_length));
    trim_right(title);
    prompt_box(password, title, "Please Enter Filename Password  : ", 10, 44, password_field_length, true);
    trim_right(password);
    for (char& ch : password)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
}

void wait_box_open(std::string_view message, int message_col, bool wide)
{
    const colour_scheme& c = run.colours;
    wait_box_wide = wide;
    if (wide) {
        save_screen_rect(run.dialog_save_area, 10, 4, 14, 76);
        draw_box(box_list, c.message, 10, 4, 14, 71);
    } else {
        save_screen_rect(run.dialog_save_area, 10, 5, 14, 75);
        draw_box(box_list, c.message, 10, 5, 14, 70);
    }
    print_text_at(12, message_col, c.message, message);
    print_text_at(14, 33, c.status, " Please wait ");
    term_flush();
}

void wait_box_close()
{
    if (wait_box_wide)
        restore_screen_rect(run.dialog_save_area, 10, 4, 14, 76);
    else
        restore_screen_rect(run.dialog_save_area, 10, 5, 14, 75);
    wait_box_wide = false;
}
