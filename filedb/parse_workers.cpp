// The import's parse of one chunk with the import's own per-line work, and
// the workers that parse chunks side by side.
#include "filedb/parse_workers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "filedb/list_lines.h"
#include "filedb/records.h"

parse_settings parse_tuning;

void make_room(page_block& block, size_t bytes)
{
    if (block.size >= bytes)
        return;
    page_block bigger(std::max(bytes, 2 * block.size));
    if (block.size > 0)
        std::memcpy(bigger.data, block.data, block.size);
    block = std::move(bigger);
}

namespace {

using namespace list_parse;

// File records a chunk's first blocks hold per byte of the list (lists take
// about 120 bytes per file; more records make the blocks grow).
constexpr size_t list_bytes_per_record = 96;

// Stores a file entry from its two lines as the chunk's next record and index entry.
inline void put_entry(list_chunk& c, const line_copy& first, const line_copy& second)
{
    if ((c.records + 1) * file_record_size > c.data.size) [[unlikely]] {
        make_room(c.data, (c.records + 1) * file_record_size);
        make_room(c.index, c.data.size / file_record_size * index_entry_size);
    }
    pack_file_entry(first, second, c.data.data + c.records * file_record_size,
                    c.index.data + c.records * index_entry_size, c.areas.size(), c.records * file_record_size);
    ++c.records;
}

// Gives the chunk's record blocks room for the records of `bytes` of a usual list.
void make_record_room(list_chunk& c, size_t bytes)
{
    make_room(c.data, (bytes / list_bytes_per_record + 1) * file_record_size);
    make_room(c.index, c.data.size / file_record_size * index_entry_size);
}

// A worker: takes the chunks in order; one that follows on waits for the one before it.
void worker_main(parse_workers& w)
{
    std::unique_lock<std::mutex> hold(w.crew.lock);
    for (;;) {
        w.crew.changed.wait(hold, [&] { return w.crew.stopping || !w.queue.empty(); });
        if (w.crew.stopping)
            return;   // chunks still waiting are dropped
        list_chunk* c = w.queue.front();
        w.queue.pop_front();
        if (c->before)
            w.crew.changed.wait(hold, [&] { return w.crew.stopping || c->before->parsed; });
        if (w.crew.stopping)
            return;
        hold.unlock();
        try {
            parse_chunk(*c);
        } catch (const std::bad_alloc&) {
            c->failed = true;
        }
        hold.lock();
        c->parsed = true;
        w.crew.changed.notify_all();
    }
}

}  // namespace

int parse_threads_wanted()
{
    if (parse_tuning.threads != 0)
        return std::max(parse_tuning.threads, 0);
    // Beside them one thread reads the list and joins, and the writers write:
    // on fewer cores the workers would only take turns with those.
    const int cores = usable_cores();
    if (cores < 3)
        return 0;
    return std::clamp(cores - 2, 1, 4);
}

int start_parse_workers(parse_workers& w, int wanted)
{
    return start_crew(w.crew, wanted, [&w](int) { worker_main(w); });
}

void submit_chunk(parse_workers& w, list_chunk& chunk)
{
    std::lock_guard<std::mutex> hold(w.crew.lock);
    chunk.parsed = false;
    w.queue.push_back(&chunk);
    w.crew.changed.notify_all();
}

void wait_parsed(parse_workers& w, const list_chunk& chunk)
{
    std::unique_lock<std::mutex> hold(w.crew.lock);
    w.crew.changed.wait(hold, [&] { return chunk.parsed; });
}

void prepare_chunk(list_chunk& c, size_t chunk_bytes)
{
    c.text = page_block(chunk_bytes + chunk_page);
    c.room = chunk_bytes;
}

void parse_chunk(list_chunk& c)
{
    c.records = 0;
    c.lines = 0;
    c.areas.clear();
    c.left_open = false;
    c.ends_list = false;
    c.failed = false;
    make_record_room(c, c.room);   // made here, on the worker, at its first chunk

    text_reader r;   // reads the chunk's bytes only (it has no file to read on)
    r.keep_nul = true;
    r.data = reinterpret_cast<const char*>(c.text.data + c.start);
    r.end = c.bytes;
    std::string_view line;
    line_copy first;
    line_copy second;

    // The file line that ended the chunk before takes this one's first line as its second.
    if (c.before && c.before->left_open) {
        first.take(r, c.before->open_line);
        if (!read_text_view(r, line, line_limit)) {
            c.left_open = true;
            c.open_line = c.before->open_line;
            c.ends_list = r.eof;
            return;
        }
        second.take(r, line);
        put_entry(c, first, second);
    }
    while (read_text_view(r, line, line_limit)) {
        ++c.lines;
        first.take(r, line);
        if (first.is_area_header()) {
            c.areas.push_back({std::string(column_field(first.line, area_name_col, area_name_width)), c.records});
        } else if (first.is_file_line()) {
            // The line after a file line is its second line, whatever it holds.
            if (!read_text_view(r, line, line_limit)) {
                c.left_open = true;
                c.open_line.assign(first.line);
                break;
            }
            second.take(r, line);
            put_entry(c, first, second);
        }
    }
    c.ends_list = r.eof;   // only a Ctrl-Z ends a reader without a file
}
