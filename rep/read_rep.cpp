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
    // Temporaries of copies that died while they worked on a packet here.
    remove_stale_temps(run.rep_dir);
    run.rep_path = find_rep_path();
    // When the packet cannot be unpacked, nothing is loaded; F10 tries again.
    if (!take_rep_messages())
        return;
    load_request_messages(run.request_limit);
    run.rep_requests.resize(run.request_list.size());
}

void load_request_messages(size_t limit)
{
    data_file messages = open_file(run.msg_path, "rb");
    if (!messages)
        return;
    const long file_blocks = message_file_blocks(messages);

    uint8_t block[qwk_block_size];
    size_t request_messages = 0;
    size_t unloaded = 0;
    // The packet header block says nothing the requests need.
    long at = 1;
    if (read_message_block(messages, block) == qwk_block_size) {
        while (read_message_block(messages, block) > 0) {
            const reply_header header = unpack_reply_header(block);
            if (is_request_message(header)) {
                const std::string text = request_text_of(header);
                std::string name = text.substr(0, request_name_length);
                keep_before(name, ' ');
                std::string password = text;
                keep_after(password, ' ');
                debug_message("Max req %d", run.request_limit);
                debug_message("next req is %d", static_cast<int>(run.request_list.size()));
                if (run.request_list.size() < limit) {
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
            const long body = message_body_blocks(header, file_blocks - at - 1);
            at += 1 + body;
            if (body > 0 && std::fseek(messages.fp, body * static_cast<long>(qwk_block_size), SEEK_CUR) != 0)
                break;
        }
    }
    close_file(messages);
    if (unloaded > 0)
        unloaded_request_messages() = {request_messages - unloaded, unloaded};
}
