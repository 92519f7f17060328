// A file list that came as an archive.  The archive's kind is told by its
// first bytes as a packet's is; unzip runs with junked paths and an empty
// password, arj with its extract-without-paths command, so every member lands
// flat in the private folder and an encrypted archive fails instead of
// asking for a password.  The folder goes when the import is over; the
// start-up sweep removes it when the program died before that.
#include "qwk/list_archive.h"

#include <cstdio>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

// The folder the archive was unpacked into; removed at the latest when the program ends.
struct unpack_folder {
    std::string path;
    ~unpack_folder()
    {
        if (!path.empty())
            remove_tree(path);
    }
} folder;

constexpr const char* wait_message = "Unpacking the BBS file list";
constexpr int wait_message_col = 26;

// Whether a name ends in .TXT or .LST, letter case ignored.
bool looks_like_list(std::string name)
{
    upper_ascii(name);
    return name.size() > 4
        && (name.compare(name.size() - 4, 4, ".TXT") == 0 || name.compare(name.size() - 4, 4, ".LST") == 0);
}

// The archive's name as messages show it: after its last separator, upper case.
std::string shown_name()
{
    const size_t cut = run.file_list_name.find_last_of("\\/");
    std::string name = cut == std::string::npos ? run.file_list_name : run.file_list_name.substr(cut + 1);
    upper_ascii(name);
    return name;
}

// Removes what was unpacked, then ends the program with fatal error 2.
[[noreturn]] void refuse(const std::string& message)
{
    remove_list_archive_dir();
    fatal_error(2, "%s", message.c_str());
}

}  // namespace

std::string pick_list_member(const std::vector<dir_entry>& files)
{
    const dir_entry* best = nullptr;
    for (const dir_entry& file : files) {
        if (best == nullptr) {
            best = &file;
            continue;
        }
        const bool list = looks_like_list(file.name);
        const bool best_list = looks_like_list(best->name);
        if ((list && !best_list) || (list == best_list && file.size > best->size))
            best = &file;
    }
    return best == nullptr ? std::string() : best->name;
}

void unpack_list_archive()
{
    const std::string archive = run.file_list_path.empty() ? run.file_list_name : run.file_list_path;
    uint8_t signature[4] = {0, 0, 0, 0};
    {
        data_file file = open_file(archive, "rb");
        // A list that cannot be opened is reported by the check that follows.
        if (!file)
            return;
        if (std::fread(signature, 1, sizeof signature, file.fp) < sizeof signature) {
            // A short file is tested with zeros in the missing places.
        }
        close_file(file);
    }
    const int kind = detect_packer(signature);
    if (kind != packer_zip && kind != packer_arj)
        return;

    remove_list_archive_dir();
    folder.path = make_private_temp_dir("", "list");
    if (folder.path.empty())
        refuse(format_text("Cannot make a folder to unpack %s", shown_name().c_str()));

    const std::string path = file_arg(resolve_path(archive));
    const char* program = kind == packer_zip ? "unzip" : "arj";
    std::vector<std::string> argv;
    if (kind == packer_zip)
        argv = {program, "-o", "-j", "-qq", "-P", "", path, "-d", folder.path};
    else
        argv = {program, "e", "-y", path, folder.path};
    wait_box_open(wait_message, wait_message_col);
    term_flush();
    const int code = run_program(argv);
    wait_box_close();
    term_flush();
    if (code < 0)
        refuse(format_text("%s was not found. Install it (apt-get install %s) and try again.", program, program));
    // unzip's 1 is a warning with every member unpacked (a path stripped from a name).
    const bool unpacked = code == 0 || (kind == packer_zip && code == 1);
    if (!unpacked)
        refuse(format_text("%s is damaged or encrypted (%s code %d)", shown_name().c_str(), program, code));

    const std::string member = pick_list_member(find_files(folder.path + "*.*"));
    if (member.empty())
        refuse(format_text("%s holds no file list", shown_name().c_str()));
    debug_message("List member (%s)", member.c_str());
    run.file_list_path = folder.path + member;
}

void remove_list_archive_dir()
{
    if (folder.path.empty())
        return;
    remove_tree(folder.path);
    folder.path.clear();
}
