// The program's spine: start-up, the three start paths, the main screen,
// the browse and exit loop, and the ends of the program.
#pragma once

#include <string_view>

// Runs the whole program; gives the exit code (most ends leave through end_process).
// The program's folder is that of `program_file`, by default the running executable's.
int tarvek_main(int argc, const char* const* argv, std::string_view program_file = {});
// Remembers start_dir and makes the program's directory current.
void enter_program_dir(std::string_view program_path);
// Whether database_id + ".ARX" exists in the current directory.
bool database_exists();
// Clears the screen, opens the display, hides the cursor and writes the title line.
void show_title_screen();
// Removes what the run made for itself in the program and REP folders:
// CONTROL.DAT, the REP's message file and private folder, an unpacked list.
void remove_run_leftovers();
// Removes the run's leftovers, releases the save areas, shows the cursor, restores start_dir, clears the screen and ends with 0.
[[noreturn]] void orderly_exit();
// Builds the main screen: the Magic Requests, File Areas and Tagged Files lists.
void build_main_screen();
