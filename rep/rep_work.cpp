// Where the packet is worked on: a folder private to this running copy,
// made for one reading or writing of the packet and removed right after.
// Nothing of the packet is unpacked anywhere else, so a message file some
// earlier run left behind is never taken for the packet's own.
#include <cstdio>
#include <cstdlib>

#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "rep/rep.h"

namespace {

// The folder of the operation under way, "" when none is.
std::string current_work;

}  // namespace

std::string find_rep_path()
{
    std::string lower = run.bbs_id + ".rep";
    lower_ascii(lower);
    const std::vector<dir_entry> found = find_files(run.rep_dir + run.bbs_id + ".REP");
    std::string name = found.empty() ? lower : found.front().name;
    for (const dir_entry& entry : found)
        if (entry.name == lower)
            name = lower;
    return run.rep_dir + name;
}

std::string make_rep_work_dir(bool anywhere)
{
    std::string dir;
    if (dir_is_writable(run.rep_dir))
        dir = make_private_temp_dir(run.rep_dir, "rep");
    if (dir.empty() && anywhere) {
        // A REP folder that cannot be written is still read, through a folder elsewhere.
        dir = make_private_temp_dir("", "rep");
        if (dir.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            dir = make_private_temp_dir(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "rep");
        }
    }
    if (!dir.empty())
        current_work = dir;
    return dir;
}

void remove_rep_work_dir(const std::string& dir)
{
    if (dir.empty())
        return;
    remove_tree(dir);
    if (dir == current_work)
        current_work.clear();
}

void discard_rep_work()
{
    remove_rep_work_dir(current_work);
}

bool read_unpacked_messages(const std::string& dir, std::string& name, std::string& bytes)
{
    // One message file per packet, whatever the letter case of its name;
    // it keeps that name, so packing replaces it instead of adding a second.
    const std::string found = resolve_path(dir + run.bbs_id + ".MSG");
    if (!file_exists(found))
        return false;
    data_file file = open_file(found, "rb");
    if (!file)
        return false;
    const size_t slash = found.rfind('/');
    name = slash == std::string::npos ? found : found.substr(slash + 1);
    bytes.clear();
    bytes.reserve(static_cast<size_t>(file_length(file)));
    char buffer[64 * 1024];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.fp)) > 0)
        bytes.append(buffer, got);
    return std::ferror(file.fp) == 0;
}
