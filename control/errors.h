// The one way errors are reported: fatal errors end the program through the
// error box, debug traces show only when debug_mode is on.
#pragma once

#include <string>

// The message of fatal error 10: a write to the disk failed (a full disk, most likely).
inline constexpr const char* write_failed_message = "Unsuccesful write to disk. Please check!";

// Shows "Error %d : %s" in the message box, waits for a key, restores the
// directory and cursor, clears the screen, prints the exit lines and ends with the number.
[[noreturn]] void fatal_error(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Shows a debug trace box when debug_mode is on; does nothing otherwise.
void debug_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The number and message of the last fatal error (tests read them after program_ended).
int last_fatal_number();
const std::string& last_fatal_message();
