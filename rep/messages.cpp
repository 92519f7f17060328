// The messages of a message file, and the user's change of requests applied
// to them.  A message ends at the next block that has a header's shape: a
// sound block count says the same, and one that cannot be right (not a
// number, 0, past the end of the file, pointing into the body) is not
// followed, so a damaged message is carried over as it lies and the
// messages after it stay whole.  Counts are not trusted alone because a
// wrong one may land on a header only once requests are added after it.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "control/run_state.h"
#include "control/text_helpers.h"
#include "rep/rep.h"
#include "screen/screen.h"

namespace {

bool is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// Whether the text is "dd?dd?dd" (or "dd?dd" with a shorter width) with
// `separator` (or '/' for dates) in the ? places.
bool dotted_digits(std::string_view text, char separator)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const bool place = i % 3 == 2;
        if (place ? (text[i] != separator && !(separator == '-' && text[i] == '/')) : !is_digit(text[i]))
            return false;
    }
    return true;
}

// The block count of a header as it stands: digits, blanks around them;
// -1 when the field holds anything else or no digit at all.
long stated_block_count(const char* block)
{
    std::string_view field(block + reply_field::block_count, reply_field::block_count_width);
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    long value = 0;
    size_t digits = 0;
    for (; i < field.size() && is_digit(field[i]); ++i, ++digits)
        value = value * 10 + (field[i] - '0');
    for (; i < field.size(); ++i)
        if (field[i] != ' ' && field[i] != '\0')
            return -1;
    return digits == 0 ? -1 : value;
}

}  // namespace

bool has_header_shape(const char* block)
{
    static constexpr std::string_view statuses = " -*+~`%^!#$";
    if (statuses.find(block[reply_field::status]) == std::string_view::npos)
        return false;
    for (size_t i = 0; i < reply_field::conf_text_width; ++i) {
        const char ch = block[reply_field::conf_text + i];
        if (!is_digit(ch) && ch != ' ')
            return false;
    }
    return dotted_digits(std::string_view(block + reply_field::date, reply_field::date_width), '-') &&
           dotted_digits(std::string_view(block + reply_field::time, reply_field::time_width), ':');
}

split_message_file split_messages(std::string_view bytes)
{
    split_message_file split;
    if (bytes.size() < qwk_block_size)
        return split;
    // A cut last block is filled up with blanks.
    const bool cut = bytes.size() % qwk_block_size != 0;
    split.blocks.assign(bytes);
    split.blocks.resize((bytes.size() + qwk_block_size - 1) / qwk_block_size * qwk_block_size, ' ');
    const size_t count = split.blocks.size() / qwk_block_size;
    auto block = [&](size_t index) { return split.blocks.data() + index * qwk_block_size; };

    for (size_t at = 1; at < count;) {
        // A message runs to the next block of a header's shape.  A sound
        // count ends exactly there; one that does not (not a number, 0,
        // past the end, into the body) is left as it lies.
        size_t next = at + 1;
        while (next < count && !has_header_shape(block(next)))
            ++next;
        const long stated = stated_block_count(block(at));
        // A message cut by the end of the file states the blocks it kept.
        const bool mend = next == count && (cut || stated > static_cast<long>(count - at));
        split.messages.push_back({at, next - at, mend});
        at = next;
    }
    return split;
}

std::vector<std::string> request_texts_of(std::string_view bytes)
{
    const split_message_file split = split_messages(bytes);
    std::vector<std::string> texts;
    for (const message_span& m : split.messages) {
        const reply_header header
            = unpack_reply_header(reinterpret_cast<const uint8_t*>(split.blocks.data() + m.first_block * qwk_block_size));
        if (is_request_message(header))
            texts.push_back(request_text_of(header));
    }
    return texts;
}

namespace {

// The texts of `entries` without a partner of the same text in `others`;
// each entry of `others` stands against one entry at the most.
std::vector<std::string> unpaired(const std::vector<std::string>& entries, const std::vector<std::string>& others)
{
    std::multiset<std::string> partners;
    for (const std::string& entry : others)
        partners.insert(request_text_for_entry(entry));
    std::vector<std::string> out;
    for (const std::string& entry : entries) {
        const std::string text = request_text_for_entry(entry);
        const auto partner = partners.find(text);
        if (partner == partners.end())
            out.push_back(text);
        else
            partners.erase(partner);
    }
    return out;
}

}  // namespace

request_change user_request_change(const std::vector<std::string>& rep_requests,
                                   const std::vector<std::string>& request_list)
{
    return {unpaired(rep_requests, request_list), unpaired(request_list, rep_requests)};
}

std::string request_message(const std::string& request_text, const local_time& when)
{
    const std::string body = footer_blocks(compose_footer(when));
    reply_header fields = request_header(request_text, when);
    fields.block_count = std::to_string(body.size() / qwk_block_size + 1);
    std::string out(qwk_block_size, ' ');
    pack_reply_header(fields, reinterpret_cast<uint8_t*>(out.data()));
    return out + body;
}

changed_message_file apply_request_change(std::string_view old_file, const request_change& change,
                                          const local_time& when)
{
    changed_message_file result;
    const split_message_file split = split_messages(old_file);
    if (split.blocks.empty()) {
        // No whole packet header block: a fresh one, the BBS id and blanks.
        result.bytes = run.bbs_id;
        result.bytes.resize(qwk_block_size, ' ');
    } else {
        result.bytes = split.blocks.substr(0, qwk_block_size);
    }

    std::map<std::string, size_t> to_drop;
    for (const std::string& text : change.drop)
        ++to_drop[text];
    std::set<std::string> held;
    for (const message_span& m : split.messages) {
        const size_t start = m.first_block * qwk_block_size;
        const reply_header header
            = unpack_reply_header(reinterpret_cast<const uint8_t*>(split.blocks.data() + start));
        if (is_request_message(header)) {
            const std::string text = request_text_of(header);
            const auto drop = to_drop.find(text);
            if (drop != to_drop.end() && drop->second > 0) {
                --drop->second;
                continue;
            }
            held.insert(text);
            result.requests.push_back(text);
        }
        const size_t at = result.bytes.size();
        result.bytes.append(split.blocks, start, m.blocks * qwk_block_size);
        if (m.mend_count) {
            const std::string count = format_text("%-6zu", m.blocks);
            result.bytes.replace(at + reply_field::block_count, reply_field::block_count_width, count, 0,
                                 reply_field::block_count_width);
        }
    }

    for (const std::string& text : change.add) {
        if (!held.insert(text).second)
            continue;   // the packet holds that request already (the other copy's, say)
        result.bytes += request_message(text, when);
        result.requests.push_back(text);
    }
    return result;
}
