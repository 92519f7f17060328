// The REP packet: the requests already in it, and writing the request messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

// Unpacks the REP packet and loads its request messages into the request list.
void read_existing_rep();
// Writes one request message per request into the message file and packs the
// REP packet; the requests count as written only when the packing succeeded.
void generate_rep();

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

// Appends one complete request message (header and footer body) to an open message file.
void write_request_message(data_file& reply, uint8_t* header, const std::string& footer_name,
                           const std::string& request_text, const local_time& when);
// generate_rep with `when` as the moment of writing.
void generate_rep_at(const local_time& when);
// Writes the new message file: a complete new file beside the old one,
// flushed and renamed over it.  A failed write removes the temporaries and is fatal.
void write_message_file(const local_time& when);
// Forgets which request messages of the message file were left unloaded (over 50).
void forget_unloaded_requests();
// Loads the request messages of the message file into the request list while
// it holds fewer than `limit` entries; the others are recorded as unloaded.
void load_request_messages(size_t limit);

// Reads one block of a message file; a short last block is padded with
// blanks.  The number of bytes that were there (0 at the end).
size_t read_message_block(data_file& file, uint8_t* block);
// The number of blocks of an open message file, a short last one counted.
long message_file_blocks(data_file& file);
// The body blocks a header claims, no fewer than 0 and no more than `blocks_left`.
long message_body_blocks(const reply_header& header, long blocks_left);
// What is wrong with the structure of a message file: whole blocks, a packet
// header block, then messages whose block counts (1 or more) end exactly at
// the end of the file.  Empty when it is sound.
std::string message_file_fault(std::string_view bytes);

// The REP packet of bbs_id in rep_dir: an existing one in any letter case
// (the lower-case name when several differ only in case), else the new lower-case name.
std::string find_rep_path();
// The folder of this running copy inside rep_dir that holds the message file (made on first use).
const std::string& rep_work_dir();
// Removes that folder with everything in it (at the end of the program).
void discard_rep_work();
// Unpacks the REP packet into a private folder and takes only its message
// file, into rep_work_dir (run.msg_path); with no packet there is no message
// file (and run.msg_path is empty).  False (the unpacker's failure shown)
// when the packet could not be unpacked.
bool take_rep_messages();
// The message file to write: the one taken from the packet, else a new one in rep_work_dir.
const std::string& working_message_path();
// Whether the REP packet has been taken in (or there was none) this run.
bool rep_has_been_read();
// Takes a message file as the packet's own, already read (for tests and tools).
void use_message_file(const std::string& path);

// The request messages of the message file beyond the 50 loaded: `count` of
// them, right after the first `first` request messages of the file.  They
// are carried over untouched each time the messages are written.
struct unloaded_requests {
    size_t first = 0;
    size_t count = 0;
};
// The program's record of them (read_existing_rep fills it, generate_rep keeps it current).
unloaded_requests& unloaded_request_messages();
