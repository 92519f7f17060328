// The outside archivers.  A packet's kind is told by its first four bytes;
// the matching archiver runs as a child program while a wait box covers the
// middle of the screen.  The platform sends the archiver's own output to
// TARVEK.LOG, so the screen is never disturbed by it.  The REP packet is
// unpacked into a private folder and packed on a private copy, so nothing
// of a packet reaches the REP folder but the whole new packet itself.
#include "qwk/archiver.h"
#include "qwk/members.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

constexpr const char* control_dat_name = "CONTROL.DAT";

// The first four bytes of an open packet, zero-filled when it is shorter.
void read_signature(data_file& file, uint8_t bytes[4])
{
    std::memset(bytes, 0, 4);
    if (std::fread(bytes, 1, 4, file.fp) < 4) {
        // A short packet is tested with zeros in the missing places.
    }
}

// The Linux path of a DOS path, safe as an archiver argument.
std::string archiver_path(const std::string& dos_path)
{
    return file_arg(resolve_path(dos_path));
}

// Runs an archiver inside the wait box.  For ARJ the whole screen is kept
// aside as well and put back afterwards, as ARJ once wrote over it.
int run_in_wait_box(const std::vector<std::string>& argv, const char* message, int message_col,
                    bool keep_whole_screen)
{
    std::vector<uint8_t> whole_screen(static_cast<size_t>(screen_rows) * screen_cols * 2);
    if (keep_whole_screen)
        save_screen_rect(whole_screen, 0, 0, screen_rows - 1, screen_cols - 1);
    wait_box_open(message, message_col);
    term_flush();
    int result = run_child(argv);
    wait_box_close();
    if (keep_whole_screen)
        restore_screen_rect(whole_screen, 0, 0, screen_rows - 1, screen_cols - 1);
    term_flush();
    return result;
}

// Removes every CONTROL.DAT of the current directory, whatever its letter
// case, so that a left-over copy is never taken for a fresh extraction.
void remove_old_control_dat()
{
    for (int guard = 0; guard < 16 && file_exists(control_dat_name); ++guard) {
        if (!delete_file(control_dat_name))
            break;
    }
}

// A folder's Linux path as an archiver argument, ending in "/" ("" stands for the current one).
std::string folder_arg(const std::string& linux_dir)
{
    if (linux_dir.empty())
        return "./";
    std::string dir = file_arg(linux_dir);
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

// The folder a Linux path's file is in, ending in "/" ("" for the current one).
std::string rep_folder_of(const std::string& linux_path)
{
    const size_t slash = linux_path.rfind('/');
    return slash == std::string::npos ? std::string() : linux_path.substr(0, slash + 1);
}

// Flushes a file that is already written to the disk; false when it is missing or the flush failed.
bool sync_path(const std::string& path)
{
    data_file file = open_file(path, "rb");
    return file && sync_file(file);
}

}  // namespace

int detect_packer(const uint8_t bytes[4])
{
    if (bytes[0] == 0x60 && bytes[1] == 0xEA)
        return packer_arj;
    if (bytes[0] == 0x50 && bytes[1] == 0x4B && bytes[2] == 0x03 && bytes[3] == 0x04)
        return packer_zip;
    return 0;
}

int run_child(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return -1;
    return run_program(argv);
}

namespace {

// Why the members of the packet checked last may not be unpacked ("" when they may).
std::string member_fault;

// The name CONTROL.DAT has inside an ARJ packet, whatever its letter case,
// from the names arj listed; CONTROL.DAT itself when it listed no such
// member, so that arj then reports it missing.  An exact CONTROL.DAT wins
// over other cases.
std::string arj_control_dat_member(const std::vector<std::string>& listed)
{
    std::string member = control_dat_name;
    bool found = false;
    for (const std::string& path : listed) {
        const std::string name = base_name(path);
        if (!found || name == control_dat_name)
            member = name;
        found = true;
    }
    return member;
}

// Lists the packet's members named `only` (all when empty) and checks that
// they may be unpacked: none a link or a device, none (nor all together)
// over `limit`.  0 when they may be, else packer_damaged_result
// (member_fault says why).  A packet the lister cannot read is left to the
// unpacker, which reports it in its own words; what it unpacks is checked.
int check_members(const std::string& packet, int kind, std::string_view only, uint64_t limit,
                  const std::string& shown, member_listing& listing)
{
    member_fault.clear();
    if (list_archive_members(packet, kind, only, listing) != 0)
        return 0;
    member_fault = listing_fault(listing, limit, shown);
    return member_fault.empty() ? 0 : packer_damaged_result;
}

// Extracts every member of a REP packet (an archiver argument) into a
// folder (a Linux path) with the unpacker of `packer`; its exit code.
// All a REP packet holds is its message file: its members stay within that
// file's limit together, are listed first and checked again once unpacked.
int extract_rep(const std::string& packet, const std::string& into_dir)
{
    const char* message = "Unpacking REPLIES for this BBS";
    const std::string dir = folder_arg(into_dir);
    const std::string shown = base_name(packet);
    if (program_found(rep_unpacker())) {
        member_listing listing;
        if (const int refused = check_members(packet, run.packer, "", message_file_size_limit, shown, listing);
            refused != 0)
            return refused;
    }
    const int result = run.packer == packer_arj
                         ? run_in_wait_box({"arj", "e", "-y", packet, dir}, message, 23, true)
                         : run_in_wait_box({"unzip", "-o", "-j", "-qq", unzip_literal(packet), "-d", dir}, message,
                                           23, false);
    if (result != 0)
        return result;
    member_fault = unpacked_fault(dir, message_file_size_limit, shown);
    return member_fault.empty() ? 0 : packer_damaged_result;
}

// Whether two files hold the same bytes (false when either cannot be read).
bool same_bytes(const std::string& a, const std::string& b)
{
    data_file one = open_file(a, "rb");
    data_file two = open_file(b, "rb");
    if (!one || !two || file_length(one) != file_length(two))
        return false;
    std::vector<char> x(64 * 1024), y(64 * 1024);
    for (;;) {
        const size_t got = std::fread(x.data(), 1, x.size(), one.fp);
        if (std::fread(y.data(), 1, y.size(), two.fp) != got || std::memcmp(x.data(), y.data(), got) != 0)
            return false;
        if (got < x.size())
            return std::ferror(one.fp) == 0 && std::ferror(two.fp) == 0;
    }
}

// Whether a freshly packed packet gives back the message file just packed,
// under its own name and byte for byte (unpacked into a folder of `work`).
bool packet_holds(const std::string& packet, const std::string& work, const std::string& msg)
{
    const std::string check = make_private_temp_dir(work, "check");
    if (check.empty())
        return false;
    const size_t slash = msg.rfind('/');
    const std::string name = slash == std::string::npos ? msg : msg.substr(slash + 1);
    const bool holds = extract_rep(file_arg(packet), check) == 0 && same_bytes(check + name, msg);
    remove_tree(check);
    return holds;
}

}  // namespace

int unpack_control_dat()
{
    const std::string packet_path = run.qwk_dir + run.packet_name;
    uint8_t signature[4];
    {
        data_file packet = open_file(packet_path, "rb");
        if (!packet)
            fatal_error(3, "Can't open QWK file %s", packet_path.c_str());
        read_signature(packet, signature);
        close_file(packet);
    }

    int result = packer_unknown_result;
    const int kind = run.packet_name.empty() ? 0 : detect_packer(signature);
    const char* message = "Unpacking CONTROL.DAT for this BBS";
    if (kind == packer_arj || kind == packer_zip) {
        remove_old_control_dat();
        const std::string packet = archiver_path(packet_path);
        // Nothing is unpacked when the listing shows a link or a CONTROL.DAT over its limit.
        member_listing listing;
        if (const int refused = check_members(packet, kind, control_dat_name, control_dat_size_limit, run.packet_name,
                                              listing);
            refused != 0) {
            show_message("%s", member_fault.c_str());
            return refused;
        }
        // arj matches member names with their letter case; packets made on
        // other systems often hold the file as control.dat or Control.Dat.
        if (kind == packer_arj)
            result = run_in_wait_box({"arj", "e", "-y", packet, arj_control_dat_member(listing.names)}, message, 23,
                                     true);
        else
            result = run_in_wait_box({"unzip", "-o", "-j", "-C", unzip_literal(packet), control_dat_name}, message,
                                     23, false);
    }

    if (result != 0)
        show_message("The unpacker program returned non-zero error code : %d", result);
    return result;
}

int unpack_replies(const std::string& rep_path, const std::string& into_dir)
{
    uint8_t signature[4];
    {
        data_file rep = open_file(rep_path, "rb");
        if (!rep) {
            debug_message("No REP file found(%s)", rep_path.c_str());
            return 0;
        }
        read_signature(rep, signature);
        close_file(rep);
    }
    debug_message("char 1 : %x  char 2 : %x", signature[0], signature[1]);
    const int kind = detect_packer(signature);
    if (kind == packer_arj || kind == packer_zip)
        run.packer = static_cast<uint8_t>(kind);
    debug_message("for file (%s) Packer is %d", rep_path.c_str(), run.packer);

    return extract_rep(archiver_path(rep_path), into_dir);
}

int pack_into_copy(const std::string& base, const std::string& msg_path, const std::string& work,
                   std::string& packed)
{
    packed = work + "packet.rep";
    if (!base.empty() && !copy_whole_file(resolve_path(base), packed))
        return packer_copy_failed;

    const std::string msg = file_arg(resolve_path(msg_path));
    const char* program = run.packer == packer_arj ? "arj" : "zip";
    int result;
    if (run.packer == packer_arj)
        result = run_in_wait_box({program, "a", "-y", "-e", packed, msg}, "Packing file requests using ARJ", 22, true);
    else
        result = run_in_wait_box({program, "-j", "-q", "-b", work, packed, msg}, "Packing file requests using PKZIP",
                                 22, false);
    // A packer that says it succeeded may still have written nothing (or
    // not the message file): the packet must give back the file just packed.
    if (result == 0 && !packet_holds(packed, work, resolve_path(msg_path)))
        result = packer_wrote_nothing;
    if (result == 0 && !sync_path(packed))
        result = packer_unfinished_result;
    return result;
}

int pack_replies(const std::string& rep_path, const std::string& msg_path)
{
    const std::string rep = resolve_path(rep_path);
    const std::string folder = rep_folder_of(rep);
    // Everything the archiver writes, its own temporaries included, stays
    // in a private folder beside the packet until the packet is whole.
    const std::string work = make_private_temp_dir(folder, "pack");
    if (work.empty())
        fatal_error(3, "Cannot open temporary file %s", (folder + ".tarvek-*-pack").c_str());
    std::string packed;
    int result = pack_into_copy(file_exists(rep) ? rep : "", msg_path, work, packed);
    // A packet the archiver made is put in place with the permissions of the packet it replaces.
    const bool placed = result == 0 && match_file_mode(rep, packed) && rename_file(packed, rep) && sync_dir(folder);
    if (result == 0 && !placed)
        result = packer_unfinished_result;
    remove_tree(work);
    return result;
}

const char* rep_unpacker()
{
    return run.packer == packer_arj ? "arj" : "unzip";
}

const char* rep_packer()
{
    return run.packer == packer_arj ? "arj" : "zip";
}

std::string archiver_failure_cause(const std::string& program, int result)
{
    if (result == packer_damaged_result)
        return member_fault;
    if (result == packer_wrote_nothing)
        return "the packer wrote nothing: the new packet lacks the message file";
    if (result == packer_unfinished_result)
        return "the new packet could not be flushed to the disk and put in place";
    if (result == packer_copy_failed)
        return "the packet could not be copied for the packer (is the disk full?)";
    if (result < 0)
        return program_found(program) ? program + " could not be started"
                                      : program + " was not found; install it with apt-get install " + program;
    if (result > 128 && result < 160)
        return program + " was ended by signal " + std::to_string(result - 128);
    struct meaning {
        const char* program;
        int code;
        const char* text;
    };
    static const meaning meanings[] = {
        {"zip", 2, "the packet ended too early"},
        {"zip", 3, "the packet is not a sound zip archive"},
        {"zip", 4, "zip ran out of memory"},
        {"zip", 5, "the packet is badly damaged"},
        {"zip", 9, "zip was interrupted"},
        {"zip", 10, "zip could not use its temporary file"},
        {"zip", 11, "zip could not read or seek"},
        {"zip", 12, "zip found nothing to do"},
        {"zip", 13, "the packet is missing or empty"},
        {"zip", 14, "the disk is full (zip could not write)"},
        {"zip", 15, "zip could not create a file"},
        {"zip", 18, "zip could not open the message file"},
        {"unzip", 1, "unzip gave a warning"},
        {"unzip", 2, "the packet is not a sound zip archive"},
        {"unzip", 3, "the packet is badly damaged"},
        {"unzip", 5, "the packet is encrypted (no terminal to ask for the password)"},
        {"unzip", 9, "the packet is not a zip archive"},
        {"unzip", 11, "the packet holds no matching file"},
        {"unzip", 50, "the disk is full"},
        {"unzip", 51, "the packet ended too early"},
        {"unzip", 80, "unzip was interrupted"},
        {"unzip", 81, "the packet is encrypted or packed in an unknown way"},
        {"unzip", 82, "the packet is encrypted (bad or missing password)"},
        {"arj", 1, "arj gave a warning"},
        {"arj", 2, "arj met a fatal error"},
        {"arj", 3, "a CRC error: the packet is damaged or has a password"},
        {"arj", 4, "an ARJ-SECURITY error"},
        {"arj", 5, "the disk is full or could not be written"},
        {"arj", 6, "arj could not open the packet or a file"},
        {"arj", 7, "arj was given bad parameters"},
        {"arj", 8, "arj ran out of memory"},
        {"arj", 9, "the packet is not an ARJ archive"},
        {"arj", 11, "arj was interrupted"},
    };
    for (const meaning& m : meanings)
        if (program == m.program && result == m.code)
            return m.text;
    if (result >= 4 && result <= 7 && program == "unzip")
        return "unzip ran out of memory";
    return program + " failed with exit code " + std::to_string(result);
}
