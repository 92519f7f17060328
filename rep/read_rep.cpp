// Reading the REP packet that is already there: its request messages become
// the request list the user starts with; everything else is left for the
// writer to carry over.
#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "rep/rep.h"
#include "requests/requests.h"
#include "screen/screen.h"

bool read_rep_request_texts(std::vector<std::string>& texts)
{
    texts.clear();
    run.rep_path = find_rep_path();
    if (!file_exists(run.rep_path))
        return true;
    const std::string dir = make_rep_work_dir(true);
    if (dir.empty()) {
        show_rep_refusal("Cannot open temporary file " + run.rep_dir + ".tarvek-*-rep",
                         "no folder for unpacking could be made");
        return false;
    }
    const int result = unpack_replies(run.rep_path, dir);
    std::string name, bytes;
    const bool found = result == 0 && read_unpacked_messages(dir, name, bytes);
    remove_rep_work_dir(dir);
    if (result != 0) {
        show_rep_refusal(format_text("The unpacker program returned non-zero error code : %d", result),
                         archiver_failure_cause(rep_unpacker(), result));
        return false;
    }
    if (found)
        texts = request_texts_of(bytes);
    return true;
}

void read_existing_rep()
{
    // Temporaries of copies that died while they worked on a packet here.
    remove_stale_temps(run.rep_dir);
    remove_stale_temps("");
    run.request_list.clear();
    run.rep_requests.clear();
    // When the packet cannot be unpacked, nothing is loaded; F10 reads it again.
    std::vector<std::string> texts;
    if (read_rep_request_texts(texts) && !texts.empty())
        take_packet_requests(texts);
}

void take_packet_requests(const std::vector<std::string>& texts)
{
    run.request_list.clear();
    run.rep_requests.clear();
    for (const std::string& text : texts) {
        debug_message("Max req %d", run.request_limit);
        debug_message("next req is %d", static_cast<int>(run.request_list.size()));
        if (run.request_list.size() >= run.request_limit)
            break;
        const std::string entry = text.substr(0, request_text_length);
        run.request_list.push_back(entry);
        run.rep_requests.push_back(entry);
    }
    rebuild_tagged_list();
}
