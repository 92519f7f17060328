// A file list that came as an archive.  The archive's kind is told by its
// first bytes as a packet's is; unzip runs with junked paths and an empty
// password, arj with its extract-without-paths command, so every member lands
// flat in the private folder and an encrypted archive fails instead of
// asking for a password.  The folder goes when the import is over; the
// start-up sweep removes it when the program died before that.
#include "qwk/list_archive.h"

#include <algorithm>
#include <cstdio>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/import.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "qwk/members.h"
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

// A message holds 80 characters at most (fatal_error cuts it there).
constexpr size_t message_room = 80;

// The archive's name as messages show it: after its last separator, upper case.
std::string shown_name()
{
    const size_t cut = run.file_list_name.find_last_of("\\/");
    std::string name = upper_cased(cut == std::string::npos ? run.file_list_name : run.file_list_name.substr(cut + 1));
    return name;
}

// Removes what was unpacked, then ends the program with fatal error 2.
[[noreturn]] void refuse(const std::string& message)
{
    remove_list_archive_dir();
    fatal_error(2, "%s", message.c_str());
}

// The members' names in name order, "A.TXT, B.DOC", as many as `room`
// characters hold, then how many more there are.
std::string member_names(std::vector<dir_entry> files, size_t room)
{
    std::sort(files.begin(), files.end(), [](const dir_entry& a, const dir_entry& b) { return a.name < b.name; });
    auto more = [&](size_t shown) {
        if (shown == files.size())
            return std::string();
        return format_text(shown == 0 ? "%zu files" : " and %zu more", files.size() - shown);
    };
    std::string names;
    size_t shown = 0;
    for (; shown < files.size(); ++shown) {
        const std::string next = (shown == 0 ? "" : ", ") + files[shown].name;
        if (names.size() + next.size() + more(shown + 1).size() > room)
            break;
        names += next;
    }
    return names + more(shown);
}

}  // namespace

std::string pick_list_member(const std::string& folder, const std::vector<dir_entry>& files)
{
    const dir_entry* best = nullptr;
    for (const dir_entry& file : files) {
        if (!begins_as_file_list(folder + file.name))
            continue;
        if (best == nullptr || file.size > best->size || (file.size == best->size && file.name < best->name))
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
    // Nothing is unpacked when the listing shows a link or a device, or more than a list may be.
    if (program_found(program)) {
        // An archive the lister cannot read is left to the unpacker, which says why in its own code.
        member_listing listing;
        const std::string fault = list_archive_members(path, kind, "", listing) == 0
                                    ? listing_fault(listing, file_list_size_limit, shown_name())
                                    : std::string();
        if (!fault.empty())
            refuse(fault);
    }
    std::vector<std::string> argv;
    if (kind == packer_zip)
        argv = {program, "-o", "-j", "-qq", "-P", "", unzip_literal(path), "-d", folder.path};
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

    // What was unpacked is held to the same rules, whatever the listing said.
    const std::string fault = unpacked_fault(folder.path, file_list_size_limit, shown_name());
    if (!fault.empty())
        refuse(fault);
    const std::vector<dir_entry> members = find_files(folder.path + "*.*");
    if (members.empty())
        refuse(format_text("%s holds no file list", shown_name().c_str()));
    const std::string member = pick_list_member(folder.path, members);
    if (member.empty()) {
        const std::string text = shown_name() + " holds no file list, only ";
        refuse(text + member_names(members, message_room - std::min(message_room, text.size())));
    }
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
