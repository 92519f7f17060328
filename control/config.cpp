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

// Longest line of MultiMail's configuration taken (its paths may be long).
constexpr size_t mmailrc_line_limit = 4096;

// The text without the blanks (spaces; tabs too when `tabs`) at its ends.
std::string trimmed(std::string_view text, bool tabs)
{
    auto blank = [tabs](char c) { return c == ' ' || (tabs && c == '\t'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// A path as the user knows it: under the home folder it starts with "~/".
std::string shown_path(const std::string& linux_path)
{
    const std::string home = home_dir();
    if (!home.empty() && home != "/" && linux_path.compare(0, home.size() + 1, home + "/") == 0)
        return "~/" + linux_path.substr(home.size() + 1);
    return linux_path;
}

// The absolute Linux path of a file named the DOS way (from the current folder when relative).
std::string absolute_path(std::string_view dos_path)
{
    std::string path = resolve_path(dos_path);
    if (path.empty() || path[0] != '/')
        path = current_dir() + path;
    return path;
}

// A leading "~" (alone or before "/") stands for the home folder.
std::string home_expanded(const std::string& value)
{
    if (value == "~" || value.compare(0, 2, "~/") == 0) {
        const std::string home = home_dir();
        if (!home.empty())
            return home + value.substr(1);
    }
    return value;
}

// A directory from a "QWK=" or "REP=" value: at most 80 characters, a
// leading "~/" the home folder, ending with a backslash.
std::string directory_value(const std::string& value)
{
    std::string dir = home_expanded(value.substr(0, dir_limit));
    if (dir.empty() || dir.back() != '\\')
        dir += '\\';
    return dir;
}

// A folder named in MultiMail's configuration: "~", "~/", "$HOME/" and
// "${HOME}/" forms are the home folder, and a relative path is taken from it.
std::string multimail_folder(std::string value, const std::string& home)
{
    for (std::string_view prefix : {"${HOME}", "$HOME"}) {
        if (value.compare(0, prefix.size(), prefix) == 0 &&
            (value.size() == prefix.size() || value[prefix.size()] == '/')) {
            value.replace(0, prefix.size(), 1, '~');
            break;
        }
    }
    if (value == "~" || value.compare(0, 2, "~/") == 0)
        value = home + value.substr(1);
    else if (value.empty() || value[0] != '/')
        value = home + "/" + value;
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    return value;
}

// Whether a folder exists.
bool folder_exists(const std::string& path)
{
    return path_exists(path + "/.");
}

// MultiMail's configuration ($MMAIL/.mmailrc, else ~/.mmailrc): its
// "PacketDir:" and "ReplyDir:" folders, or those it derives from
// "mmHomeDir:" (its down/ and up/ folders).  False when there is no such file.
bool read_multimail_config()
{
    const std::string home = home_dir();
    const char* mmail = std::getenv("MMAIL");
    const std::string base = mmail != nullptr && mmail[0] == '/' ? std::string(mmail) : home;
    if (base.empty())
        return false;
    const std::string rc_path = base + (base.back() == '/' ? "" : "/") + ".mmailrc";
    if (!file_exists(rc_path))
        return false;
    text_reader reader = open_text_reader(rc_path);
    if (!reader.file)
        return false;
    debug_message("Using MultiMail Config File");

    std::string packet_dir, reply_dir, mm_home;
    std::string line;
    while (read_text_line(reader, line, mmailrc_line_limit)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = upper_cased(trimmed(std::string_view(line).substr(0, colon), true));
        const std::string value = trimmed(std::string_view(line).substr(colon + 1), true);
        if (value.empty())
            continue;
        if (key == "PACKETDIR")
            packet_dir = value;
        else if (key == "REPLYDIR")
            reply_dir = value;
        else if (key == "MMHOMEDIR")
            mm_home = value;
    }
    close_file(reader.file);

    const std::string rc_shown = shown_path(rc_path);
    // MultiMail's own defaults: its home folder is $MMAIL, else ~/mmail.
    std::string home_source = "mmHomeDir in " + rc_shown;
    if (mm_home.empty()) {
        mm_home = mmail != nullptr && mmail[0] == '/' ? std::string(mmail) : home + "/mmail";
        home_source = "MultiMail's default folder";
    }
    mm_home = multimail_folder(mm_home, home);
    if (!packet_dir.empty()) {
        run.qwk_dir = multimail_folder(packet_dir, home) + "/";
        run.qwk_dir_source = "PacketDir in " + rc_shown;
    } else {
        run.qwk_dir = mm_home + "/down/";
        run.qwk_dir_source = home_source;
    }
    // A reply folder that does not exist is not made: the REP then stays in Tarvek's own folder.
    const std::string reply = reply_dir.empty() ? mm_home + "/up" : multimail_folder(reply_dir, home);
    if (folder_exists(reply))
        run.rep_dir = reply + "/";
    return true;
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

    std::string used_name = olx_name;
    text_reader reader = open_text_reader(olx_name);
    if (reader.file) {
        debug_message("Using OLX Config File");
    } else {
        used_name = mr_name;
        reader = open_text_reader(mr_name);
        if (!reader.file) {
            if (!read_multimail_config())
                run.qwk_dir_source = "no CONFIG.OLX, CONFIG.MR or ~/.mmailrc";
            return;
        }
        debug_message("Using SLMR Config File");
    }

    std::string line;
    std::string raw;   // the line upper-cased with its blanks, for the values of QWK= and REP=
    bool qwk_seen = false;
    while (read_text_line(reader, line, config_line_limit)) {
        upper_ascii(line);
        raw = line;
        strip_char(line, ' ');
        // A folder may hold blanks: only those around the "=" and at the ends go.
        if (line.compare(0, 4, "QWK=") == 0) {
            keep_after(line, '=');
            keep_after(raw, '=');
            run.qwk_dir = directory_value(trimmed(raw, false));
            qwk_seen = true;
        }
        if (line.compare(0, 4, "REP=") == 0) {
            keep_after(line, '=');
            keep_after(raw, '=');
            run.rep_dir = directory_value(trimmed(raw, false));
        }
        read_colour_line(line);
    }
    close_file(reader.file);
    const std::string file_shown = shown_path(absolute_path(used_name));
    run.qwk_dir_source = qwk_seen ? "QWK= in " + file_shown : "no QWK= line in " + file_shown;
    debug_message("Qwk Directory : (%s)", run.qwk_dir.c_str());
    debug_message("Rep Directory : (%s)", run.rep_dir.c_str());
}
