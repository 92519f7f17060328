// Members listed before they are unpacked.  unzip lists a ZIP's members
// with `-Z -s -T` (one line each: mode, version, system, size, kind, method,
// date.time, name) and arj an ARJ's with `v` (a "NNN) name" line, then a
// line of figures), both into a file in a private folder.  The limits are
// checked from that listing, and again on the files once they are unpacked,
// since a listing only says what the archive claims.
#include "qwk/members.h"

#include <cstdio>

#include "control/text_helpers.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "screen/screen.h"

namespace {

// Longest listing line read (a member's name with its folders and the figures).
constexpr size_t listing_line_limit = 4096;
// Most member names kept by a listing.
constexpr size_t listing_names_kept = 64;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!is_digit(c))
            return false;
    return true;
}

// Cuts the next blank-separated word off the front of `rest`.
std::string_view next_word(std::string_view& rest)
{
    size_t at = 0;
    while (at < rest.size() && rest[at] == ' ')
        ++at;
    size_t end = at;
    while (end < rest.size() && rest[end] != ' ')
        ++end;
    const std::string_view word = rest.substr(at, end - at);
    rest.remove_prefix(end);
    return word;
}

// A decimal size; false when it is no number or does not fit.
bool read_size(std::string_view digits, uint64_t& size)
{
    if (!all_digits(digits) || digits.size() > 20)
        return false;
    size = 0;
    for (char c : digits) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (size > (UINT64_MAX - digit) / 10)
            return false;
        size = size * 10 + digit;
    }
    return true;
}

// Whether a mode as the listers show it ("-rw-r--r--", "lrwxrwxrwx") is
// that of a link, a device, a FIFO or a socket (archives made elsewhere show
// other letters there, or none known: "?rw-------").
bool special_mode(std::string_view mode)
{
    return !mode.empty() && std::string_view("lcbps").find(mode[0]) != std::string_view::npos;
}

// Whether a word has the form of digits, a dot and digits ("3.0", "1.000", "20261226.072348").
bool dotted_number(std::string_view word, size_t before, size_t after)
{
    const size_t dot = word.find('.');
    return dot != std::string_view::npos && (before == 0 || dot == before) && all_digits(word.substr(0, dot))
        && all_digits(word.substr(dot + 1)) && (after == 0 || word.size() - dot - 1 == after);
}

// The name without its folders, in upper case.
std::string upper_base_name(std::string_view name)
{
    std::string base = upper_cased(base_name(name));
    return base;
}

}  // namespace

bool parse_zip_listing_line(std::string_view line, archive_member& member)
{
    std::string_view rest = line;
    const std::string_view mode = next_word(rest);
    const std::string_view version = next_word(rest);
    const std::string_view system = next_word(rest);
    const std::string_view size = next_word(rest);
    const std::string_view kind = next_word(rest);
    const std::string_view method = next_word(rest);
    const std::string_view when = next_word(rest);
    if (mode.size() < 2 || !dotted_number(version, 0, 0) || system.empty() || kind.size() != 2
        || method.empty() || !dotted_number(when, 8, 6) || rest.size() < 2 || rest[0] != ' ')
        return false;
    archive_member read;
    if (!read_size(size, read.size))
        return false;
    read.name = std::string(rest.substr(1));
    read.folder = mode[0] == 'd' || read.name.back() == '/';
    read.special = special_mode(mode);
    member = std::move(read);
    return true;
}

bool parse_arj_listing_line(arj_listing_reader& reader, std::string_view line, archive_member& member)
{
    // "001) FOLDER/NAME": the first such line names the member; lines after
    // it up to its figures (a comment) name nothing.
    size_t digits = 0;
    while (digits < line.size() && is_digit(line[digits]))
        ++digits;
    if (digits >= 3 && line.size() > digits + 2 && line[digits] == ')' && line[digits + 1] == ' ') {
        if (reader.pending.empty())
            reader.pending = std::string(line.substr(digits + 2));
        return false;
    }
    // " 11 UNIX   6   6 1.000 26-12-26 07:23:48 -rw-r--r-- ..."
    std::string_view rest = line;
    const std::string_view revision = next_word(rest);
    const std::string_view system = next_word(rest);
    const std::string_view size = next_word(rest);
    const std::string_view packed = next_word(rest);
    const std::string_view ratio = next_word(rest);
    const std::string_view date = next_word(rest);
    const std::string_view time = next_word(rest);
    const std::string_view mode = next_word(rest);
    if (line.empty() || line[0] != ' ' || !all_digits(revision) || system.empty() || !all_digits(packed)
        || !dotted_number(ratio, 0, 3) || date.size() != 8 || time.size() != 8)
        return false;
    archive_member read;
    if (!read_size(size, read.size))
        return false;
    // Figures with no name line before them (in a comment, say) count for the member before.
    if (!reader.pending.empty())
        read.name = std::move(reader.pending);
    else if (reader.have_last)
        read.name = reader.last.name;
    else
        return false;
    reader.pending.clear();
    read.folder = !mode.empty() && mode[0] == 'd';
    read.special = special_mode(mode);
    reader.last = read;
    reader.have_last = true;
    member = std::move(read);
    return true;
}

void count_member(member_listing& listing, const archive_member& member, std::string_view only)
{
    if (!only.empty()) {
        std::string wanted(only);
        upper_ascii(wanted);
        if (upper_base_name(member.name) != wanted)
            return;
    }
    ++listing.count;
    listing.total = member.size > UINT64_MAX - listing.total ? UINT64_MAX : listing.total + member.size;
    if (listing.count == 1 || member.size > listing.largest.size)
        listing.largest = member;
    if (member.special && listing.special.empty())
        listing.special = member.name;
    if (listing.names.size() < listing_names_kept)
        listing.names.push_back(member.name);
}

std::string unzip_literal(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '[' || c == '*' || c == '?') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

std::string limit_text(uint64_t limit)
{
    if (limit >= (uint64_t{1} << 30) && limit % (uint64_t{1} << 30) == 0)
        return format_text("%llu GiB", static_cast<unsigned long long>(limit >> 30));
    if (limit >= (uint64_t{1} << 20) && limit % (uint64_t{1} << 20) == 0)
        return format_text("%llu MiB", static_cast<unsigned long long>(limit >> 20));
    return format_text("%llu bytes", static_cast<unsigned long long>(limit));
}

int list_archive_members(const std::string& archive, int kind, std::string_view only, member_listing& listing)
{
    listing = member_listing{};
    const std::string folder = make_private_temp_dir("", "members");
    if (folder.empty())
        return -1;
    const std::string output = folder + "LISTING";
    const int code = kind == packer_arj ? run_program_output({"arj", "v", "-y", archive}, output)
                                        : run_program_output({"unzip", "-Z", "-s", "-T", unzip_literal(archive)}, output);
    if (code == 0) {
        data_file file;
        // The listing is ours, in a private folder; a listing of any length is read line by line.
        open_outside_file(output, UINT64_MAX, file);
        text_reader reader = make_text_reader(std::move(file));
        arj_listing_reader arj;
        std::string_view line;
        archive_member member;
        while (reader.file && read_text_view(reader, line, listing_line_limit)) {
            const bool listed = kind == packer_arj ? parse_arj_listing_line(arj, line, member)
                                                   : parse_zip_listing_line(line, member);
            if (listed && (!member.folder || member.special))
                count_member(listing, member, only);
        }
    }
    remove_tree(folder);
    return code;
}

std::string member_refusal(const std::string& member, const std::string& archive_name, bool too_large,
                           uint64_t limit)
{
    if (too_large)
        return format_text("%s in %s is larger than %s, the most it may be: the packet is damaged", member.c_str(),
                           archive_name.c_str(), limit_text(limit).c_str());
    return format_text("%s in %s is not a regular file (a link or a device): the packet is damaged",
                       member.c_str(), archive_name.c_str());
}

std::string listing_fault(const member_listing& listing, uint64_t limit, const std::string& archive_name)
{
    if (!listing.special.empty())
        return member_refusal(listing.special, archive_name, false, limit);
    if (listing.largest.size > limit)
        return member_refusal(listing.largest.name, archive_name, true, limit);
    if (listing.total > limit)
        return format_text("The members of %s are larger than %s together, the most they may be: the packet is damaged",
                           archive_name.c_str(), limit_text(limit).c_str());
    return {};
}

std::string unpacked_fault(const std::string& folder, uint64_t limit, const std::string& archive_name)
{
    uint64_t total = 0;
    for (const std::string& name : names_starting_with(folder, "")) {
        if (name == "." || name == "..")
            continue;
        data_file file;
        const outside_check check = open_outside_file(folder + name, limit, file);
        if (check == outside_check::missing)
            continue;
        if (check != outside_check::regular)
            return member_refusal(name, archive_name, check == outside_check::too_large, limit);
        total += file_length(file);
        if (total > limit)
            return format_text(
                "The members of %s are larger than %s together, the most they may be: the packet is damaged",
                archive_name.c_str(), limit_text(limit).c_str());
    }
    return {};
}
