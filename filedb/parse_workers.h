// The import's parse of its list in chunks, each cut right after a line and
// parsed into records of its own (area numbers and data positions counted
// from the chunk's start, fixed up when the chunks are joined in order), by
// worker threads or, with none, by the thread that joins them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/threads.h"

// How the parse is split; tests force tiny chunks and set the threads.
struct parse_settings {
    size_t chunk_bytes = 1024 * 1024;   // bytes of the list per chunk (at least smallest_chunk_bytes; 0 this default)
    int threads = 0;                   // workers: 0 as the usable cores allow, -1 none (the joining thread parses)
};
extern parse_settings parse_tuning;

// A chunk never holds fewer bytes: room for a line cut down to its taken characters.
constexpr size_t smallest_chunk_bytes = 256;
// The list is read into whole pages (the kernel copies into those several times faster).
constexpr size_t chunk_page = 4096;

// An area header met in a chunk.
struct area_start {
    std::string name;
    uint64_t first_record;   // the chunk's records before it
};

// A piece of the list and, once parsed, its records.
struct list_chunk {
    page_block text;               // room for `room` bytes of the list from `start`, and a page more
    size_t room = 0;
    size_t start = 0;              // where the chunk's bytes begin (a line's start)
    size_t bytes = 0;
    // Whether the line that ends the chunk may pair with the next chunk's
    // first line (a file line's second line), so that the next one has to
    // know how this one ended before it is parsed.
    bool next_follows_on = false;
    const list_chunk* before = nullptr;   // the chunk before, when it ends that way

    // The parse: file records, and index entries whose area field holds the
    // number of headers before the entry in the chunk and whose offset is
    // the record's position in the chunk's own records.
    page_block data;
    page_block index;
    uint64_t records = 0;
    uint64_t lines = 0;          // the lines read but files' second lines (a step of the spinner each)
    std::vector<area_start> areas;
    bool left_open = false;      // the last line is a file line still waiting for its second line
    std::string open_line;       // that line
    bool ends_list = false;      // a Ctrl-Z ended the list in the chunk
    bool failed = false;         // out of memory
    bool parsed = false;         // (under the workers' lock)

    page_block area_records;     // the area records the join closed in the chunk
    size_t area_bytes = 0;
};

// The workers and the chunks waiting for them (under the crew's lock).
struct parse_workers {
    std::deque<list_chunk*> queue;
    thread_crew crew;   // last, so that it stops before the queue goes
};

// The workers to start under the settings and the usable cores (0: the joining thread parses).
int parse_threads_wanted();
// Starts up to `wanted` workers; how many could be started.
int start_parse_workers(parse_workers& workers, int wanted);
// Hands a chunk to the workers, to be parsed after those handed before it.
void submit_chunk(parse_workers& workers, list_chunk& chunk);
// Waits until the chunk has been parsed.
void wait_parsed(parse_workers& workers, const list_chunk& chunk);
// Makes a block hold at least `bytes`, keeping what it holds.
void make_room(page_block& block, size_t bytes);
// Gives a chunk its block for `chunk_bytes` of the list (touched now, so that memory stays as it starts).
void prepare_chunk(list_chunk& chunk, size_t chunk_bytes);
// Parses a chunk's lines into its records (the chunk before it parsed first where it follows on).
void parse_chunk(list_chunk& chunk);
