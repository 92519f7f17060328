// The import's writer threads: one for the data file, the largest, and one
// for the others, so that the files are written side by side.  The blocks
// are the chunks' own, of whole records; each is written with one write(2).
// The threads only hand the bytes to the kernel: setting the disk to work as
// the files grow would have them wait on the disk, and the flush of the whole
// files comes after.
#include "filedb/block_writer.h"

#include <algorithm>

namespace {

constexpr int writer_threads = 2;

// The thread of `threads` that writes a part: the data file has one to itself.
int writer_of(int part, int threads)
{
    return part == part_data ? 0 : threads - 1;
}

bool write_block(block_writer& w, int part, const queued_block& q)
{
    return q.used == 0 || write_whole(w.files[part], q.block->data, q.used);
}

// A thread: writes the queued blocks of its parts in order, until it is
// stopped with none left.  After a failed write nothing more is written; the
// import then gives up.
void write_blocks(block_writer& w, int self)
{
    std::unique_lock<std::mutex> hold(w.crew.lock);
    for (;;) {
        int part = -1;
        w.crew.changed.wait(hold, [&] {
            for (int p = 0; p < part_count && part < 0; ++p)
                if (writer_of(p, w.threads) == self && !w.queue[p].empty())
                    part = p;
            return part >= 0 || w.crew.stopping;
        });
        if (part < 0)
            return;
        const queued_block item = w.queue[part].front();
        w.queue[part].pop_front();
        const bool skip = w.failed;
        hold.unlock();
        const bool ok = skip || write_block(w, part, item);
        hold.lock();
        w.failed = w.failed || !ok;
        ++w.written[part];
        w.crew.changed.notify_all();
    }
}

}  // namespace

int open_block_writer(block_writer& w, const staged_database& names)
{
    for (int i = 0; i < part_count; ++i) {
        w.files[i] = create_private_file(names.temps[i]);
        if (!w.files[i])
            return i;
    }
    w.threads = writer_threads;
    const int started = start_crew(w.crew, writer_threads, [&w](int self) { write_blocks(w, self); });
    if (started != writer_threads) {
        std::lock_guard<std::mutex> hold(w.crew.lock);
        w.threads = started;   // one writes every part; none, and the blocks are written as queued
    }
    return -1;
}

bool queue_blocks(block_writer& w, const block_set& blocks)
{
    if (w.threads == 0) {
        for (int p = 0; p < part_count; ++p) {
            w.failed = w.failed || !write_block(w, p, blocks[p]);
            ++w.written[p];
        }
        return !w.failed;
    }
    std::lock_guard<std::mutex> hold(w.crew.lock);
    for (int p = 0; p < part_count; ++p) w.queue[p].push_back(blocks[p]);
    w.crew.changed.notify_all();
    return !w.failed;
}

bool sets_written(block_writer& w, uint64_t sets, bool wait)
{
    std::unique_lock<std::mutex> hold(w.crew.lock);
    auto done = [&] { return std::all_of(w.written.begin(), w.written.end(), [&](uint64_t n) { return n >= sets; }); };
    if (wait)
        w.crew.changed.wait(hold, done);
    return done() && !w.failed;
}

bool finish_block_writer(block_writer& w)
{
    stop_crew(w.crew);   // the threads write what is queued first
    w.threads = 0;
    return !w.failed;
}

void close_block_writer(block_writer& w)
{
    finish_block_writer(w);
    for (data_file& f : w.files)
        if (f)
            close_file(f);
}
