// The one program-wide record: directories, names, numbers, flags, list
// handles, the screen save areas and the colour scheme.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* tarvek_version = "1.0";

// Screen attributes.  Each slot is a PC text attribute in its low byte.
struct colour_scheme {
    uint16_t border = 0x1F;
    uint16_t header = 0x1C;
    uint16_t scroll = 0x1F;
    uint16_t scroll_arrows = 0x20;
    uint16_t highlight = 0x3E;
    uint16_t message = 0x4E;
    uint16_t window = 0x1E;
    uint16_t help = 0x70;
    uint16_t help_keys = 0x07;
    uint16_t status = 0x70;
    uint16_t button = 0x3E;
};

// Sizes of the three save areas reserved at start.
inline constexpr size_t dialog_save_size = 4010;
inline constexpr size_t debug_save_size = 4010;
inline constexpr size_t list_save_size = 4210;

struct run_state {
    // Directories.  start_dir and program_dir are Linux paths ending in "/";
    // qwk_dir and rep_dir are as the configuration gave them (DOS style),
    // ending with a backslash once set ("/" for those of ~/.mmailrc).
    std::string start_dir;
    std::string program_dir;
    std::string qwk_dir;            // at most 80 characters
    std::string rep_dir;            // at most 80 characters
    std::string qwk_dir_source;     // where qwk_dir came from ("PacketDir in ~/.mmailrc"), for messages

    // Names.
    std::string file_list_name;     // at most 80 characters
    std::string file_list_path;     // the file actually read, when not file_list_name itself
    std::string packet_name;        // the chosen packet's whole file name (the list shows 12 characters of it)
    std::string bbs_id;             // at most 8 characters
    std::string user_name;          // at most 25 characters
    std::string database_id;        // at most 8 characters

    // Numbers.
    uint16_t request_conf = 0;
    std::optional<uint16_t> chosen_conf;   // the conference picked in the list, if any
    uint8_t request_limit = 50;
    uint8_t packer = 2;                // 1 = ARJ, 2 = ZIP

    // Flags.
    bool import_mode = false;
    bool mail_reader_mode = false;
    bool original_colours = false;
    bool conf_forced = false;
    bool debug_mode = false;
    bool shell_mode = false;           // a shell command runs: no screen, messages on standard error

    colour_scheme colours;

    // List handles (pick list slots); -1 while a list does not exist.
    int area_list = -1;
    int tagged_list = -1;
    int magic_list = -1;
    int packet_list = -1;
    std::vector<std::string> packet_files;   // whole names of the QWK Packets list's packets, in its order
    int conference_list = -1;
    int database_list = -1;
    int files_list = -1;               // an area's files, or the search results

    // The area whose file list is open, and the area list line that opened it.
    int16_t current_area = 0;
    std::string current_area_line;

    // The requests of this run and those last read from or written to the REP packet.
    std::vector<std::string> request_list;
    std::vector<std::string> rep_requests;

    // Path of the REP packet (DOS style), found again each time the packet is read or written.
    std::string rep_path;

    // Screen save areas (two bytes per cell), reserved at start.
    std::vector<uint8_t> dialog_save_area;
    std::vector<uint8_t> debug_save_area;
    std::vector<uint8_t> list_save_area;
};

// The program-wide state.
extern run_state run;

// Reserves the three save areas; false when memory is short.
bool reserve_save_areas();
// Releases the three save areas.
void release_save_areas();
