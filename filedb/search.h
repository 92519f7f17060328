// Searching all areas of the database for a text.
#pragma once

#include <string>
#include <string_view>

// Asks for the mode and the text, then shows the results unless cancelled.
void search_files();
// Opens the results list for an upper-cased text, runs the scan and the list.
void show_search_results(bool names_only, const std::string& text);
// Adds a result line per file whose name holds the text.
void scan_names_only(const std::string& text);
// Adds a result line per file whose name or description lines hold the text.
void scan_full_text(const std::string& text);
// The matching rule: `text` (upper case) occurs in `field` with a to z folded.
bool text_matches(std::string_view field, std::string_view text);
