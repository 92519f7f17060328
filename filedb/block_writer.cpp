// The import's writer threads: one for the data file, the largest, and one
// for the others, so that the files are written side by side.  Records are
// gathered in blocks of whole records that are also whole pages (4,096
// records of any size are), so that every write but a file's last is a
// multiple of 4 KiB, written with one write(2).  Each file has a small ring
// of blocks: the import fills one while a thread writes the others; the
// parse workers' blocks are written as they are handed over.  The threads
// only hand the bytes to the kernel: setting the disk to work as the files
// grow would have them wait on the disk, and the flush of the whole files
// comes after.
#include "filedb/block_writer.h"

#include <algorithm>
#include <system_error>

namespace {

constexpr std::array<size_t, part_count> records_per_block = {8192, 8192, 4096};
constexpr int blocks_per_part = 3;

constexpr unsigned all_parts = (1u << part_count) - 1;

// Ends the threads once they have written every queued block.
void stop_thread(block_writer& w)
{
    {
        std::lock_guard<std::mutex> hold(w.lock);
        w.finishing = true;
    }
    w.changed.notify_all();
    for (std::thread* t : {&w.thread, &w.data_thread})
        if (t->joinable())
            t->join();
}

// A thread: writes the queued blocks of its parts (a bit per part) in order
// and gives them back.  After a failed write nothing more is written; the
// import then gives up.
void write_blocks(block_writer& w, unsigned parts)
{
    std::unique_lock<std::mutex> hold(w.lock);
    for (;;) {
        auto next = w.queue.end();
        w.changed.wait(hold, [&] {
            next = std::find_if(w.queue.begin(), w.queue.end(), [&](const queued_block& q) { return (parts >> q.part) & 1; });
            return next != w.queue.end() || w.finishing;
        });
        if (next == w.queue.end())
            return;
        queued_block item = *next;
        w.queue.erase(next);
        bool skip = w.failed;
        hold.unlock();
        bool ok = skip || write_whole(w.files[item.part], item.block->data, item.used);
        hold.lock();
        if (!ok)
            w.failed = true;
        if (item.outside)
            ++w.outside_written[item.part];
        else
            w.idle[item.part].push_back(item.block);
        w.changed.notify_all();
    }
}

}  // namespace

block_writer::~block_writer()
{
    stop_thread(*this);
}

int open_block_writer(block_writer& w, const staged_database& names)
{
    for (int i = 0; i < part_count; ++i) {
        w.files[i] = open_file(names.temps[i], "wb");
        if (!w.files[i])
            return i;
        w.current[i] = &w.no_block;
    }
    try {
        w.data_thread = std::thread(write_blocks, std::ref(w), 1u << part_data);
    } catch (const std::system_error&) {
        // One thread writes all.
    }
    try {
        w.thread = std::thread(write_blocks, std::ref(w), w.data_thread.joinable() ? all_parts & ~(1u << part_data) : all_parts);
    } catch (const std::system_error&) {
        // No thread to be had: the blocks are written as they fill.
        stop_thread(w);
        w.finishing = false;
    }
    return -1;
}

bool make_block_ring(block_writer& w, int part)
{
    std::vector<page_block> ring;
    for (int b = 0; b < blocks_per_part; ++b)
        ring.emplace_back(records_per_block[part] * w.record_sizes[part]);
    std::lock_guard<std::mutex> hold(w.lock);
    w.blocks[part] = std::move(ring);
    for (int b = 1; b < blocks_per_part; ++b)
        w.idle[part].push_back(&w.blocks[part][b]);
    w.current[part] = &w.blocks[part][0];
    return !w.failed;
}

bool hand_over_block(block_writer& w, int part)
{
    if (w.blocks[part].empty())
        return !w.failed;   // nothing of the part has gone through a block of the ring
    if (!w.thread.joinable()) {
        bool ok = w.pending[part] == 0 || write_whole(w.files[part], w.current[part]->data, w.pending[part]);
        w.pending[part] = 0;
        return ok;
    }
    std::unique_lock<std::mutex> hold(w.lock);
    if (w.pending[part] > 0)
        w.queue.push_back({part, w.current[part], w.pending[part], false});
    else
        w.idle[part].push_back(w.current[part]);
    w.changed.notify_all();
    w.changed.wait(hold, [&] { return !w.idle[part].empty(); });
    w.current[part] = w.idle[part].back();
    w.idle[part].pop_back();
    w.pending[part] = 0;
    return !w.failed;
}

bool queue_outside_block(block_writer& w, int part, page_block* block, size_t used)
{
    if (!w.thread.joinable()) {
        ++w.outside_written[part];
        w.failed = w.failed || (used > 0 && !write_whole(w.files[part], block->data, used));
        return !w.failed;
    }
    std::lock_guard<std::mutex> hold(w.lock);
    w.queue.push_back({part, block, used, true});
    w.changed.notify_all();
    return !w.failed;
}

bool wait_outside_written(block_writer& w, int part, uint64_t count)
{
    std::unique_lock<std::mutex> hold(w.lock);
    w.changed.wait(hold, [&] { return w.outside_written[part] >= count; });
    return !w.failed;
}

uint64_t outside_blocks_written(block_writer& w, int part)
{
    std::lock_guard<std::mutex> hold(w.lock);
    return w.outside_written[part];
}

bool finish_block_writer(block_writer& w)
{
    bool ok = true;
    for (int i = 0; i < part_count; ++i) ok = hand_over_block(w, i) && ok;
    stop_thread(w);
    return ok && !w.failed;
}

void close_block_writer(block_writer& w)
{
    stop_thread(w);
    for (data_file& f : w.files)
        if (f)
            close_file(f);
}
