// Writing the requests into the REP packet.  The packet is the mail
// reader's too, and another running copy may write it as well: each time,
// under the BBS's REP lock, the packet as it is now is unpacked, the user's
// change since the packet was last read or written is applied to its
// messages, and the result is packed and checked.  Every failure is given
// back as a refusal, with the requests left as the user has them.
#include <cerrno>
#include <cstring>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "rep/rep.h"
#include "screen/screen.h"

namespace {

rep_write_result refusal(std::string reason, std::string cause)
{
    rep_write_result result;
    result.reason = std::move(reason);
    result.cause = std::move(cause);
    return result;
}

// Why a file could not be written, in words, from the error number of the failed call.
std::string write_failure_cause(int error)
{
    if (error == ENOSPC)
        return "the disk is full";
    if (error == EFBIG)
        return "the file grew past the size this system allows";
    if (error == EDQUOT)
        return "the disk quota is used up";
    if (error == EROFS || error == EACCES || error == EPERM)
        return "the folder cannot be written";
    return error != 0 ? std::string(std::strerror(error)) : std::string("the write failed");
}

// What is wrong with the REP folder for writing, in words; empty when nothing is.
std::string rep_folder_fault()
{
    // No REP folder configured is the current one.
    const std::string folder = run.rep_dir.empty() ? std::string(".") : run.rep_dir;
    const char* fault = !path_exists(folder) ? "does not exist" : !dir_is_writable(folder) ? "cannot be written" : "";
    if (*fault == '\0')
        return {};
    // The folder as the system names it; a long path keeps its end, so that
    // the cause fits its row of the message box.
    std::string path = resolve_path(folder);
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t room = cause_row_width - std::strlen("the folder  ") - std::strlen(fault);
    const std::string shown = path.size() <= room ? path : "..." + path.substr(path.size() - (room - 3));
    return "the folder " + shown + " " + fault;
}

// The lock that keeps two running copies from writing one BBS's packet at once.
file_lock lock_rep_packet()
{
    std::string id = run.bbs_id;
    upper_ascii(id);
    return try_lock("", id + ".rep");
}

// Removes the private folder however the writing ends.
struct work_folder {
    std::string dir;
    ~work_folder() { remove_rep_work_dir(dir); }
};

}  // namespace

rep_write_result write_rep_requests(const local_time& when)
{
    const file_lock lock = lock_rep_packet();
    if (!lock)
        return refusal(format_text("Tarvek is already writing the REP packet of %s; try again when the other copy "
                                   "has finished.",
                                   run.bbs_id.c_str()),
                       "");
    const std::string temp_pattern = run.rep_dir + ".tarvek-*-rep";
    const std::string fault = rep_folder_fault();
    if (!fault.empty())
        return refusal("Cannot open temporary file " + temp_pattern, fault);
    // The packet as it is now: the mail reader may have made, replaced or removed it.
    run.rep_path = find_rep_path();
    work_folder work;
    errno = 0;
    work.dir = make_rep_work_dir(false);
    if (work.dir.empty())
        return refusal("Cannot open temporary file " + temp_pattern, write_failure_cause(errno));

    std::string name = run.bbs_id + ".MSG", old;
    if (file_exists(run.rep_path)) {
        const int unpacked = unpack_replies(run.rep_path, work.dir);
        if (unpacked != 0)
            return refusal(format_text("The unpacker program returned non-zero error code : %d", unpacked),
                           archiver_failure_cause(rep_unpacker(), unpacked));
        read_unpacked_messages(work.dir, name, old);
    }
    debug_message("date generated (%s)", generation_stamp(when).c_str());
    const changed_message_file changed
        = apply_request_change(old, user_request_change(run.rep_requests, run.request_list), when);

    const std::string msg = work.dir + name;
    errno = 0;
    if (!replace_file(msg, changed.bytes, "msg"))
        return refusal(write_failed_message, write_failure_cause(errno));
    debug_message("about to compress");
    const int packed = pack_replies(run.rep_path, msg);
    if (packed != 0)
        return refusal(format_text("The packer program returned non-zero error code : %d", packed),
                       archiver_failure_cause(rep_packer(), packed));
    debug_message("done compressing");

    // The packet is the truth now: the other copy's requests show, and the
    // exit check compares against what the packet holds.
    take_packet_requests(changed.requests);
    rep_write_result result;
    result.written = true;
    return result;
}
