// TARVEK.XRF, which remembers the caller name and request conference of each
// imported list's BBS, and the choice of the database to browse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

inline constexpr size_t xrf_record_size = 50;

struct xrf_record {
    std::string file_id;     // at most 12 characters
    std::string bbs_id;      // at most 8 characters
    std::string user_name;   // at most 25 characters
    uint16_t request_conf = 0;
};

// Packs an XRF record into its 50 bytes.
std::array<uint8_t, xrf_record_size> pack_xrf(const xrf_record& rec);
// Unpacks an XRF record from its 50 bytes.
xrf_record unpack_xrf(const uint8_t* bytes);
// Records file_list_name for bbs_id in TARVEK.XRF unless this list was applied to this BBS before.
void apply_file_list();
// The record of BBS `id` (letter case ignored) in TARVEK.XRF: the first one,
// or the last one when `last`; false when there is none or the file cannot
// be opened (`opened`, when given, tells which).
bool find_xrf_record(const std::string& id, xrf_record& out, bool last = false, bool* opened = nullptr);
// A database of the program folder: its id and its area file's directory entry.
struct database_entry {
    std::string id;
    dir_entry area_file;
};
// The databases of the current folder, in the order of the "Database File Lists".
std::vector<database_entry> database_entries();
// Sets user_name and (unless conf_forced) request_conf from database_id's record.
void lookup_xrf();
// Fills and shows the "Database File Lists" list; ends the program with the tip when there is none.
void choose_database();
