// The fixed informational screens: the status line, the context help of
// each list screen, the About box, the no-database tip and the side tip panel.
#pragma once

#include <string_view>
#include <vector>

enum class help_screen {
    qwk_packets,
    conferences,
    databases,
    area_files,
    search_results,
    tagged_files,
    magic_requests,
    file_areas,
};

// Writes the status line (exactly 80 characters) on row 23.
void show_status_line();
// Shows the help screen of a list screen and waits for any key.
void show_context_help(help_screen screen);
// Shows the About box and waits for any key.
void show_about();
// Shows the tip that no file-list database exists and waits for any key.
void show_no_database_tip();
// Draws the side tip panel beside a list with its text lines (rows 8 onward, column 50).
void tip_panel(const std::vector<std::string_view>& lines);
// Writes the title line on row 0.
void show_title_line();
