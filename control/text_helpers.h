// Text and file helpers shared by every subsystem.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct data_file;

// The text becomes what follows the first separator, or empty when there is none (texts up to 80 characters).
void keep_after(std::string& text, char separator);
// The text becomes what precedes the first separator (whole when none), cut to 30 characters.
void keep_before(std::string& text, char separator);
// Removes every occurrence of the character; a text over 255 characters is left alone and false is given.
bool strip_char(std::string& text, char ch);
// Writes `count` items of `size` bytes; a short write is fatal error 10.
void write_all(const void* buffer, size_t size, size_t count, data_file& file);
// Upper-cases the letters a to z only.
void upper_ascii(std::string& text);
// The text with its letters a to z upper-cased only.
std::string upper_cased(std::string text);
// Lower-cases the letters A to Z only.
void lower_ascii(std::string& text);
// The decimal value at the front of a text as atoi reads it: leading blanks, one sign, digits; 0 when none.
long decimal_value(std::string_view text);
