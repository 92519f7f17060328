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
    std::string id = upper_cased(run.bbs_id);
    return try_lock("", id + ".rep");
}

// Removes the private folder however the writing ends.
struct work_folder {
    std::string dir;
    ~work_folder() { remove_rep_work_dir(dir); }
};

// How often the packet is written again when another program changed it meanwhile.
constexpr int max_attempts = 5;

enum class placing { done, changed, failed };

// Puts the packed copy in place of the packet, provided that the packet is
// still the one that was read (`read`: absent when there was none); changed
// when the mail reader has made, replaced or removed it meanwhile.
placing place_packet(const std::string& packed, const std::string& rep, const file_identity& read)
{
    if (!match_file_mode(rep, packed))
        return placing::failed;
    if (!read.exists) {
        // A new packet takes the name only while nothing else has.
        if (link_file(packed, rep))
            return placing::done;
        return identify_file(rep).exists ? placing::changed : placing::failed;
    }
    switch (swap_files(packed, rep)) {
    case swap_result::done:
        if (identify_file(packed) == read)
            return placing::done;
        // Replaced meanwhile: the mail reader's packet goes back.
        swap_files(packed, rep);
        return placing::changed;
    case swap_result::missing:
        return identify_file(rep).exists ? placing::failed : placing::changed;
    case swap_result::unsupported:
        if (!(identify_file(rep) == read))
            return placing::changed;
        return rename_file(packed, rep) ? placing::done : placing::failed;
    case swap_result::failed:
        break;
    }
    return placing::failed;
}

struct written_packet {
    placing state = placing::failed;
    rep_write_result refused;             // when failed
    std::vector<std::string> requests;    // when done: the requests the packet holds
};

// One try at writing the packet as it is now, in a folder of its own inside `work`.
written_packet write_packet_once(const request_change& change, const local_time& when, const std::string& work)
{
    written_packet out;
    work_folder attempt;
    attempt.dir = make_private_temp_dir(work, "try");
    const std::string unpacked = attempt.dir.empty() ? "" : make_private_temp_dir(attempt.dir, "unpack");
    const std::string packing = unpacked.empty() ? "" : make_private_temp_dir(attempt.dir, "pack");
    if (packing.empty()) {
        out.refused = refusal("Cannot open temporary file " + work + ".tarvek-*-try", write_failure_cause(errno));
        return out;
    }
    // The packet as it is now: the mail reader may have made, replaced or removed it.
    run.rep_path = find_rep_path();
    const file_identity read = identify_file(run.rep_path);
    // Any failure while the packet changed under it is a reason to try again.
    auto failed = [&](rep_write_result refused) {
        out.state = identify_file(run.rep_path) == read ? placing::failed : placing::changed;
        out.refused = std::move(refused);
        return out;
    };

    std::string name = run.bbs_id + ".MSG", old;
    if (read.exists) {
        const int result = unpack_replies(run.rep_path, unpacked);
        if (result != 0)
            return failed(refusal(format_text("The unpacker program returned non-zero error code : %d", result),
                                  archiver_failure_cause(rep_unpacker(), result)));
        read_unpacked_messages(unpacked, name, old);
    }
    const changed_message_file changed = apply_request_change(old, change, when);
    const std::string msg = attempt.dir + name;
    errno = 0;
    if (!replace_file(msg, changed.bytes, "msg"))
        return failed(refusal(write_failed_message, write_failure_cause(errno)));

    debug_message("about to compress");
    std::string packed;
    const int result = pack_into_copy(read.exists ? run.rep_path : "", msg, packing, packed);
    if (result != 0)
        return failed(refusal(format_text("The packer program returned non-zero error code : %d", result),
                              archiver_failure_cause(rep_packer(), result)));
    debug_message("done compressing");
    out.state = place_packet(packed, run.rep_path, read);
    if (out.state == placing::failed)
        return failed(refusal(format_text("The packer program returned non-zero error code : %d",
                                          packer_unfinished_result),
                              archiver_failure_cause(rep_packer(), packer_unfinished_result)));
    if (out.state == placing::done && !sync_dir(run.rep_dir))
        return failed(refusal(write_failed_message, write_failure_cause(errno)));
    out.requests = changed.requests;
    return out;
}

}  // namespace

rep_write_result write_rep_requests(const local_time& when)
{
    const file_lock lock = lock_rep_packet();
    if (!lock) {
        rep_write_result busy = refusal(format_text("Tarvek is already writing the REP packet of %s; try again when "
                                                    "the other copy has finished.",
                                                    run.bbs_id.c_str()),
                                        "");
        busy.busy = true;
        return busy;
    }
    const std::string temp_pattern = run.rep_dir + ".tarvek-*-rep";
    const std::string fault = rep_folder_fault();
    if (!fault.empty())
        return refusal("Cannot open temporary file " + temp_pattern, fault);
    work_folder work;
    errno = 0;
    work.dir = make_rep_work_dir(false);
    if (work.dir.empty())
        return refusal("Cannot open temporary file " + temp_pattern, write_failure_cause(errno));

    debug_message("date generated (%s)", generation_stamp(when).c_str());
    const request_change change = user_request_change(run.rep_requests, run.request_list);
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        written_packet outcome = write_packet_once(change, when, work.dir);
        if (outcome.state == placing::changed)
            continue;
        if (outcome.state == placing::failed)
            return outcome.refused;
        // The packet is the truth now: the other copy's requests show, and
        // the exit check compares against what the packet holds.
        take_packet_requests(outcome.requests);
        rep_write_result result;
        result.written = true;
        return result;
    }
    return refusal(format_text("The REP packet of %s kept changing while it was written.", run.bbs_id.c_str()),
                   "another program changed it each time; try again");
}
