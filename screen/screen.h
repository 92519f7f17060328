// The screen model every drawing routine assumes: formatted writes at a
// position, box frames, saved rectangles, the busy indicator, the keyboard
// as (scan code, character code) pairs, and small text helpers.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Box styles: 0 double frame, 1 single frame, 2 full blocks, 3 single sides with double top and bottom.
inline constexpr int box_double = 0;
inline constexpr int box_single = 1;
inline constexpr int box_fill = 2;
inline constexpr int box_list = 3;

// Writes a formatted text (cut to 89 characters) at (row, col) in the attribute;
// control characters 7 to 13 act, writing wraps past column 79 and scrolls past row 24.
void print_at(int row, int col, uint16_t attr, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Writes a text as it stands (no formatting) at (row, col) in the attribute, with print_at's rules.
void print_text_at(int row, int col, uint16_t attr, std::string_view text);
// Writes a text from the user's files at (row, col) in the attribute, every byte as its
// code page 437 glyph (a tab or bell is drawn, not obeyed); it stops at column 79.
void print_glyphs_at(int row, int col, uint16_t attr, std::string_view text);
// Draws a frame of the style with its corners at the given cells, then fills the inside.
void draw_box(int style, uint16_t attr, int top, int left, int bottom, int right);
// Copies the cells of the inclusive rectangle into the buffer (two bytes a cell).
void save_screen_rect(std::vector<uint8_t>& buffer, int top, int left, int bottom, int right);
// Writes the cells saved by save_screen_rect back into the same rectangle.
void restore_screen_rect(const std::vector<uint8_t>& buffer, int top, int left, int bottom, int right);
// Blanks the whole screen (what "cls" did).
void clear_screen();
// Shows or hides the hardware cursor.
void show_cursor(bool visible);
// Sounds the bell.
void beep();

// True when a keystroke is waiting (waits a few milliseconds, never spins).
bool key_waiting();
// Waits for a keystroke and gives its scan code and character code.
void read_key(uint8_t& scan, uint8_t& ch);

// Turns the busy indicator: on every 30th call draws the next of "-", "|", "/" at (row, column).
void busy_spinner(int column, int row, uint16_t attr);
// Turns it as `steps` calls of busy_spinner would.
void busy_spinner_steps(int column, int row, uint16_t attr, uint64_t steps);
// Puts the busy indicator's counters back to their start (tests).
void reset_busy_spinner();

// Appends spaces until the text is `width` characters long.
void pad_right(std::string& text, size_t width);
// Removes trailing spaces (character 32 only).
void trim_right(std::string& text);
// Sets the first n bytes to the character and a terminator at n + 1 (the byte at n is left alone).
void fill_chars(char* buffer, size_t buffer_size, char ch, size_t n);
// Formats like printf into a std::string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats like vprintf into a std::string.
std::string vformat_text(const char* format, va_list args);
