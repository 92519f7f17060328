// The screen model shared by every drawing routine: an output position and
// a current attribute, formatted writes with the teletype's control
// characters, box frames, saved rectangles, the busy indicator, the
// keyboard as (scan code, character code) pairs and small text helpers.
#include "screen/screen.h"

#include <array>
#include <cstdio>

#include "platform/platform.h"

namespace {

// Longest formatted text print_at writes; the rest is cut.
constexpr size_t max_print_length = 89;

// The display's output position and current attribute.
int out_row = 0;
int out_col = 0;
uint8_t out_attr = 0x07;

// The busy indicator: a 16-bit call counter and the next glyph.
uint16_t spinner_calls = 0;
int spinner_glyph = 0;
constexpr std::array<char, 3> spinner_glyphs{'-', '|', '/'};

// Frame characters of one box style.
struct frame_chars {
    uint8_t top_left, top_right, bottom_left, bottom_right, vertical, horizontal;
};

constexpr std::array<frame_chars, 4> box_frames{{
    {201, 187, 200, 188, 186, 205},   // double
    {218, 191, 192, 217, 179, 196},   // single
    {219, 219, 219, 219, 219, 219},   // full blocks
    {213, 184, 212, 190, 179, 205},   // single sides, double top and bottom
}};

// Moves every row up one and blanks the bottom row, as the teletype does
// when output runs past the last row.
void scroll_up()
{
    for (int r = 1; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c) {
            screen_cell cell = term_get_cell(r, c);
            term_set_cell(r - 1, c, cell.ch, cell.attr);
        }
    for (int c = 0; c < screen_cols; ++c)
        term_set_cell(screen_rows - 1, c, ' ', out_attr);
}

// Goes to the next row, scrolling when the output is on the last one.
void next_row()
{
    if (out_row >= screen_rows - 1) {
        scroll_up();
        out_row = screen_rows - 1;
    } else {
        ++out_row;
    }
}

// Writes one byte at the output position with the teletype's rules.
void put_byte(uint8_t ch)
{
    switch (ch) {
    case 7:
        term_beep();
        return;
    case 8:
        if (out_col > 0)
            --out_col;
        return;
    case 9:
        out_col = (out_col / 8 + 1) * 8;
        if (out_col >= screen_cols) {
            out_col = 0;
            next_row();
        }
        return;
    case 10:
        next_row();
        return;
    case 11:
    case 12:
        return;
    case 13:
        out_col = 0;
        return;
    default:
        break;
    }
    term_set_cell(out_row, out_col, ch, out_attr);
    if (++out_col >= screen_cols) {
        out_col = 0;
        next_row();
    }
}

void set_cell(int row, int col, uint8_t ch, uint16_t attr)
{
    term_set_cell(row, col, ch, static_cast<uint8_t>(attr));
}

// The frame of one style, without the inside.
void draw_frame(int style, uint16_t attr, int top, int left, int bottom, int right)
{
    const frame_chars& f = box_frames[static_cast<size_t>(style) & 3];
    set_cell(top, left, f.top_left, attr);
    set_cell(top, right, f.top_right, attr);
    set_cell(bottom, left, f.bottom_left, attr);
    set_cell(bottom, right, f.bottom_right, attr);
    for (int c = left + 1; c < right; ++c) {
        set_cell(top, c, f.horizontal, attr);
        set_cell(bottom, c, f.horizontal, attr);
    }
    for (int r = top + 1; r < bottom; ++r) {
        set_cell(r, left, f.vertical, attr);
        set_cell(r, right, f.vertical, attr);
    }
}

}  // namespace

void print_at(int row, int col, uint16_t attr, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat_text(format, args);
    va_end(args);
    if (text.size() > max_print_length)
        text.resize(max_print_length);
    print_text_at(row, col, attr, text);
}

void print_text_at(int row, int col, uint16_t attr, std::string_view text)
{
    out_row = row < 0 ? 0 : (row >= screen_rows ? screen_rows - 1 : row);
    out_col = col < 0 ? 0 : (col >= screen_cols ? screen_cols - 1 : col);
    out_attr = static_cast<uint8_t>(attr);
    for (char c : text)
        put_byte(static_cast<uint8_t>(c));
}

void print_glyphs_at(int row, int col, uint16_t attr, std::string_view text)
{
    out_row = row < 0 ? 0 : (row >= screen_rows ? screen_rows - 1 : row);
    out_col = col < 0 ? 0 : (col >= screen_cols ? screen_cols - 1 : col);
    out_attr = static_cast<uint8_t>(attr);
    for (char c : text) {
        if (out_col >= screen_cols)
            break;
        term_set_cell(out_row, out_col++, static_cast<uint8_t>(c), out_attr);
    }
    if (out_col >= screen_cols)
        out_col = screen_cols - 1;
}

void draw_box(int style, uint16_t attr, int top, int left, int bottom, int right)
{
    draw_frame(style, attr, top, left, bottom, right);
    // The inside shows the attribute's background colour: full blocks in
    // that colour on black.  Only cells strictly inside the frame are filled,
    // so a box too thin to have an inside keeps its frame whole.
    uint16_t fill = attr / 16;
    for (int r = top + 1; r < bottom; ++r)
        for (int c = left + 1; c < right; ++c)
            set_cell(r, c, 219, fill);
}

void save_screen_rect(std::vector<uint8_t>& buffer, int top, int left, int bottom, int right)
{
    size_t at = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            if (at + 2 > buffer.size())
                return;
            screen_cell cell = term_get_cell(r, c);
            buffer[at++] = cell.ch;
            buffer[at++] = cell.attr;
        }
}

void restore_screen_rect(const std::vector<uint8_t>& buffer, int top, int left, int bottom, int right)
{
    size_t at = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            if (at + 2 > buffer.size())
                return;
            term_set_cell(r, c, buffer[at], buffer[at + 1]);
            at += 2;
        }
}

void clear_screen()
{
    term_clear();
    out_row = 0;
    out_col = 0;
}

void show_cursor(bool visible)
{
    term_show_cursor(visible);
}

void beep()
{
    term_beep();
}

void read_key(uint8_t& scan, uint8_t& ch)
{
    key_press key = read_key_press();
    scan = key.scan;
    ch = key.ch;
}

void busy_spinner(int column, int row, uint16_t attr)
{
    busy_spinner_steps(column, row, attr, 1);
}

void busy_spinner_steps(int column, int row, uint16_t attr, uint64_t steps)
{
    // The glyphs a step between would show are drawn over at once: only the last one is drawn.
    int shown = -1;
    while (steps > 0) {
        const uint64_t to_turn = 30 - spinner_calls % 30;
        if (steps < to_turn) {
            spinner_calls = static_cast<uint16_t>(spinner_calls + steps);
            break;
        }
        steps -= to_turn;
        spinner_calls = static_cast<uint16_t>(spinner_calls + to_turn);
        shown = spinner_glyph;
        spinner_glyph = (spinner_glyph + 1) % static_cast<int>(spinner_glyphs.size());
        if (spinner_calls > 30000)
            spinner_calls = 0;
    }
    if (shown < 0)
        return;
    char glyph[2] = {spinner_glyphs[static_cast<size_t>(shown)], 0};
    print_text_at(row, column, attr, glyph);
    term_flush_if_due();
}

void reset_busy_spinner()
{
    spinner_calls = 0;
    spinner_glyph = 0;
}

void pad_right(std::string& text, size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
}

void trim_right(std::string& text)
{
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    text.resize(end);
}

void fill_chars(char* buffer, size_t buffer_size, char ch, size_t n)
{
    if (buffer == nullptr)
        return;
    for (size_t i = 0; i < n && i < buffer_size; ++i)
        buffer[i] = ch;
    if (n + 1 < buffer_size)
        buffer[n + 1] = '\0';
}

std::string format_text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat_text(format, args);
    va_end(args);
    return text;
}

std::string vformat_text(const char* format, va_list args)
{
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return {};
    if (static_cast<size_t>(needed) < sizeof small)
        return std::string(small, static_cast<size_t>(needed));
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}
