// Writing the request messages: the old message file is copied without the
// request messages no longer wanted, one message is added for every request
// not yet in it, and the result replaces the message file and is packed.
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

// Closes a file that was written; a failed close lost data.
void close_written(data_file& file)
{
    if (!close_file(file))
        fatal_error(10, "Unsuccesful write to disk. Please check!");
}

// Reads up to one block; the number of bytes read.
size_t read_block(data_file& file, uint8_t* block)
{
    return std::fread(block, 1, qwk_block_size, file.fp);
}

// The packet header block of a new message file: the BBS id and blanks.
void write_packet_header(data_file& out)
{
    uint8_t block[qwk_block_size];
    std::string text = run.bbs_id;
    text.resize(qwk_block_size, ' ');
    std::copy(text.begin(), text.end(), block);
    write_all(block, 1, qwk_block_size, out);
}

// Marks every entry of the request list that a request message stands for
// (equal entries all count as having it); false when no entry wants it.
bool mark_entries_for_message(const std::string& message_text, std::vector<bool>& present)
{
    bool wanted = false;
    for (size_t i = 0; i < run.request_list.size(); ++i) {
        if (request_text_for_entry(run.request_list[i]) == message_text) {
            present[i] = true;
            wanted = true;
        }
    }
    return wanted;
}

// Copies the old message file into `out`, dropping the request messages
// that no entry wants any more and marking the entries that have one.
void carry_over_messages(data_file& out, std::vector<bool>& present)
{
    data_file old = open_file(run.msg_path, "rb");
    uint8_t block[qwk_block_size];
    const size_t first_read = old ? read_block(old, block) : 0;
    if (first_read == 0) {
        debug_message("No (%s) - writing BBS Id (%s)", run.msg_path.c_str(), run.bbs_id.c_str());
        write_packet_header(out);
        if (old)
            close_file(old);
        return;
    }
    write_all(block, 1, first_read, out);
    debug_message("Writing old messages into temp file (%s)", reply_temp_name);

    unloaded_requests& unloaded = unloaded_request_messages();
    size_t request_index = 0;
    size_t kept_before_unloaded = 0;
    bool ended = first_read < qwk_block_size;
    while (!ended) {
        const size_t got = read_block(old, block);
        if (got < qwk_block_size) {
            // A damaged file's short last block is kept as it is.
            if (got > 0)
                write_all(block, 1, got, out);
            break;
        }
        const reply_header header = unpack_reply_header(block);
        bool keep = true;
        if (is_request_message(header)) {
            const bool wanted = mark_entries_for_message(request_text_of(header), present);
            const bool is_unloaded = request_index >= unloaded.first &&
                                     request_index < unloaded.first + unloaded.count;
            keep = wanted || is_unloaded;
            if (keep && !is_unloaded && request_index < unloaded.first)
                ++kept_before_unloaded;
            ++request_index;
        }
        long body = decimal_value(header.block_count) - 1;
        if (body < 0)
            body = 0;
        if (keep) {
            write_all(block, 1, qwk_block_size, out);
            for (long b = 0; b < body; ++b) {
                const size_t part = read_block(old, block);
                if (part > 0)
                    write_all(block, 1, part, out);
                if (part < qwk_block_size) {
                    ended = true;
                    break;
                }
            }
        } else if (body > 0 && std::fseek(old.fp, body * static_cast<long>(qwk_block_size), SEEK_CUR) != 0) {
            ended = true;
        }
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

}  // namespace

void write_request_message(data_file& reply, uint8_t* header, const std::string& footer_name,
                           const std::string& request_text, const local_time& when)
{
    reply_header fields = request_header(request_text, when);
    pack_reply_header(fields, header);
    const long start = std::ftell(reply.fp);
    write_all(header, 1, qwk_block_size, reply);

    const std::string body = footer_blocks(read_footer(footer_name));
    write_all(body.data(), 1, body.size(), reply);
    const size_t blocks = body.size() / qwk_block_size;

    fields.block_count = format_text("%-6d", static_cast<int>(blocks + 1));
    pack_reply_header(fields, header);
    if (start < 0 || std::fseek(reply.fp, start, SEEK_SET) != 0)
        fatal_error(10, "Unsuccesful write to disk. Please check!");
    write_all(header, 1, qwk_block_size, reply);
    if (std::fseek(reply.fp, 0, SEEK_END) != 0)
        fatal_error(10, "Unsuccesful write to disk. Please check!");
}

void copy_file(const std::string& source, const std::string& destination)
{
    data_file in = open_file(source, "rb");
    if (!in)
        fatal_error(4, "Couldn't open %s for read", source.c_str());
    data_file out = open_file(destination, "wb");
    if (!out)
        fatal_error(4, "Couldn't open %s for write", destination.c_str());
    std::vector<char> buffer(64 * 1024);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in.fp)) > 0)
        write_all(buffer.data(), 1, got, out);
    if (std::ferror(in.fp))
        fatal_error(4, "Couldn't open %s for read", source.c_str());
    close_file(in);
    close_written(out);
}

void generate_rep_at(const local_time& when)
{
    if (run.msg_path.empty())
        run.msg_path = run.rep_dir + run.bbs_id + ".MSG";
    if (run.rep_path.empty())
        run.rep_path = run.rep_dir + run.bbs_id + ".REP";

    wait_box_open("Generating REP request messages", 23);
    const std::string footer_text = compose_footer(when);
    debug_message("date generated (%s)", generation_stamp(when).c_str());
    std::vector<bool> present(run.request_list.size(), false);

    data_file reply = open_file(reply_temp_name, "wb");
    if (!reply)
        fatal_error(3, "Cannot open temporary file %s", reply_temp_name);
    carry_over_messages(reply, present);

    debug_message("Now writing new messages");
    {
        data_file footer = open_file(footer_temp_name, "w");
        if (!footer)
            fatal_error(4, "Cannot open temporary file!");
        write_all(footer_text.data(), 1, footer_text.size(), footer);
        close_written(footer);
    }

    uint8_t header[qwk_block_size];
    for (size_t i = 0; i < run.request_list.size(); ++i) {
        if (present[i])
            continue;
        debug_message("Writing a message now ....");
        write_request_message(reply, header, footer_temp_name, request_text_for_entry(run.request_list[i]), when);
    }
    close_written(reply);
    debug_message("Done writing msgs");

    // The new file is copied beside the message file and only then put in
    // its place, so a failure on the way never loses the user's replies.
    const std::string copy_path = run.rep_dir + message_copy_name;
    copy_file(reply_temp_name, copy_path);
    if (!rename_file(copy_path, run.msg_path))
        fatal_error(4, "Couldn't open %s for write", run.msg_path.c_str());
    debug_message("removed %s", run.msg_path.c_str());
    debug_message("Copied file");
    delete_file(reply_temp_name);
    delete_file(footer_temp_name);

    debug_message("About to rewrite orig requests");
    run.rep_requests.clear();
    for (const std::string& entry : run.request_list)
        run.rep_requests.push_back(request_text_for_entry(entry));
    debug_message("done rewrote originals");

    wait_box_close();
    debug_message("about to compress");
    pack_replies();
    debug_message("done compressing");
}

void generate_rep()
{
    generate_rep_at(clock_now());
}
