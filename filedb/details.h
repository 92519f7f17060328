// The box showing everything the database holds about one file.
#pragma once

#include <string>

// Details of the file on a line of an area's file list.
void show_file_details(const std::string& line);
// Details of the file on a line of the search results.
void show_found_file_details(const std::string& line);
