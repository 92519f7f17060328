// The members of a packet or a zipped list, as the archiver lists them
// before anything is unpacked, and the limits they are held to: no member
// may be a link or a device, and none may be larger than its kind allows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The largest CONTROL.DAT taken from a QWK packet.
inline constexpr uint64_t control_dat_size_limit = uint64_t{1} << 20;
// The largest message file (all a REP packet holds) taken from a REP packet.
inline constexpr uint64_t message_file_size_limit = uint64_t{64} << 20;
// The largest file list (all a zipped list holds) taken from an archive.
inline constexpr uint64_t file_list_size_limit = uint64_t{4} << 30;

// One member as the archiver lists it.
struct archive_member {
    std::string name;      // with its folders, as stored
    uint64_t size = 0;     // unpacked bytes
    bool special = false;  // a link, a device or a FIFO: never unpacked
    bool folder = false;   // a folder entry (nothing is unpacked for it)
};

// What a listing says of the members that an unpack would write.
struct member_listing {
    size_t count = 0;                 // members counted
    uint64_t total = 0;               // their sizes together (stops at the largest number)
    archive_member largest;           // the largest of them
    std::string special;              // the first that is a link or a device, "" when none
    std::vector<std::string> names;   // their names, up to 64
};

// One line of unzip's member listing (`unzip -Z -s -T`); false when the line lists no member.
bool parse_zip_listing_line(std::string_view line, archive_member& member);
// Reads arj's verbose listing (`arj v`) one line at a time.
struct arj_listing_reader {
    std::string pending;        // the name line waiting for its figures
    archive_member last;        // the member read last
    bool have_last = false;
};
// Takes one line of arj's listing; true when it completes a member (then in `member`).
bool parse_arj_listing_line(arj_listing_reader& reader, std::string_view line, archive_member& member);
// Adds a member to a listing when its name (without folders) is `only`,
// letter case ignored, or always when `only` is empty.
void count_member(member_listing& listing, const archive_member& member, std::string_view only);

// A name made literal for unzip, which takes "[", "*" and "?" as wildcards
// in archive and member names: each becomes a one-character class ("[[]").
std::string unzip_literal(std::string_view name);
// A size limit as messages give it ("1 MiB", "4 GiB").
std::string limit_text(uint64_t limit);

// Lists the members of an archive (its Linux path, safe as an argument) of
// kind packer_zip or packer_arj, counting those named `only` (all when
// empty); the lister's exit code (0 when it listed).
int list_archive_members(const std::string& archive, int kind, std::string_view only, member_listing& listing);
// What forbids unpacking the members listed, for the message: one is a link
// or a device, or one alone or all together are over `limit`; "" when nothing.
// `archive_name` is the packet's name as the user knows it.
std::string listing_fault(const member_listing& listing, uint64_t limit, const std::string& archive_name);
// What is wrong with the files an archiver unpacked into the private folder
// `folder` (a Linux path ending in "/"): each must open as a regular file and
// all together stay within `limit`; "" when nothing.
std::string unpacked_fault(const std::string& folder, uint64_t limit, const std::string& archive_name);
// The message for a member from outside that did not open as a sound file.
std::string member_refusal(const std::string& member, const std::string& archive_name, bool too_large,
                           uint64_t limit);
