// Where the REP packet is and where its message file is worked on: the
// packet of the BBS in the REP folder, found in any letter case, and a
// folder private to this running copy inside the REP folder that holds the
// message file while the program runs.  Nothing of the packet is unpacked
// anywhere else, so a message file some earlier run left behind is never
// taken for the packet's own.
#include <cstdio>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "rep/rep.h"
#include "requests/requests.h"

namespace {

struct rep_work {
    std::string dir;        // the private folder (Linux path ending in "/"), "" before it is made
    std::string made_in;    // the REP folder it was made in, as the configuration gave it
    bool read = false;      // the packet has been unpacked into it (or there was none)
};

rep_work work;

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

const std::string& rep_work_dir()
{
    if (!work.dir.empty() && (work.made_in != run.rep_dir || !dir_is_writable(work.dir)))
        work = {};
    if (work.dir.empty()) {
        work.dir = make_private_temp_dir(run.rep_dir, "rep");
        if (work.dir.empty())
            fatal_error(3, "Cannot open temporary file %s", (run.rep_dir + ".tarvek-*-rep").c_str());
        work.made_in = run.rep_dir;
    }
    return work.dir;
}

void discard_rep_work()
{
    if (!work.dir.empty())
        remove_tree(work.dir);
    work = {};
}

bool rep_has_been_read()
{
    return work.read;
}

void use_message_file(const std::string& path)
{
    run.msg_path = path;
    work.read = true;
}

bool take_rep_messages()
{
    // A message file of an earlier take (it may have had another letter case) goes first.
    if (!work.dir.empty() && run.msg_path.compare(0, work.dir.size(), work.dir) == 0)
        delete_file(run.msg_path);
    run.msg_path.clear();
    if (!file_exists(run.rep_path)) {
        // No packet, no message file: the writer starts a new one.
        work.read = true;
        return true;
    }

    const std::string& dir = rep_work_dir();
    const std::string unpacked = make_private_temp_dir(dir, "unpack");
    if (unpacked.empty())
        fatal_error(3, "Cannot open temporary file %s", (dir + ".tarvek-*-unpack").c_str());
    const int result = unpack_replies(run.rep_path, unpacked);
    if (result == 0) {
        // One message file per packet, whatever the letter case of its name;
        // it keeps that name, so packing replaces it instead of adding a second.
        const std::string found = resolve_path(unpacked + run.bbs_id + ".MSG");
        if (file_exists(found)) {
            run.msg_path = dir + base_name(found);
            if (!rename_file(found, run.msg_path)) {
                remove_tree(unpacked);
                fatal_error(4, "Couldn't open %s for write", run.msg_path.c_str());
            }
        }
    }
    remove_tree(unpacked);
    work.read = result == 0;
    return work.read;
}

const std::string& working_message_path()
{
    if (run.msg_path.empty())
        run.msg_path = rep_work_dir() + run.bbs_id + ".MSG";
    return run.msg_path;
}
