// Writing the request messages: the old message file is copied without the
// request messages no longer wanted, one message is added for every request
// not yet in it, and the result replaces the message file and is packed.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "rep/rep.h"
#include "requests/requests.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t ctrl_z = 0x1A;

// The temporaries of the message file being written, removed when a write fails.
struct message_temps {
    std::string reply;    // the new message file
    std::string footer;   // the footer text, read back for every message
};
message_temps temps;

void remove_message_temps()
{
    if (!temps.reply.empty())
        delete_file(temps.reply);
    if (!temps.footer.empty())
        delete_file(temps.footer);
    temps = {};
}

// A write failed (a full disk): nothing half-written stays behind, and the
// program ends with error 10; the old message file and packet are untouched.
[[noreturn]] void write_failed()
{
    remove_message_temps();
    discard_rep_work();
    fatal_error(10, "%s", write_failed_message);
}

void write_checked(data_file& out, const void* bytes, size_t count)
{
    if (count > 0 && std::fwrite(bytes, 1, count, out.fp) != count)
        write_failed();
}

// The packet header block of a new message file: the BBS id and blanks.
void write_packet_header(data_file& out)
{
    std::string text = run.bbs_id;
    text.resize(qwk_block_size, ' ');
    write_checked(out, text.data(), qwk_block_size);
}

// Pairs a request message with the first entry of the same text that has
// none yet; false when no entry is left for it.
bool pair_with_entry(const std::string& message_text, std::vector<bool>& paired)
{
    for (size_t i = 0; i < run.request_list.size(); ++i) {
        if (!paired[i] && request_text_for_entry(run.request_list[i]) == message_text) {
            paired[i] = true;
            return true;
        }
    }
    return false;
}

// Copies the old message file into `out`, dropping the request messages
// that no entry wants any more and marking the entries that have one.  A
// damaged end is mended so that the file stays whole blocks: a cut block is
// padded with blanks and a message's count set to the blocks it has, and a
// file without a whole first block gets a fresh packet header.
void carry_over_messages(data_file& out, std::vector<bool>& paired)
{
    data_file old = open_file(run.msg_path, "rb");
    uint8_t block[qwk_block_size];
    const long file_blocks = old ? message_file_blocks(old) : 0;
    if (!old || read_message_block(old, block) < qwk_block_size) {
        debug_message("No (%s) - writing BBS Id (%s)", run.msg_path.c_str(), run.bbs_id.c_str());
        write_packet_header(out);
        return;
    }
    write_checked(out, block, qwk_block_size);
    debug_message("Writing old messages into temp file (%s)", temps.reply.c_str());

    unloaded_requests& unloaded = unloaded_request_messages();
    size_t request_index = 0;
    size_t kept_before_unloaded = 0;
    long at = 1;
    std::string body;
    size_t got;
    uint8_t head[qwk_block_size];
    while ((got = read_message_block(old, head)) > 0) {
        const reply_header header = unpack_reply_header(head);
        bool keep = true;
        if (is_request_message(header)) {
            const bool is_unloaded
                = request_index >= unloaded.first && request_index < unloaded.first + unloaded.count;
            // Messages never loaded are kept as they are and stand for no entry.
            keep = is_unloaded || pair_with_entry(request_text_of(header), paired);
            if (keep && !is_unloaded && request_index < unloaded.first)
                ++kept_before_unloaded;
            ++request_index;
        }
        const long claimed = got < qwk_block_size ? 0 : message_body_blocks(header, file_blocks - at - 1);
        at += 1 + claimed;
        if (!keep) {
            if (claimed > 0 && std::fseek(old.fp, claimed * static_cast<long>(qwk_block_size), SEEK_CUR) != 0)
                break;
            continue;
        }
        body.clear();
        bool ended = got < qwk_block_size;
        for (long b = 0; b < claimed && !ended; ++b) {
            const size_t part = read_message_block(old, block);
            if (part == 0)
                break;
            body.append(reinterpret_cast<const char*>(block), qwk_block_size);
            ended = part < qwk_block_size;
        }
        // A sound message goes over byte for byte; a cut one states the blocks it kept.
        const long blocks = 1 + static_cast<long>(body.size() / qwk_block_size);
        if (decimal_value(header.block_count) != blocks) {
            const std::string count = format_text("%-6ld", blocks);
            std::copy_n(count.begin(), reply_field::block_count_width, head + reply_field::block_count);
        }
        write_checked(out, head, qwk_block_size);
        write_checked(out, body.data(), body.size());
        if (ended)
            break;
    }
    close_file(old);
    unloaded.first = kept_before_unloaded;
}

// The footer file, read back as text: carriage returns dropped, Ctrl-Z ends it.
std::string read_footer(const std::string& footer_name)
{
    data_file footer = open_file(footer_name, "rb");
    if (!footer)
        fatal_error(1, "Error: Can't open temp file for read!\n");
    std::string text;
    char buffer[512];
    size_t got;
    bool ended = false;
    while (!ended && (got = std::fread(buffer, 1, sizeof buffer, footer.fp)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            if (static_cast<uint8_t>(buffer[i]) == ctrl_z) {
                ended = true;
                break;
            }
            if (buffer[i] != '\r')
                text += buffer[i];
        }
    }
    close_file(footer);
    return text;
}

// The folder of a file's Linux path, ending in "/" ("" for the current one).
std::string folder_of(const std::string& dos_path)
{
    const std::string path = resolve_path(dos_path);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The lock that keeps two running copies from writing one BBS's packet at once.
file_lock lock_rep_packet()
{
    std::string id = run.bbs_id;
    upper_ascii(id);
    return try_lock("", id + ".rep");
}

}  // namespace

void write_request_message(data_file& reply, uint8_t* header, const std::string& footer_name,
                           const std::string& request_text, const local_time& when)
{
    reply_header fields = request_header(request_text, when);
    pack_reply_header(fields, header);
    const long start = std::ftell(reply.fp);
    write_checked(reply, header, qwk_block_size);

    const std::string body = footer_blocks(read_footer(footer_name));
    write_checked(reply, body.data(), body.size());
    const size_t blocks = body.size() / qwk_block_size;

    fields.block_count = format_text("%-6d", static_cast<int>(blocks + 1));
    pack_reply_header(fields, header);
    if (start < 0 || std::fseek(reply.fp, start, SEEK_SET) != 0)
        write_failed();
    write_checked(reply, header, qwk_block_size);
    if (std::fseek(reply.fp, 0, SEEK_END) != 0)
        write_failed();
}

void write_message_file(const local_time& when)
{
    const std::string footer_text = compose_footer(when);
    debug_message("date generated (%s)", generation_stamp(when).c_str());
    std::vector<bool> paired(run.request_list.size(), false);

    const std::string folder = folder_of(run.msg_path);
    temps.reply = private_temp_name(folder, "msg");
    temps.footer = private_temp_name(folder, "footer");
    data_file reply = open_file(temps.reply, "wb");
    if (!reply) {
        const std::string name = temps.reply;
        remove_message_temps();
        fatal_error(3, "Cannot open temporary file %s", name.c_str());
    }
    carry_over_messages(reply, paired);

    debug_message("Now writing new messages");
    {
        data_file footer = open_file(temps.footer, "w");
        if (!footer) {
            remove_message_temps();
            fatal_error(4, "Cannot open temporary file!");
        }
        write_checked(footer, footer_text.data(), footer_text.size());
        if (!close_file(footer))
            write_failed();
    }

    uint8_t header[qwk_block_size];
    for (size_t i = 0; i < run.request_list.size(); ++i) {
        if (paired[i])
            continue;
        debug_message("Writing a message now ....");
        write_request_message(reply, header, temps.footer, request_text_for_entry(run.request_list[i]), when);
    }
    if (!sync_file(reply) || !close_file(reply))
        write_failed();
    debug_message("Done writing msgs");

    // The complete new file takes the old one's place in one step.
    if (!rename_file(temps.reply, run.msg_path) || !sync_dir(folder)) {
        remove_message_temps();
        fatal_error(4, "Couldn't open %s for write", run.msg_path.c_str());
    }
    temps.reply.clear();
    debug_message("Copied file");
    remove_message_temps();
}

void generate_rep_at(const local_time& when)
{
    if (run.rep_path.empty())
        run.rep_path = find_rep_path();
    const file_lock lock = lock_rep_packet();
    if (!lock) {
        show_message("Tarvek is already writing the REP packet of %s; try again when the other copy has finished.",
                     run.bbs_id.c_str());
        return;
    }
    // A packet that could not be unpacked before is tried again; its request
    // messages are then kept as they are, as none of them was shown.
    if (!rep_has_been_read()) {
        if (!take_rep_messages())
            return;
        forget_unloaded_requests();
        load_request_messages(0);
    }
    working_message_path();

    wait_box_open("Generating REP request messages", 23);
    write_message_file(when);
    wait_box_close();

    debug_message("about to compress");
    const int packed = pack_replies(run.rep_path, run.msg_path);
    if (packed == packer_copy_failed)
        write_failed();
    if (packed != 0)
        return;   // the requests stay unwritten; the message file keeps them for the next try
    debug_message("done compressing");

    debug_message("About to rewrite orig requests");
    run.rep_requests.clear();
    for (const std::string& entry : run.request_list)
        run.rep_requests.push_back(request_text_for_entry(entry));
    debug_message("done rewrote originals");
}

void generate_rep()
{
    generate_rep_at(clock_now());
}
