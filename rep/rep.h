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
// Writes one request message per request into the message file and packs the REP packet.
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
// A request message's text: its Subject, upper case, cut at a NUL, trailing blanks removed.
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
// Copies a file byte for byte; fatal error 4 when either file cannot be opened.
void copy_file(const std::string& source, const std::string& destination);
// generate_rep with `when` as the moment of writing.
void generate_rep_at(const local_time& when);
// Forgets which request messages of the message file were left unloaded (over 50).
void forget_unloaded_requests();

// Names of the two temporary files in the current directory, and of the
// copy made beside the message file before it replaces that file.
inline constexpr const char* reply_temp_name = "TARVEK.$$$";
inline constexpr const char* footer_temp_name = "TARVEK.$$X";
inline constexpr const char* message_copy_name = "TARVEK.$$M";

// The request messages of the message file beyond the 50 loaded: `count` of
// them, right after the first `first` request messages of the file.  They
// are carried over untouched each time the messages are written.
struct unloaded_requests {
    size_t first = 0;
    size_t count = 0;
};
// The program's record of them (read_existing_rep fills it, generate_rep keeps it current).
unloaded_requests& unloaded_request_messages();
