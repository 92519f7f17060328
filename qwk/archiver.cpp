// The outside archivers.  A packet's kind is told by its first four bytes;
// the matching archiver runs as a child program while a wait box covers the
// middle of the screen.  The platform sends the archiver's own output to
// TARVEK.LOG, so the screen is never disturbed by it.  The REP packet is
// unpacked into a private folder and packed on a private copy, so nothing
// of a packet reaches the REP folder but the whole new packet itself.
#include "qwk/archiver.h"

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

// Says why an archiver run failed: which program is missing and how to get
// it, or the code it returned.  `role` is "packer" or "unpacker".
void report_archiver_failure(const char* program, const char* role, int result)
{
    if (result < 0 && !program_found(program))
        show_message("%s was not found. Install it (for example: apt-get install %s) and press F10 again.", program,
                     program);
    else
        show_message("The %s program returned non-zero error code : %d", role, result);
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

// Longest line taken from arj's listing of a packet (member names with their folders).
constexpr size_t listing_line_limit = 1024;

// The name CONTROL.DAT has inside an ARJ packet, whatever its letter case,
// from arj's listing of the packet (written as an index file into a private
// folder); CONTROL.DAT itself when the listing names no such member, so that
// arj then reports it missing.  An exact CONTROL.DAT wins over other cases.
std::string arj_control_dat_member(const std::string& packet, const char* message)
{
    std::string member = control_dat_name;
    const std::string folder = make_private_temp_dir("", "arjlist");
    if (folder.empty())
        return member;
    const std::string index = folder + "INDEX";
    if (run_in_wait_box({"arj", "l", "-y", packet, "-ji" + index}, message, 23, true) == 0) {
        text_reader listing = open_text_reader(index);
        std::string line;
        bool found = false;
        while (listing.file && read_text_line(listing, line, listing_line_limit)) {
            const std::string name = base_name(line);
            std::string upper = name;
            upper_ascii(upper);
            if (upper != control_dat_name)
                continue;
            if (!found || name == control_dat_name)
                member = name;
            found = true;
        }
    }
    remove_tree(folder);
    return member;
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
    if (kind == packer_arj) {
        remove_old_control_dat();
        const std::string packet = archiver_path(packet_path);
        // arj matches member names with their letter case; packets made on
        // other systems often hold the file as control.dat or Control.Dat.
        const std::string member = arj_control_dat_member(packet, message);
        result = run_in_wait_box({"arj", "e", "-y", packet, member}, message, 23, true);
    } else if (kind == packer_zip) {
        remove_old_control_dat();
        result = run_in_wait_box({"unzip", "-o", "-j", "-C", archiver_path(packet_path), control_dat_name},
                                 message, 23, false);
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

    const char* message = "Unpacking REPLIES for this BBS";
    const std::string packet = archiver_path(rep_path);
    const std::string dir = folder_arg(into_dir);
    const char* program = run.packer == packer_arj ? "arj" : "unzip";
    int result;
    if (run.packer == packer_arj)
        result = run_in_wait_box({program, "e", "-y", packet, dir}, message, 23, true);
    else
        result = run_in_wait_box({program, "-o", "-j", "-qq", packet, "-d", dir}, message, 23, false);

    if (result != 0)
        report_archiver_failure(program, "unpacker", result);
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
    const std::string copy = work + "packet.rep";
    if (file_exists(rep) && !copy_whole_file(rep, copy)) {
        remove_tree(work);
        return packer_copy_failed;
    }

    const std::string msg = file_arg(resolve_path(msg_path));
    const char* program = run.packer == packer_arj ? "arj" : "zip";
    int result;
    if (run.packer == packer_arj)
        result = run_in_wait_box({program, "a", "-y", "-e", copy, msg}, "Packing file requests using ARJ", 22, true);
    else
        result = run_in_wait_box({program, "-j", "-q", "-b", work, copy, msg}, "Packing file requests using PKZIP",
                                 22, false);

    // A packet the archiver says it made is put in place only once it is on
    // the disk whole, with the permissions of the packet it replaces.
    const bool placed = result == 0 && match_file_mode(rep, copy) && sync_path(copy) && rename_file(copy, rep) &&
                        sync_dir(folder);
    if (result == 0 && !placed)
        result = packer_unfinished_result;
    remove_tree(work);
    if (result != 0)
        report_archiver_failure(program, "packer", result);
    return result;
}
