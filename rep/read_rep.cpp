// Reading the REP packet that is already there: its request messages become
// the request list the user starts with; everything else is left for the
// writer to carry over.
#include <cstdio>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "rep/rep.h"
#include "requests/requests.h"

void read_existing_rep()
{
    forget_unloaded_requests();
    run.msg_path = run.rep_dir + run.bbs_id + ".MSG";
    run.rep_path = run.rep_dir + run.bbs_id + ".REP";
    unpack_replies(run.rep_path);

    data_file messages = open_file(run.msg_path, "rb");
    if (!messages)
        return;

    uint8_t block[qwk_block_size];
    size_t request_messages = 0;
    size_t unloaded = 0;
    // The packet header block says nothing the requests need.
    if (std::fread(block, 1, qwk_block_size, messages.fp) == qwk_block_size) {
        while (std::fread(block, 1, qwk_block_size, messages.fp) == qwk_block_size) {
            const reply_header header = unpack_reply_header(block);
            if (is_request_message(header)) {
                const std::string text = request_text_of(header);
                std::string name = text.substr(0, request_name_length);
                keep_before(name, ' ');
                std::string password = text;
                keep_after(password, ' ');
                debug_message("Max req %d", run.request_limit);
                debug_message("next req is %d", static_cast<int>(run.request_list.size()));
                if (run.request_list.size() < run.request_limit) {
                    const std::string entry = text.substr(0, request_text_length);
                    run.request_list.push_back(entry);
                    run.rep_requests.push_back(entry);
                    add_tagged_line(name, password);
                } else {
                    ++unloaded;
                }
                ++request_messages;
            }
            // Past the body; a count that runs past the end leaves the next read at the end.
            const long blocks = decimal_value(header.block_count);
            if (blocks > 1 && std::fseek(messages.fp, (blocks - 1) * static_cast<long>(qwk_block_size), SEEK_CUR) != 0)
                break;
        }
    }
    close_file(messages);
    run.rep_requests.resize(run.request_list.size());
    if (unloaded > 0)
        unloaded_request_messages() = {request_messages - unloaded, unloaded};
}
