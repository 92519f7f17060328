// The import's parse of one chunk with the import's own per-line work.
#include "filedb/parse_workers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "filedb/list_lines.h"
#include "filedb/records.h"
#include "platform/threads.h"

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
inline void put_entry(chunk_records& c, const line_copy& first, const line_copy& second)
{
    if ((c.records + 1) * file_record_size > c.data.size) [[unlikely]] {
        make_room(c.data, (c.records + 1) * file_record_size);
        make_room(c.index, c.data.size / file_record_size * index_entry_size);
    }
    pack_file_entry(first, second, c.data.data + c.records * file_record_size,
                    c.index.data + c.records * index_entry_size, c.areas.size(), c.records * file_record_size);
    ++c.records;
}

}  // namespace

int parse_threads_wanted()
{
    if (parse_tuning.threads != 0)
        return std::max(parse_tuning.threads, 0);
    // Beside them this thread reads the list: on one core they would only
    // take turns with it.  Past three, the writes of the one data file set the pace.
    const int cores = usable_cores();
    return cores < 2 ? 0 : cores < 4 ? 2 : 3;
}

void prepare_chunk(list_chunk& c)
{
    const size_t chunk_bytes = parse_tuning.chunk_bytes == 0 ? parse_settings{}.chunk_bytes
                                                             : std::max(parse_tuning.chunk_bytes, smallest_chunk_bytes);
    c.text = page_block(chunk_bytes + chunk_page);
    c.room = chunk_bytes;
}

bool parse_chunk(const list_chunk& c, chunk_records& out, const std::string* partner)
try {
    out.records = 0;
    out.lines = 0;
    out.areas.clear();
    out.left_open = false;
    out.after_partner = partner != nullptr;
    // Room for the records of a usual list's chunk, made at the first.
    make_room(out.data, (c.room / list_bytes_per_record + 1) * file_record_size);
    make_room(out.index, out.data.size / file_record_size * index_entry_size);

    text_reader r;   // reads the chunk's bytes only (it has no file to read on)
    r.keep_nul = true;
    r.data = reinterpret_cast<const char*>(c.text.data + c.start);
    r.end = c.bytes;
    std::string_view line;
    line_copy first;
    line_copy second;
    bool paired = partner == nullptr;
    if (partner)
        first.take(r, *partner);
    while (read_text_view(r, line, line_limit)) {
        if (paired) {
            ++out.lines;
            first.take(r, line);
            const bool header = first.is_area_header();
            if (header)
                out.areas.push_back({std::string(column_field(first.line, area_name_col, area_name_width)), out.records});
            // The line after a file line is its second line, whatever it holds.
            paired = header || !first.is_file_line();
            continue;
        }
        second.take(r, line);
        put_entry(out, first, second);
        paired = true;
    }
    if (!paired) {
        out.left_open = true;
        out.open_line.assign(first.line);
    }
    out.ends_list = r.eof;   // only a Ctrl-Z ends a reader without a file
    return true;
} catch (const std::bad_alloc&) {
    return false;
}
