// Searching all areas of the database for a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filedb/records.h"
#include "filedb/scan_workers.h"
#include "platform/platform.h"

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

// The data records of a scan's matches, read a few pages at a time: the
// matches of one chunk mostly lie close together in the data file.
struct search_record_cache {
    static constexpr size_t read_size = 16 * 1024;
    const data_file* file = nullptr;
    page_block block{read_size};
    uint64_t start = 0;    // the file offset of the block's first byte
    size_t held = 0;       // bytes of the file the block holds
};

// A file found by a search, with the number of its area.
struct search_match {
    int16_t area = 0;
    file_record record;
};

// A search of one database taken stretch by stretch, with no limit on the
// matches and without the screen.  The scan stops when it is destroyed.
struct database_search {
    data_file data;
    data_file index;
    search_record_cache records;
    scan_workers workers;          // destroyed first: its threads read the files above
    uint64_t next_chunk = 0;
};

// Starts a search of the database `id` for `text` (matched as the scans
// match it), by names only or in full text; false when its data or index
// file cannot be opened.
bool start_database_search(database_search& s, const std::string& id, bool names_only, const std::string& text);
// The matches of the next stretch of the index, in index order (maybe none);
// false once the whole index has been looked through.
bool next_search_matches(database_search& s, std::vector<search_match>& out);
