// The exit check: the request list is compared with the requests last read
// from or written to the REP packet, and the user is asked to write them
// when the two differ.  A hangup writes them without asking.
#include "control/exit_check.h"

#include "control/errors.h"
#include "control/run_state.h"
#include "control/startup.h"
#include "filedb/commit.h"
#include "platform/platform.h"
#include "rep/rep.h"
#include "screen/dialogs.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

// Entries agree over their first 25 characters (shorter ones as a whole).
constexpr size_t compared_length = 25;

bool same_request(const std::string& a, const std::string& b)
{
    return a.compare(0, compared_length, b, 0, compared_length) == 0;
}

}  // namespace

bool requests_unwritten()
{
    if (run.request_list.size() != run.rep_requests.size()) {
        debug_message("Different number of requests!");
        return true;
    }
    for (std::string& entry : run.request_list) {
        trim_right(entry);
        bool partner = false;
        for (const std::string& old : run.rep_requests)
            if (same_request(entry, old)) {
                partner = true;
                break;
            }
        if (!partner)
            return true;
    }
    return false;
}

bool generate_rep()
{
    const rep_write_result result = write_rep_requests(clock_now());
    if (!result.written)
        show_rep_refusal(result.reason, result.cause);
    else if (run.files_list < 0 && run.tagged_list >= 0)
        pick_list_show(run.tagged_list);   // the packet's requests, the other copy's too (a file list covers it)
    return result.written;
}

int CHECK_EXIT()
{
    debug_message("In CHECK_EXIT");
    return requests_unwritten() ? ask_generate() : exit_leave;
}

int ask_generate()
{
    return ask_yes_no("Do you want to generate requests before quiting?", answer_yes);
}

void end_after_hangup(int signal)
{
    // As an editor saves its buffer on a hangup: the screen is in memory
    // only by now, and any question on the way is answered with Escape.
    if (requests_unwritten())
        write_rep_requests(clock_now());
    join_commit_thread();   // an import still being put in place is not given up
    remove_run_leftovers();
    end_by_signal(signal);
}
