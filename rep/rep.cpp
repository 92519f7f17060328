// The pieces of a QWK message file the request messages are made of: the
// 128-byte header block, and the footer that is every request's body.
#include "rep/rep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/records.h"
#include "screen/screen.h"

namespace {

// One instance serves the whole program: unloaded_request_messages hands out a reference to it, so
// what a caller changes there stays until forget_unloaded_requests.
unloaded_requests unloaded;

constexpr std::string_view request_address = "FILE REQUEST";
constexpr uint8_t body_line_break = 0xE3;

// Writes a text into a blank-padded field of `width` bytes, cut when longer.
void put_field(uint8_t* out, size_t width, std::string_view text)
{
    // Blanks go in first and the text over them, so a short text needs no padding of its own and
    // no terminating NUL is written: "FILE REQUEST" in the 25-byte To field leaves 13 blanks.
    std::memset(out, ' ', width);
    std::memcpy(out, text.data(), std::min(width, text.size()));
}

std::string get_field(const uint8_t* in, size_t width)
{
    // The explicit length keeps NULs and trailing blanks, so the result is exactly `width` long;
    // request_text_of does its own trimming.
    return std::string(reinterpret_cast<const char*>(in), width);
}

// Two digits with a leading 0 below 10.
std::string two_digits(int value)
{
    return format_text("%02d", value);
}

}  // namespace

unloaded_requests& unloaded_request_messages()
{
    return unloaded;
}

void forget_unloaded_requests()
{
    // Assigns over the object instead of replacing it, so references handed out earlier stay valid
    // and see the fresh state.
    unloaded = {};
}

// The fields lie end to end from byte 0 to 127, so the whole block is overwritten and its earlier
// content does not matter. `out` must have room for all 128 bytes.
void pack_reply_header(const reply_header& h, uint8_t* out)
{
    using namespace reply_field;
    out[status] = h.status;
    put_field(out + conf_text, conf_text_width, h.conf_text);
    put_field(out + date, date_width, h.date);
    put_field(out + time, time_width, h.time);
    put_field(out + to, to_width, h.to);
    put_field(out + from, from_width, h.from);
    put_field(out + subject, subject_width, h.subject);
    put_field(out + password, password_width, h.password);
    put_field(out + reference, reference_width, h.reference);
    put_field(out + block_count, block_count_width, h.block_count);
    out[active] = h.active;
    put_le16(out + conf_number, h.conf_number);
    put_field(out + filler, filler_width, h.filler);
}

reply_header unpack_reply_header(const uint8_t* in)
{
    using namespace reply_field;
    reply_header h;
    h.status = in[status];
    h.conf_text = get_field(in + conf_text, conf_text_width);
    h.date = get_field(in + date, date_width);
    h.time = get_field(in + time, time_width);
    h.to = get_field(in + to, to_width);
    h.from = get_field(in + from, from_width);
    h.subject = get_field(in + subject, subject_width);
    h.password = get_field(in + password, password_width);
    h.reference = get_field(in + reference, reference_width);
    h.block_count = get_field(in + block_count, block_count_width);
    h.active = in[active];
    h.conf_number = get_le16(in + conf_number);
    h.filler = get_field(in + filler, filler_width);
    return h;
}

bool is_request_message(const reply_header& header)
{
    // Compares the start of the field only, in exact letter case; whatever follows the 12
    // characters, blanks or not, is ignored.
    return header.to.compare(0, request_address.size(), request_address) == 0;
}

std::string request_text_of(const reply_header& header)
{
    // The letter case stays: FOO.ZIP and foo.zip are two requests.
    std::string text = header.subject;
    // The cut comes before the trim, because blanks ahead of a NUL become trailing ones only then:
    // "FOO.ZIP", two blanks, a NUL and leftovers give "FOO.ZIP".
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.erase(nul);
    trim_right(text);
    return text;
}

size_t read_message_block(data_file& file, uint8_t* block)
{
    // The result is the bytes really read, not the filled size: 0 means end of file or a read
    // error, and the block is then left untouched.
    const size_t got = std::fread(block, 1, qwk_block_size, file.fp);
    if (got > 0 && got < qwk_block_size)
        std::memset(block + got, ' ', qwk_block_size - got);
    return got;
}

long message_file_blocks(data_file& file)
{
    const long here = std::ftell(file.fp);
    if (here < 0 || std::fseek(file.fp, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file.fp);
    // The seek back is tried before `end` is checked, so the caller's read position is restored
    // even when the length could not be told.
    if (std::fseek(file.fp, here, SEEK_SET) != 0 || end < 0)
        return 0;
    const long size = static_cast<long>(qwk_block_size);
    // Rounds up, so a cut last block counts as one: 300 bytes give 427 / 128 = 3 blocks.
    return (end + size - 1) / size;
}

long message_body_blocks(const reply_header& header, long blocks_left)
{
    const long stated = decimal_value(header.block_count);
    // The stated count includes the header block: 5 means 4 body blocks, and with only 2 left in
    // the file the answer is 2.
    const long body = stated > 1 ? stated - 1 : 0;
    return blocks_left < 0 ? 0 : std::min(body, blocks_left);
}

std::string message_file_fault(std::string_view bytes)
{
    if (bytes.size() < qwk_block_size)
        return "shorter than the packet header block";
    if (bytes.size() % qwk_block_size != 0)
        return "not made of whole blocks";
    const size_t blocks = bytes.size() / qwk_block_size;
    for (size_t at = 1; at < blocks;) {
        const long count = decimal_value(bytes.substr(at * qwk_block_size + reply_field::block_count,
                                                      reply_field::block_count_width));
        // Also keeps the loop moving: a count of 0 would leave `at` where it is for good.
        if (count < 1)
            return format_text("the message at block %zu has a block count below 1", at);
        // `blocks - at` includes the message's own header: with 5 blocks and a header at block 3,
        // a count of 2 ends exactly at the end and 3 is refused.
        if (static_cast<unsigned long>(count) > blocks - at)
            return format_text("the message at block %zu runs past the end", at);
        at += static_cast<size_t>(count);
    }
    return {};
}

std::string request_text_for_entry(const std::string& entry)
{
    // Cut first, then trimmed, so a blank left at the 25th place goes too. The text then compares
    // equal to what request_text_of reads back from a packed Subject.
    std::string text = entry.substr(0, reply_field::subject_width);
    trim_right(text);
    return text;
}

reply_header request_header(const std::string& request_text, const local_time& when)
{
    // The block count stays empty here, since it depends on the body; request_message sets it
    // before packing. Password, reference and filler stay empty as well and are packed as blanks.
    reply_header h;
    h.status = '*';
    h.conf_text = std::to_string(run.request_conf);
    // Month first, as the header field wants it; the footer's generation_stamp puts the day first.
    h.date = two_digits(when.month) + "-" + two_digits(when.day) + "-" + two_digits(when.year % 100);
    h.time = two_digits(when.hour) + ":" + two_digits(when.minute);
    h.to = std::string(request_address);
    h.from = run.user_name;
    h.subject = request_text;
    h.active = 0xE1;
    h.conf_number = run.request_conf;
    return h;
}

std::string generation_stamp(const local_time& when)
{
    // The year shows its last two digits, so the stamp keeps its width after 1999.
    return two_digits(when.day) + "-" + two_digits(when.month) + "-" + two_digits(when.year % 100) + " " +
           two_digits(when.hour) + ":" + two_digits(when.minute);
}

std::string compose_footer(const local_time& when)
{
    std::string text = generation_stamp(when) + "\n";
    text += "\n";
    text += "Generated by Tarvek, the offline file request message generator for AutoReq.\n";
    text += "\n";
    text += "---\n";
    text += format_text(" \xFE Tarvek %s  \xFE Offline file requests for QWK readers\n", tarvek_version);
    return text;
}

std::string footer_blocks(std::string_view footer_text)
{
    std::string out;
    std::string block;
    for (char ch : footer_text) {
        // One byte replaces one byte, so the line breaks do not change the length of the text.
        block += ch == '\n' ? static_cast<char>(body_line_break) : ch;
        if (block.size() == qwk_block_size) {
            out += block;
            block.clear();
        }
    }
    // A text that ends exactly on a block boundary gets no extra blank block. The result is thus a
    // whole number of blocks, which request_message relies on: 200 bytes become 256, and its count
    // is 2 + 1 = 3.
    if (!block.empty()) {
        block.resize(qwk_block_size, ' ');
        out += block;
    }
    return out;
}
