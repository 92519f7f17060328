// The list screens: one controller per list, and the browse loop over the
// three lists of the main screen.
#pragma once

// Results of the main-screen controllers.
inline constexpr int browse_leave = 0;
inline constexpr int browse_areas = 10;
inline constexpr int browse_tagged = 11;
inline constexpr int browse_magic = 12;
inline constexpr int browse_cycle = 15;

// Runs the main-screen controllers until one is left with Escape.
void browse_lists();
// The File Areas list; gives the next browse code.
int run_area_list();
// The Tagged Files list; gives the next browse code.
int run_tagged_list();
// The Magic Requests list; gives the next browse code.
int run_magic_list();
// An area's file list, until Escape.
void run_file_list();
// The search results, until Escape.
void run_search_results();
// The QWK packet list: sets packet_name on Enter, leaves it on Escape.
void run_packet_list();
// The conference list: sets chosen_conf on Enter, leaves it on Escape.
void run_conference_list();
// The database list: sets database_id on Enter, leaves it on Escape.
void run_database_list();
