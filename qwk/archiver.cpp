// The outside archivers.  A packet's kind is told by its first four bytes;
// the matching archiver runs as a child program while a wait box covers the
// middle of the screen.  The platform sends the archiver's own output to
// TARVEK.LOG, so the screen is never disturbed by it.
#include "qwk/archiver.h"

#include <cstdio>
#include <cstring>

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

// The REP directory as an archiver argument ("" stands for the current one).
std::string rep_dir_arg(bool with_slash)
{
    if (run.rep_dir.empty())
        return with_slash ? "./" : ".";
    std::string dir = file_arg(resolve_path(run.rep_dir));
    if (with_slash && (dir.empty() || dir.back() != '/'))
        dir += '/';
    return dir;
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

// A member's name without its folders.
std::string base_name(const std::string& member)
{
    const size_t cut = member.find_last_of("/\\");
    return cut == std::string::npos ? member : member.substr(cut + 1);
}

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

void unpack_replies(const std::string& rep_path)
{
    uint8_t signature[4];
    {
        data_file rep = open_file(rep_path, "rb");
        if (!rep) {
            debug_message("No REP file found(%s)", rep_path.c_str());
            return;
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
    int result;
    if (run.packer == packer_arj)
        result = run_in_wait_box({"arj", "e", "-y", packet, rep_dir_arg(true)}, message, 23, true);
    else
        result = run_in_wait_box({"unzip", "-o", "-j", packet, "-d", rep_dir_arg(false)}, message, 23, false);

    if (result != 0)
        show_message("The unpacker program returned non-zero error code : %d", result);
}

void pack_replies()
{
    const std::string rep_path = run.rep_path.empty() ? run.rep_dir + run.bbs_id + ".REP" : run.rep_path;
    const std::string msg_path = run.msg_path.empty() ? run.rep_dir + run.bbs_id + ".MSG" : run.msg_path;
    const std::string rep = archiver_path(rep_path);
    const std::string msg = archiver_path(msg_path);
    int result;
    if (run.packer == packer_arj)
        result = run_in_wait_box({"arj", "a", "-y", "-e", rep, msg}, "Packing file requests using ARJ", 22,
                                 true);
    else
        result
            = run_in_wait_box({"zip", "-j", "-q", rep, msg}, "Packing file requests using PKZIP", 22, false);

    if (result != 0)
        show_message("The packer program returned non-zero error code : %d", result);
}
