#include "control/config.h"

#include <cstdlib>
#include <string_view>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"

namespace {

// Longest part of $TARVEK used as the configuration directory.
constexpr size_t home_dir_limit = 127;
// Longest configuration line taken.
constexpr size_t config_line_limit = 79;
// Longest QWK or REP directory kept.
constexpr size_t dir_limit = 80;

// A colour key: the prefix compared at the start of a line, and the slots it sets.
struct colour_key {
    std::string_view prefix;
    uint16_t colour_scheme::*slot;
    uint16_t colour_scheme::*derived;   // a second slot set from the value, or null
    bool derived_is_background;         // the derived slot takes value / 16
};

const colour_key colour_keys[] = {
    {"BORDER", &colour_scheme::border, nullptr, false},
    {"HEADER", &colour_scheme::header, nullptr, false},
    {"SCROLL", &colour_scheme::scroll, &colour_scheme::scroll_arrows, false},
    {"HIGHLIGHT", &colour_scheme::highlight, nullptr, false},
    {"MESSAGE", &colour_scheme::message, nullptr, false},
    {"WINDOW", &colour_scheme::window, nullptr, false},
    {"HELP", &colour_scheme::help, &colour_scheme::help_keys, true},
    {"STATUS", &colour_scheme::status, nullptr, false},
    {"BUTTON", &colour_scheme::button, nullptr, false},
};

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a hexadecimal value from the front of the text; false when it starts with no hex digit.
// Only the low byte is kept, since that is all an attribute holds.
bool hex_attribute(std::string_view text, uint16_t& out)
{
    unsigned value = 0;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0)
            break;
        value = ((value << 4) | static_cast<unsigned>(d)) & 0xFFu;
    }
    if (i == 0)
        return false;
    out = static_cast<uint16_t>(value);
    return true;
}

// A directory from a "QWK=" or "REP=" value: at most 80 characters, ending with a backslash.
std::string directory_value(const std::string& value)
{
    std::string dir = value.substr(0, dir_limit);
    if (dir.empty() || dir.back() != '\\')
        dir += '\\';
    return dir;
}

}  // namespace

void read_colour_line(std::string line)
{
    if (run.original_colours)
        return;
    for (const colour_key& key : colour_keys) {
        if (line.compare(0, key.prefix.size(), key.prefix) != 0)
            continue;
        // The line becomes its value, so the later keys are tested against the value.
        keep_after(line, '=');
        uint16_t value = 0;
        if (!hex_attribute(line, value))
            continue;
        run.colours.*key.slot = value;
        if (key.derived != nullptr)
            run.colours.*key.derived = key.derived_is_background ? static_cast<uint16_t>(value / 16) : value;
    }
}

void read_mail_reader_config()
{
    const char* env = std::getenv("TARVEK");
    debug_message("TARVEK Envirnoment : %s", env != nullptr ? env : "(null)");

    std::string olx_name = "CONFIG.OLX";
    std::string mr_name = "CONFIG.MR";
    if (env != nullptr && env[0] != '\0') {
        std::string home_dir = std::string(env).substr(0, home_dir_limit);
        if (home_dir.back() != '\\')
            home_dir += '\\';
        olx_name = home_dir + olx_name;
        mr_name = home_dir + mr_name;
    }

    text_reader reader = open_text_reader(olx_name);
    if (reader.file) {
        debug_message("Using OLX Config File");
    } else {
        reader = open_text_reader(mr_name);
        if (!reader.file)
            return;
        debug_message("Using SLMR Config File");
    }

    std::string line;
    while (read_text_line(reader, line, config_line_limit)) {
        upper_ascii(line);
        strip_char(line, ' ');
        if (line.compare(0, 4, "QWK=") == 0) {
            keep_after(line, '=');
            run.qwk_dir = directory_value(line);
        }
        if (line.compare(0, 4, "REP=") == 0) {
            keep_after(line, '=');
            run.rep_dir = directory_value(line);
        }
        read_colour_line(line);
    }
    close_file(reader.file);
    debug_message("Qwk Directory : (%s)", run.qwk_dir.c_str());
    debug_message("Rep Directory : (%s)", run.rep_dir.c_str());
}
