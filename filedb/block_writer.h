// Writing the three new database files in blocks of whole records, by
// threads of their own while the import reads the list on.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "filedb/commit.h"
#include "filedb/records.h"
#include "platform/platform.h"

struct queued_block {
    int part;
    page_block* block;
    size_t used;
    bool outside;   // a block of the caller's (see queue_outside_block), not one of the ring
};

struct block_writer {
    std::array<data_file, part_count> files;
    std::array<size_t, part_count> record_sizes = {file_record_size, index_entry_size, area_record_size};

    // The block being filled for each file, and its bytes of records.  A
    // file's ring of blocks is made with its first record (until then the
    // empty `no_block`), so that files filled by the caller's own blocks take none.
    page_block no_block;
    std::array<page_block*, part_count> current = {};
    std::array<size_t, part_count> pending = {0, 0, 0};

    // Shared with the writer thread (under `lock`).
    std::array<std::vector<page_block>, part_count> blocks;
    std::array<std::vector<page_block*>, part_count> idle;
    std::deque<queued_block> queue;
    std::array<uint64_t, part_count> outside_written = {0, 0, 0};   // the caller's blocks written (or dropped after a failure)
    bool finishing = false;
    bool failed = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;        // writes the files but the data file (all of them when alone)
    std::thread data_thread;   // writes the data file, the largest

    block_writer() = default;
    block_writer(const block_writer&) = delete;
    block_writer& operator=(const block_writer&) = delete;
    ~block_writer();
};

// Opens the new files under their temporary names and starts the thread; the
// part whose file cannot be opened, or -1.
int open_block_writer(block_writer& writer, const staged_database& names);
// Makes a part's ring of blocks (at its first record); false once a write has failed.
bool make_block_ring(block_writer& writer, int part);
// Hands the full block of a part to the thread and takes an idle one; false once a write has failed.
bool hand_over_block(block_writer& writer, int part);
// Hands a block filled by the caller to the thread, to be written after all
// handed over before it for the same part; false once a write has failed.
// The block must stay as it is until wait_outside_written says it has been written.
bool queue_outside_block(block_writer& writer, int part, page_block* block, size_t used);
// Waits until the first `count` blocks of a part queued by queue_outside_block are written; false once a write has failed.
bool wait_outside_written(block_writer& writer, int part, uint64_t count);
// How many blocks of a part queued by queue_outside_block are written so far.
uint64_t outside_blocks_written(block_writer& writer, int part);
// Writes what is left and ends the thread; false on any failure.  The files stay open.
bool finish_block_writer(block_writer& writer);
// Ends the thread and closes the files, whatever they hold.
void close_block_writer(block_writer& writer);

// Room for one more record of a part (the full block handed over first); null once a write has failed.
[[gnu::always_inline]] inline uint8_t* next_record_slot(block_writer& w, int part)
{
    size_t size = w.record_sizes[part];
    if (w.pending[part] + size > w.current[part]->size) [[unlikely]] {
        if (!(w.blocks[part].empty() ? make_block_ring(w, part) : hand_over_block(w, part)))
            return nullptr;
    }
    uint8_t* slot = w.current[part]->data + w.pending[part];
    w.pending[part] += size;
    return slot;
}
