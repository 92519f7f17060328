// Writing the three new database files from the import's blocks of whole
// records, by threads of their own while the import reads the list on.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "filedb/commit.h"
#include "platform/platform.h"
#include "platform/threads.h"

// One block of records to write: the caller's, kept as it is until written.
struct queued_block {
    const page_block* block;
    size_t used;
};

struct block_writer {
    std::array<data_file, part_count> files;
    int threads = 0;   // writing; none: the blocks are written as they are queued

    // Shared with the threads (under the crew's lock).
    std::array<std::deque<queued_block>, part_count> queue;
    std::array<uint64_t, part_count> written = {};   // blocks written (or dropped after a failure)
    bool failed = false;
    thread_crew crew;   // last, so that it stops before what it uses goes
};

// A set of blocks for every file: those of one chunk of the list.
using block_set = std::array<queued_block, part_count>;

// Opens the new files under their temporary names and starts the threads; the
// part whose file cannot be opened, or -1.
int open_block_writer(block_writer& writer, const staged_database& names);
// Hands a set of blocks to the threads, each to be written after those handed
// over before it; false once a write has failed.
bool queue_blocks(block_writer& writer, const block_set& blocks);
// Whether the first `sets` sets handed over are written (waiting for them
// when `wait`); false, though, once a write has failed.
bool sets_written(block_writer& writer, uint64_t sets, bool wait);
// Writes what is left and ends the threads; false on any failure.  The files stay open.
bool finish_block_writer(block_writer& writer);
// Ends the threads and closes the files, whatever they hold.
void close_block_writer(block_writer& writer);
