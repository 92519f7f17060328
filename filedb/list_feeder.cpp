// The thread reading the list into chunks: it fills each chunk it is given
// (one given back by the joiner, or one the workers have prepared), cuts it,
// and hands it to the parse workers and, in order, to the joiner.
#include "filedb/list_feeder.h"

#include <system_error>

namespace {

void feed_chunks(list_feeder& f)
{
    std::unique_lock<std::mutex> hold(f.lock);
    for (;;) {
        f.changed.wait(hold, [&] { return f.stop || !f.idle.empty() || f.with_workers > 0; });
        if (f.stop)
            break;
        list_chunk* c = nullptr;
        f.filling = true;
        if (!f.idle.empty()) {
            c = f.idle.back();
            f.idle.pop_back();
        } else {
            --f.with_workers;
            hold.unlock();
            c = take_prepared_chunk(*f.workers, true);
            hold.lock();
            if (!c)
                break;   // the workers have stopped
            if (c->failed) {
                f.out_of_memory = true;
                break;
            }
        }
        hold.unlock();
        const bool got = fill_chunk(f.source, *c);
        if (got) {
            c->before = f.last_filled && f.last_filled->next_follows_on ? f.last_filled : nullptr;
            f.last_filled = c;
            submit_chunk(*f.workers, *c);
        }
        hold.lock();
        f.filling = false;
        if (!got) {
            f.idle.push_back(c);
            break;
        }
        f.filled.push_back(c);
        f.changed.notify_all();
    }
    f.filling = false;
    f.all_read = true;
    f.changed.notify_all();
}

}  // namespace

list_feeder::~list_feeder()
{
    stop_list_feeder(*this);
    if (workers)
        stop_parse_workers(*workers);   // a wait for a prepared chunk ends with them
    end_list_feeder(*this);
}

bool start_list_feeder(list_feeder& f, parse_workers& workers, text_reader& reader, list_chunk& first,
                       size_t preparing)
{
    f.workers = &workers;
    f.source = list_source_after(reader);
    f.idle.push_back(&first);
    f.with_workers = preparing;
    // The thread takes no signals: the handlers run on the program's own thread.
    const signals_held quiet;
    try {
        f.thread = std::thread(feed_chunks, std::ref(f));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

feed next_filled(list_feeder& f, list_chunk*& chunk)
{
    std::unique_lock<std::mutex> hold(f.lock);
    f.changed.wait(hold, [&] {
        return !f.filled.empty() || f.all_read || (!f.filling && f.idle.empty() && f.with_workers == 0);
    });
    if (!f.filled.empty()) {
        chunk = f.filled.front();
        f.filled.pop_front();
        return feed::chunk;
    }
    return f.all_read ? feed::ended : feed::starving;
}

void give_back(list_feeder& f, list_chunk& chunk)
{
    std::lock_guard<std::mutex> hold(f.lock);
    f.idle.push_back(&chunk);
    f.changed.notify_all();
}

void stop_list_feeder(list_feeder& f)
{
    std::lock_guard<std::mutex> hold(f.lock);
    f.stop = true;
    f.changed.notify_all();
}

void end_list_feeder(list_feeder& f)
{
    if (f.thread.joinable())
        f.thread.join();
}
