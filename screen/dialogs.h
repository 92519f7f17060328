// Small modal boxes drawn over the screen: the yes/no question, the message
// box, the one-line entry boxes around the line editor, and the wait box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Results of ask_yes_no.
inline constexpr int answer_yes = 0;
inline constexpr int answer_no = 1;
inline constexpr int answer_escape = 40;

// Results of edit_line.
inline constexpr int edit_tab = 0;
inline constexpr int edit_enter = 1;
inline constexpr int edit_escape = 2;

// Asks a yes/no question; default 0 selects Yes, 1 No.  Gives 0, 1 or 40 (Esc).
int ask_yes_no(std::string_view message, int default_choice);
// Shows a formatted message in the message box and waits for any key.
void show_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows a debug trace, cut to one row, in the message box titled " DEBUG Message "
// (saving what it covers apart from the other boxes) and waits for any key.
void show_debug_box(std::string_view text);
// Edits `text` in a field of `length` cells at (row, col); gives 1 (Enter), 0 (Tab) or 2 (Esc).
int edit_line(std::string& text, int row, int col, int length, uint16_t attr, int blink_period, bool masked);
// The shared entry box: optional title, a prompt on row 12 and the field after it; gives edit_line's result.
int prompt_box(std::string& text, std::string_view title, std::string_view prompt,
               int prompt_col, int field_col, int length, bool masked);
// Asks for a file's password (masked); afterwards it is trimmed and upper-cased.
void ask_file_password(std::string& password, std::string_view file_name);

// Opens the wait box with a message at row 12, `message_col`; `wide` is the import's
// layout one column wider on each side.  The caller runs its operation, then closes it.
void wait_box_open(std::string_view message, int message_col, bool wide = false);
// Closes the wait box, restoring what it covered.
void wait_box_close();
