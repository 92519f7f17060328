// Feeds arbitrary bytes as the message file of the REP packet as it is at
// F10: its request messages are loaded, the request list changes (one entry
// given up, two added that differ only in case), and the change is applied.
// No byte of a message that is not a request changes (but the block count of
// one cut by the end of the file), they keep their order, every entry has
// exactly one message, and applying the same lists again changes nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "control/run_state.h"
#include "control/text_helpers.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "rep/rep.h"
#include "screen/pick_list.h"

namespace {

// A message of a split file, as bytes.
std::string bytes_of(const split_message_file& split, const message_span& m)
{
    return split.blocks.substr(m.first_block * qwk_block_size, m.blocks * qwk_block_size);
}

bool is_request(const std::string& message)
{
    return is_request_message(unpack_reply_header(reinterpret_cast<const uint8_t*>(message.data())));
}

// A message with its block count blanked, for comparing one whose count was mended.
std::string without_count(std::string message)
{
    message.replace(reply_field::block_count, reply_field::block_count_width, reply_field::block_count_width, ' ');
    return message;
}

// Blocks laid out from bytes: a reply's or a request's header (its block
// count from the byte: right, too small, 0, not a number or huge), a body
// block, or a block cut short.
std::string laid_out_blocks(const uint8_t* data, size_t size)
{
    static const char* const counts[] = {"1", "2", "3", "0", "abc", "999999", "", "5"};
    static const char* const subjects[] = {"FOO.ZIP", "foo.zip", "FUZZ.ZIP", "BAR.ZIP PW"};
    std::string out;
    // Enough blocks for every mix of kinds; more only slow the search down.
    for (size_t i = 0; i < size && i < 96; ++i) {
        const uint8_t b = data[i];
        std::string block(qwk_block_size, static_cast<char>('a' + b % 26));
        if ((b & 3) < 2) {
            reply_header h;
            h.conf_text = "7";
            h.date = "01-05-94";
            h.time = "08:04";
            h.to = (b & 3) == 0 ? "SYSOP" : "FILE REQUEST";
            h.from = "Fuzz Caller";
            h.subject = (b & 3) == 0 ? "Reply " + std::to_string(i) : subjects[(b >> 2) & 3];
            h.block_count = counts[(b >> 4) & 7];
            pack_reply_header(h, reinterpret_cast<uint8_t*>(block.data()));
        }
        if ((b & 3) == 3)
            block.resize(1 + b % 100);
        out += block;
        if ((b & 3) == 3)
            break;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    pick_list_reset_all();
    fresh_fuzz_run(fuzz_work_dir("rep"), "FUZZ");
    run.user_name = "Fuzz Caller";
    run.request_conf = 7;
    run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    // A small limit, so that short inputs have request messages beyond it too.
    run.request_limit = 3;
    // An odd first byte puts a packet header block in front of the rest, so
    // that short inputs are messages already; with bit 1 set too, each byte
    // after it lays one block out of a few kinds instead.
    std::string old;
    if (size > 0 && (data[0] & 1) != 0)
        old = std::string(qwk_block_size, ' ');
    if (size > 0 && (data[0] & 3) == 3)
        old += laid_out_blocks(data + 1, size - 1);
    else if (size > 0)
        old.append(reinterpret_cast<const char*>(data) + 1, size - 1);

    take_packet_requests(request_texts_of(old));
    if (!run.request_list.empty())
        run.request_list.erase(run.request_list.begin());
    run.request_list.push_back("FUZZ.ZIP ");
    run.request_list.push_back("fuzz.zip ");

    local_time when;
    when.year = 1994;
    const changed_message_file changed
        = apply_request_change(old, user_request_change(run.rep_requests, run.request_list), when);
    if (changed.bytes.size() % qwk_block_size != 0 || changed.bytes.size() < qwk_block_size)
        std::abort();

    // The new file is the old one's packet header (or a fresh one), its
    // messages in order with only request messages left out, every byte of
    // the others as it was (but the count of one cut by the end), and then
    // the new request messages.
    const split_message_file before = split_messages(old);
    if (!before.blocks.empty() && changed.bytes.compare(0, qwk_block_size, before.blocks, 0, qwk_block_size) != 0)
        std::abort();
    // Where the carried messages may end in the new file, each request
    // message of the old file either carried or left out (equal request
    // messages make several ways).
    std::set<size_t> ends = {qwk_block_size};
    for (const message_span& m : before.messages) {
        std::string message = bytes_of(before, m);
        const bool request = is_request(message);
        if (m.mend_count)
            message = without_count(message);
        std::set<size_t> next;
        for (const size_t at : ends) {
            std::string got = changed.bytes.substr(at, message.size());
            if (m.mend_count)
                got = without_count(got);
            if (got == message)
                next.insert(at + message.size());
            if (request)
                next.insert(at);
        }
        ends = std::move(next);
    }
    // Then come the new request messages, one per text at the end of the requests.
    const size_t new_size = request_message("X", when).size();
    bool whole = false;
    for (const size_t at : ends) {
        const size_t added = (changed.bytes.size() - at) / new_size;
        if (added > changed.requests.size())
            continue;
        std::string expected;
        for (size_t i = changed.requests.size() - added; i < changed.requests.size(); ++i)
            expected += request_message(changed.requests[i], when);
        whole = whole || changed.bytes.substr(at) == expected;
    }
    if (!whole)
        std::abort();

    // Every entry has a message (two equal entries may share one the packet holds).
    for (const std::string& entry : run.request_list)
        if (std::find(changed.requests.begin(), changed.requests.end(), request_text_for_entry(entry)) ==
            changed.requests.end())
            std::abort();
    // The next reading of the packet finds the same requests.
    if (request_texts_of(changed.bytes) != changed.requests)
        std::abort();

    // Applying the lists the packet gives again changes nothing.
    take_packet_requests(changed.requests);
    const changed_message_file again
        = apply_request_change(changed.bytes, user_request_change(run.rep_requests, run.request_list), when);
    if (again.bytes != changed.bytes)
        std::abort();
    return 0;
}
