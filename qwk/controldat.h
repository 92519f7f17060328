// CONTROL.DAT: the BBS id, the caller's name and the conferences; the
// conference list file and the choice of the request conference.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One record of the conference list file (bbs_id + ".CNF").
struct conference_record {
    uint16_t conf_number = 0;
    std::string conf_name;   // at most 10 characters
};
inline constexpr size_t conference_record_size = 13;

// Packs a conference record into its 13 bytes.
std::array<uint8_t, conference_record_size> pack_conference(const conference_record& rec);
// Unpacks a conference record from its 13 bytes.
conference_record unpack_conference(const uint8_t* bytes);
// Whether a BBS id is a plain DOS file-name base (1 to 8 characters, no separators, wildcards, dots, blanks or controls).
bool valid_bbs_id(std::string_view id);
// Reads CONTROL.DAT: sets bbs_id and user_name and writes the conference list file.
void get_controldat();
// Shows the Conferences list and sets request_conf from the choice unless conf_forced.
void choose_conference();
