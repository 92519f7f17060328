// The thread that reads the list into chunks for the import's parse
// workers, so that the import's own thread only joins what they parsed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "filedb/list_chunks.h"
#include "filedb/parse_workers.h"

struct list_feeder {
    parse_workers* workers = nullptr;
    list_source source;
    list_chunk* last_filled = nullptr;

    // Shared with the thread (under `lock`).
    std::vector<list_chunk*> idle;     // chunks to fill, given back by the joiner
    size_t with_workers = 0;           // chunks the workers are preparing, not yet taken
    bool filling = false;              // the thread has taken a chunk to fill
    std::deque<list_chunk*> filled;    // handed to the workers, in the list's order, not yet joined
    bool all_read = false;             // the thread has ended: the list is read, or no memory was had
    bool out_of_memory = false;
    bool stop = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;

    list_feeder() = default;
    list_feeder(const list_feeder&) = delete;
    list_feeder& operator=(const list_feeder&) = delete;
    ~list_feeder();
};

// What the joiner gets from the feeder.
enum class feed { chunk, starving, ended };

// Starts the thread (taking no signals) on the list after the reader's lines,
// with the first chunk ready and `preparing` more to come from the workers;
// false when no thread can be had.
bool start_list_feeder(list_feeder& feeder, parse_workers& workers, text_reader& reader, list_chunk& first,
                       size_t preparing);
// Waits for the next chunk handed to the workers (`chunk`), or until the
// thread waits for a chunk to be given back (`starving`), or has ended.
feed next_filled(list_feeder& feeder, list_chunk*& chunk);
// Gives a joined and written chunk back to be filled again.
void give_back(list_feeder& feeder, list_chunk& chunk);
// Has the thread stop at the chunk at hand; ended for good by end_list_feeder.
void stop_list_feeder(list_feeder& feeder);
// Waits for the thread to end (after stop_list_feeder and the workers' stop, or once all is read).
void end_list_feeder(list_feeder& feeder);
