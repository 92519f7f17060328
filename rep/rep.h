// The REP packet: the requests already in it, and writing the request messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// Unpacks the REP packet and loads its request messages into the request list (at start).
void read_existing_rep();
// The request texts of the REP packet of bbs_id as it is now, all of them,
// in order (none when there is no packet); false, the refusal shown, when it
// cannot be unpacked.
bool read_rep_request_texts(std::vector<std::string>& texts);

// How writing the requests into the REP packet ended.
struct rep_write_result {
    bool written = false;
    std::string reason;   // a refusal: its text (the message box's first row)
    std::string cause;    // what went wrong, in words (the second row; may be empty)
    bool busy = false;    // refused because another copy holds the packet's lock
};
// Writes the user's change of requests (rep_requests against request_list)
// into the REP packet as it is now, under the BBS's REP lock; then
// request_list, rep_requests and the Tagged Files list are the packet's
// requests.  Shows nothing and waits for no key: a refusal comes back.
rep_write_result write_rep_requests(const local_time& when);
// The width of a row of the message box, which a refusal's cause fits in.
inline constexpr size_t cause_row_width = 63;
// Shows a refusal in the message box: its text on the first row (cut to
// fit), the cause on the second.
void show_rep_refusal(const std::string& reason, const std::string& cause);

// Every block of a QWK message file is this long.
inline constexpr size_t qwk_block_size = 128;

// Field offsets and widths of a message header block.
namespace reply_field {
inline constexpr size_t status = 0;
inline constexpr size_t conf_text = 1, conf_text_width = 7;
inline constexpr size_t date = 8, date_width = 8;
inline constexpr size_t time = 16, time_width = 5;
inline constexpr size_t to = 21, to_width = 25;
inline constexpr size_t from = 46, from_width = 25;
inline constexpr size_t subject = 71, subject_width = 25;
inline constexpr size_t password = 96, password_width = 12;
inline constexpr size_t reference = 108, reference_width = 8;
inline constexpr size_t block_count = 116, block_count_width = 6;
inline constexpr size_t active = 122;
inline constexpr size_t conf_number = 123;
inline constexpr size_t filler = 125, filler_width = 3;
}  // namespace reply_field
static_assert(reply_field::filler + reply_field::filler_width == qwk_block_size);

// A message header block: text fields blank-padded and not terminated.
struct reply_header {
    uint8_t status = '*';
    std::string conf_text;     // 7
    std::string date;          // 8, MM-DD-YY
    std::string time;          // 5, HH:MM
    std::string to;            // 25
    std::string from;          // 25
    std::string subject;       // 25
    std::string password;      // 12
    std::string reference;     // 8
    std::string block_count;   // 6, decimal text
    uint8_t active = 0xE1;
    uint16_t conf_number = 0;
    std::string filler;        // 3
};

// Packs a header into a 128-byte block; each text is cut or blank-padded to its field.
void pack_reply_header(const reply_header& header, uint8_t* out);
// Unpacks a 128-byte block; each text is the whole field as it stands.
reply_header unpack_reply_header(const uint8_t* in);
// Whether a header is a request message: "FILE REQUEST" in the first 12 characters of To.
bool is_request_message(const reply_header& header);
// A request message's text: its Subject in its own letter case, cut at a NUL, trailing blanks removed.
std::string request_text_of(const reply_header& header);
// The text a request entry sends: its first 25 characters, trailing blanks removed.
std::string request_text_for_entry(const std::string& entry);
// The header of a new request message for a text, written at `when`, block count blank.
reply_header request_header(const std::string& request_text, const local_time& when);

// The footer's generation stamp, DD-MM-YY HH:MM.
std::string generation_stamp(const local_time& when);
// The whole footer text of the request messages, stamped with `when`.
std::string compose_footer(const local_time& when);
// A footer as message body: line feeds become 0xE3, cut into blank-filled 128-byte blocks.
std::string footer_blocks(std::string_view footer_text);

// A whole request message for a text (header and footer body), written at `when`.
std::string request_message(const std::string& request_text, const local_time& when);

// Whether a 128-byte block looks like a message header: a status byte, a
// conference number of digits and blanks, a date MM-DD-YY and a time HH:MM.
bool has_header_shape(const char* block);
// One message of a message file: its header's block number and its blocks,
// and whether its block count is to be set to those blocks (a cut message).
struct message_span {
    size_t first_block = 0;
    size_t blocks = 0;
    bool mend_count = false;
};
// A message file as whole blocks (a cut last block filled with blanks; empty
// when there is no whole packet header block) and its messages.
struct split_message_file {
    std::string blocks;
    std::vector<message_span> messages;
};
// Finds the messages of a message file: each runs from a block of a
// header's shape to the next one (or to the end of the file).
split_message_file split_messages(std::string_view bytes);
// The request texts of a message file's request messages, in order.
std::vector<std::string> request_texts_of(std::string_view bytes);
// What the user changed: texts of rep_requests without a partner in
// request_list (to drop) and of request_list without one in rep_requests
// (to add), paired one to one by exact text.
struct request_change {
    std::vector<std::string> drop;
    std::vector<std::string> add;
};
// The change between the requests last read from or written to the packet and the request list.
request_change user_request_change(const std::vector<std::string>& rep_requests,
                                   const std::vector<std::string>& request_list);
// A message file with a change applied, and the request texts it holds, in order.
struct changed_message_file {
    std::string bytes;
    std::vector<std::string> requests;
};
// Applies a change to a message file: drops one request message per text
// to drop, appends a message for each text to add that the file does not
// hold yet, and carries every other message over byte for byte (a cut one
// mended to whole blocks).
changed_message_file apply_request_change(std::string_view old_file, const request_change& change,
                                          const local_time& when);
// Makes request_list and rep_requests the first request_limit of the texts
// and the Tagged Files list their lines.
void take_packet_requests(const std::vector<std::string>& texts);

// What is wrong with the structure of a message file: whole blocks, a packet
// header block, then messages whose block counts (1 or more) end exactly at
// the end of the file.  Empty when it is sound.
std::string message_file_fault(std::string_view bytes);

// The REP packet of bbs_id in rep_dir: an existing one in any letter case
// (the lower-case name when several differ only in case), else the new lower-case name.
std::string find_rep_path();
// Removes the private folder of a REP operation cut short (at the end of the program).
void discard_rep_work();
// Makes a private folder for working on the packet: in rep_dir when it can
// be written, else (`anywhere`) in the program folder or $TMPDIR; "" when none could be made.
std::string make_rep_work_dir(bool anywhere);
// Removes a folder made by make_rep_work_dir.
void remove_rep_work_dir(const std::string& dir);
// Reads the message file a packet unpacked into `dir` held (any letter case
// of bbs_id.MSG): its name and bytes; false when there is none.
bool read_unpacked_messages(const std::string& dir, std::string& name, std::string& bytes);
