// The import's list in chunks: cut right after a line feed, and wherever
// it can right after a line that leaves the next line free (an area header,
// or no file line: the line after a file line is its second line, whatever
// it holds), then parsed each into records of its own (area numbers and data
// positions counted from the chunk's start, fixed up when the chunks are
// joined in order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// How the parse is split; tests force tiny chunks and set the threads.
struct parse_settings {
    size_t chunk_bytes = 0;   // bytes of the list per chunk (at least smallest_chunk_bytes; 0 usual_chunk_bytes)
    int threads = 0;          // helpers: 0 as the usable cores allow, -1 none (the import's own thread parses alone)
};
extern parse_settings parse_tuning;

// A chunk never holds fewer bytes: room for a line cut down to its taken characters.
constexpr size_t smallest_chunk_bytes = 256;
// The chunks of a list as the settings leave them: with a chunk a thread,
// larger ones measured no faster for large lists, only bigger.  A small list
// gets the same, so that the import's peak memory stays nearly the same
// whatever the list's size.
constexpr size_t usual_chunk_bytes = 640 * 1024;
// The list is read into whole pages (the kernel copies into those several times faster).
constexpr size_t chunk_page = 4096;

// An area header met in a chunk.
struct area_start {
    std::string name;
    uint64_t first_record;   // the chunk's records before it
};

// A piece of the list, cut right after a line.
struct list_chunk {
    page_block text;   // room for a chunk's bytes of the list from `start`, and a page more
    size_t start = 0;
    size_t bytes = 0;
};

// A chunk's parse: file records, and index entries whose area field holds
// the number of headers before the entry in the chunk and whose offset is
// the record's position in the chunk's own records; then where its join puts them.
struct chunk_records {
    page_block data;
    page_block index;
    uint64_t records = 0;
    uint64_t lines = 0;          // the lines read but files' second lines (a step of the spinner each)
    std::vector<area_start> areas;
    bool after_partner = false;  // the first line was parsed as a given file line's second
    bool left_open = false;      // the last line is a file line still waiting for its second line
    std::string open_line;       // that line
    bool ends_list = false;      // a Ctrl-Z ended the list in the chunk

    // Set by the join.
    std::vector<uint8_t> area_records;   // the area records closed in the chunk
    uint64_t first_record = 0;           // the list's file records before the chunk's
    uint64_t first_area = 0;             // area records before those
    uint64_t before_header = 0;          // the chunk's entries before its first area header
    uint16_t area_before = 0;            // added to the area field of those entries
    uint16_t area_on = 0;                // and of the others
};

// The helpers to start beside the import's own thread under the settings and the usable cores.
int parse_threads_wanted();
// Parses a chunk's lines into `out`, the first as the second line of
// `partner` when one is given; false when memory ran out.
bool parse_chunk(const list_chunk& chunk, chunk_records& out, const std::string* partner);

// The list being cut: read on from where a line reader stands.
struct list_source {
    text_reader* reader = nullptr;
    bool at_end = false;          // the reader has nothing more (or a Ctrl-Z has ended the list)
    bool dropping = false;        // the rest of a line cut at its limit counts for nothing up to its LF
    std::string_view held;        // the reader's block not yet read as lines
    std::string_view carried;     // the tail of the chunk before, after its cut (read before `held`)
    size_t chunk_bytes = 0;       // the room a chunk is given
};

// Takes over the reading of the list after the lines the reader has handed out (it has no read-ahead).
list_source list_source_after(text_reader& reader);
// Makes a chunk's block and its records' blocks, touched at once; false when memory ran out.
bool make_chunk_blocks(const list_source& source, list_chunk& chunk, chunk_records& records);
// Fills a chunk (its blocks made) with the list's next lines; false when nothing is left.
bool fill_chunk(list_source& source, list_chunk& chunk);
