/*
 * Edits strings in place, reads decimal numbers and writes items to files. The functions share no
 * state, so they can be called in any order. Letters, digits and blanks are matched by explicit
 * characters, so the locale has no effect.
 */
#include "control/text_helpers.h"

#include <climits>

#include "control/errors.h"
#include "platform/platform.h"

namespace {

// The longest text keep_before leaves.
constexpr size_t keep_before_limit = 30;
// strip_char refuses texts longer than its working buffer.
constexpr size_t strip_limit = 255;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void keep_after(std::string& text, char separator)
{
    const size_t at = text.find(separator);
    // The first separator goes too, later ones stay: "A=B=C" split at '=' leaves "B=C".
    if (at == std::string::npos)
        text.clear();
    else
        text.erase(0, at + 1);
}

void keep_before(std::string& text, char separator)
{
    const size_t at = text.find(separator);
    if (at != std::string::npos)
        text.erase(at);
    // Applies with or without a separator, so 40 characters before it become 30.
    if (text.size() > keep_before_limit)
        text.resize(keep_before_limit);
}

bool strip_char(std::string& text, char ch)
{
    if (text.size() > strip_limit)
        return false;
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ch)
            out += c;
    text = std::move(out);
    return true;
}

void write_all(const void* buffer, size_t size, size_t count, data_file& file)
{
    // Counts items, not bytes. An empty request passes even with a null fp; a null fp with items
    // to write leaves 0 and is fatal.
    size_t written = 0;
    if (file.fp != nullptr && size != 0 && count != 0)
        written = std::fwrite(buffer, size, count, file.fp);
    else if (size == 0 || count == 0)
        written = count;
    if (written < count)
        fatal_error(10, "%s", write_failed_message);
}

void upper_ascii(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

std::string upper_cased(std::string text)
{
    upper_ascii(text);
    return text;
}

void lower_ascii(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

long decimal_value(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    bool negative = false;
    // One sign at most: "--5" stops at the second and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Saturate instead of overflowing: any number this large is out of range for every caller.
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, because signed overflow is undefined. Once value is LONG_MAX,
        // each further digit lands here again and changes nothing.
        if (value > (LONG_MAX - digit) / 10) {
            value = LONG_MAX;
            continue;
        }
        value = value * 10 + digit;
    }
    if (negative)
        value = value == LONG_MAX ? LONG_MIN : -value;
    return value;
}
