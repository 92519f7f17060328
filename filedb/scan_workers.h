// The search scans' worker threads.  The index is cut into chunks of
// consecutive entries; workers take the chunks in order, each one reading its
// chunk's entries (and, for the full text, the data records of the same
// numbers) in page-aligned blocks, and list the chunk's matching entries.
// The caller takes the chunks' lists in index order, on its own thread,
// which alone touches the screen: the results and their order are those of
// one pass over the index.  Workers run at most a few chunks ahead, so the
// memory a scan uses does not grow with the database.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "filedb/records.h"
#include "filedb/text_scan.h"
#include "platform/platform.h"

// An index entry that matches, with what its result line needs; kept small,
// as a chunk may list up to a full results list of them.
struct found_entry {
    uint16_t in_chunk = 0;  // its place in its chunk
    int16_t area = 0;
    int32_t offset = 0;     // its data record, wholly inside the data file
};

// What a scan looks at.
struct scan_setup {
    bool names_only = true;
    const data_file* data = nullptr;
    const data_file* index = nullptr;
    uint64_t data_length = 0;      // bytes of the data file
    uint64_t entries = 0;          // whole entries of the index
    text_search search;            // over index entries (names only) or data records (full text)
    size_t chunk_entries = 1;
    size_t keep = 0;               // most entries listed per chunk: the results list's room at the start
};

// One worker's blocks, kept from chunk to chunk.
struct scan_worker_state {
    record_block_reader index_reader;
    record_block_reader data_reader;
    std::vector<uint64_t> bits;    // a bit per entry of the chunk
    int64_t last_offset = -1;      // the last record looked at away from its own place, and its answer
    bool last_matched = false;
    bool ready = false;            // the readers are made
};

// The found entries of one chunk, in a ring of slots.
struct scan_slot {
    uint64_t chunk = UINT64_MAX;
    bool ready = false;
    std::vector<found_entry> found;
    std::exception_ptr failure;
};

struct scan_workers {
    scan_setup setup;
    uint64_t chunks = 0;
    std::mutex lock;
    std::condition_variable slot_freed;
    std::condition_variable chunk_ready;
    std::vector<scan_slot> slots;
    uint64_t next_chunk = 0;       // the next chunk a worker takes
    uint64_t first_held = 0;       // the oldest chunk the caller has not let go
    uint64_t awaited = UINT64_MAX; // the chunk the caller waits for, if it waits
    size_t queued = 0;             // entries of the finished chunks the caller has not let go
    bool stopping = false;
    std::atomic<bool> stop_now{false};  // read by the workers between blocks
    std::atomic<size_t> room{0};        // the results list's room: no chunk taken now can give more
    std::vector<std::thread> threads;
    scan_worker_state own;         // for chunks the caller works itself, when no thread could start

    scan_workers() = default;
    scan_workers(const scan_workers&) = delete;
    scan_workers& operator=(const scan_workers&) = delete;
    ~scan_workers();
};

// Most worker threads a scan starts.
inline constexpr unsigned scan_threads = 8;

// Starts the workers for a scan: as many threads as the usable cores, the index
// and `most_threads` allow; with none, the caller works each chunk itself.
void start_scan_workers(scan_workers& w, scan_setup setup, unsigned most_threads = scan_threads);
// Waits for chunk `chunk` (taken in order from 0) and gives its found entries, until it is let go.
const std::vector<found_entry>& wait_for_chunk(scan_workers& w, uint64_t chunk);
// Lets go of chunk `chunk`, so that workers may go on past it; `room` is
// what the results list can still take (it never grows).
void release_chunk(scan_workers& w, uint64_t chunk, size_t room);
// Stops the workers (the chunks not yet taken are not looked at) and waits for them.
void stop_scan_workers(scan_workers& w);
// The number of chunks the index is cut into.
uint64_t chunk_count(const scan_workers& w);
// The number in the index of the first entry of chunk `chunk`.
uint64_t chunk_start(const scan_workers& w, uint64_t chunk);
