// The File Areas list and the file list of one area.
#pragma once

#include <string>
#include <string_view>

// Adds one line per area record to the File Areas list.
void load_area_list();
// Opens the file list of the area on a File Areas line and runs it until Escape.
void show_area_files(const std::string& area_line);
// Adds the files of area `area_number` to the open file list.
void load_area_files(int area_number);
