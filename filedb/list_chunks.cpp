// Cutting a file list into chunks, and parsing a chunk.  The list's bytes
// are read on from the line reader into each chunk's block, the chunk is cut
// after its last line that leaves the next one free, and the bytes after the
// cut go on to the next chunk.  A line that fills a whole chunk is cut down
// to what the line reader would take of it, so that chunks stay the size
// they are given.
#include "filedb/list_chunks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "filedb/list_lines.h"
#include "filedb/records.h"
#include "platform/threads.h"

using namespace list_parse;

namespace {

static_assert(line_limit + 2 < smallest_chunk_bytes, "a line cut down always leaves room in a chunk");

// The Ctrl-Z at `at` ends the list: nothing after it is read.
size_t end_at_ctrl_z(list_source& s, char* buf, size_t at)
{
    buf[at] = dos_ctrl_z;
    s.at_end = true;
    s.dropping = false;
    s.carried = {};
    s.held = {};
    return at + 1;
}

// Lets the `k` bytes just put at `n` into the chunk, but for the rest of a
// line being dropped (up to its LF; a Ctrl-Z there still ends the list).
// The bytes the chunk then holds.
size_t admit(list_source& s, char* buf, size_t n, size_t k)
{
    if (!s.dropping)
        return n + k;
    dos_line rest{0, s.reader->keep_nul};   // takes nothing
    std::string none;
    size_t used = 0;
    switch (take_dos_line(rest, buf + n, k, none, used)) {
    case dos_stop::file_end:
        return end_at_ctrl_z(s, buf, n);
    case dos_stop::line_end:   // the LF stays
        s.dropping = false;
        std::memmove(buf + n, buf + n + used - 1, k - used + 1);
        return n + k - used + 1;
    case dos_stop::more:
        break;
    }
    return n;
}

// Cuts the line that fills the whole chunk (no LF in it) down to what the
// line reader takes of it, after which the rest of it is dropped.  The bytes left.
size_t shorten_line(list_source& s, char* buf, size_t n)
{
    dos_line line{line_limit, s.reader->keep_nul};
    std::string kept;
    size_t used = 0;
    const dos_stop stop = take_dos_line(line, buf, n, kept, used);
    std::memcpy(buf, kept.data(), kept.size());
    if (stop == dos_stop::file_end)
        return end_at_ctrl_z(s, buf, kept.size());
    s.dropping = !line.taking;
    return kept.size();
}

// Whether the line of the list at [p, e) (its LF at e) leaves the line after
// it free: an area header, or no file line, as the line reader hands it out
// (told by its first columns as the reader takes them).
bool leaves_next_free(const list_source& s, const char* p, const char* e)
{
    dos_line rules{bar_col + 1, s.reader->keep_nul};
    std::string head;
    size_t used = 0;
    take_dos_line(rules, p, static_cast<size_t>(e - p), head, used);
    line_copy copy;   // zeros past the characters put in
    std::memcpy(copy.text, head.data(), head.size());
    return copy.is_area_header() || !copy.is_file_line();
}

// The end (just past its LF) of the last area header line that ends at or
// before `last_lf`, or 0.  Headers are found by their stars, which are few in
// a list, so a long stretch of file entries is passed over at memrchr's pace.
size_t after_last_header(const char* buf, size_t last_lf)
{
    size_t at = last_lf;
    while (at >= 4) {
        const void* star = memrchr(buf, '*', at);
        if (!star)
            return 0;
        const size_t s = static_cast<size_t>(static_cast<const char*>(star) - buf);
        at = s;
        if (s < 3 || std::memcmp(buf + s - 3, area_header_mark.data(), area_header_mark.size()) != 0 ||
            (s > 3 && buf[s - 4] != '\n'))
            continue;
        const void* lf = std::memchr(buf + s, '\n', last_lf + 1 - s);
        return lf ? static_cast<size_t>(static_cast<const char*>(lf) - buf) + 1 : 0;
    }
    return 0;
}

// Where to cut the full chunk `buf` (a LF at `last_lf`): after one of the
// last few lines that leaves the next free, else after the last area
// header; else before one of those lines that begins with a name, as a
// file's first line does (the line before it is then most likely a second
// line, so that the next chunk's parse from a fresh start most likely
// stands), or after the last LF.
size_t find_cut(const list_source& s, const char* buf, size_t last_lf)
{
    constexpr int lines_looked_at = 8;
    size_t lf = last_lf;
    size_t before_name = 0;
    for (int i = 0; i < lines_looked_at; ++i) {
        const void* before = memrchr(buf, '\n', lf);
        const size_t start = before ? static_cast<size_t>(static_cast<const char*>(before) - buf) + 1 : 0;
        if (leaves_next_free(s, buf + start, buf + lf))
            return lf + 1;
        if (start == 0)
            break;
        if (before_name == 0 && buf[start] != ' ')
            before_name = start;
        lf = start - 1;
    }
    if (const size_t cut = after_last_header(buf, last_lf))
        return cut;
    return before_name != 0 ? before_name : last_lf + 1;
}

}  // namespace

list_source list_source_after(text_reader& reader)
{
    list_source s;
    s.reader = &reader;
    s.at_end = !reader.file || reader.eof;
    s.chunk_bytes = parse_tuning.chunk_bytes != 0 ? std::max(parse_tuning.chunk_bytes, smallest_chunk_bytes)
                                                  : usual_chunk_bytes;
    if (reader.data != nullptr && reader.pos < reader.end)
        s.held = std::string_view(reader.data + reader.pos, reader.end - reader.pos);
    return s;
}

bool fill_chunk(list_source& s, list_chunk& c)
{
    // The bytes carried over end at a page boundary, where the reading goes on.
    c.start = (chunk_page - s.carried.size() % chunk_page) % chunk_page;
    char* buf = reinterpret_cast<char*>(c.text.data + c.start);
    const size_t room = s.chunk_bytes;
    size_t n = 0;
    for (;;) {
        if (n < room) {
            std::string_view& from = !s.carried.empty() ? s.carried : s.held;
            if (!from.empty()) {
                const size_t k = std::min(room - n, from.size());
                std::memmove(buf + n, from.data(), k);   // the tail carried may lie in this chunk's own block
                from.remove_prefix(k);
                n = admit(s, buf, n, k);
                continue;
            }
            if (s.at_end)
                break;   // the list's last chunk
            const size_t got = read_text_on(*s.reader, buf + n, room - n);
            if (got == 0)
                s.at_end = true;
            n = admit(s, buf, n, got);
            continue;
        }
        if (s.at_end && s.carried.empty() && s.held.empty())
            break;
        const void* last_lf = memrchr(buf, '\n', n);
        if (!last_lf) {
            n = shorten_line(s, buf, n);
            continue;
        }
        const size_t cut = find_cut(s, buf, static_cast<size_t>(static_cast<const char*>(last_lf) - buf));
        s.carried = std::string_view(buf + cut, n - cut);
        n = cut;
        break;
    }
    c.bytes = n;
    return n > 0;
}

parse_settings parse_tuning;

namespace {

// Makes a block hold at least `bytes`, keeping what it holds.
void make_room(page_block& block, size_t bytes)
{
    if (block.size >= bytes)
        return;
    page_block bigger(std::max(bytes, 2 * block.size));
    if (block.size > 0)
        std::memcpy(bigger.data, block.data, block.size);
    block = std::move(bigger);
}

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

bool make_chunk_blocks(const list_source& s, list_chunk& c, chunk_records& out)
try {
    c.text = page_block(s.chunk_bytes + chunk_page);
    // Room for the records of a usual list's chunk.
    make_room(out.data, (s.chunk_bytes / list_bytes_per_record + 1) * file_record_size);
    make_room(out.index, out.data.size / file_record_size * index_entry_size);
    return true;
} catch (const std::bad_alloc&) {
    return false;
}

int parse_threads_wanted()
{
    if (parse_tuning.threads != 0)
        return std::max(parse_tuning.threads, 0);
    // A thread a usable core, this one among them (a third on two cores only
    // took turns); past four, the writes of the one data file set the pace.
    return std::min(usable_cores(), 4) - 1;
}

bool parse_chunk(const list_chunk& c, chunk_records& out, const std::string* partner)
try {
    out.records = 0;
    out.lines = 0;
    out.areas.clear();
    out.left_open = false;
    out.after_partner = partner != nullptr;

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
                out.areas.push_back({std::string(first.area_name()), out.records});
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
