// The line reader for every text file the program reads.  It keeps the DOS
// text-mode rules (carriage returns dropped, Ctrl-Z ends the file, at most
// `limit` characters per line) and uses large block reads, since BBS file
// lists run to a hundred megabytes and more.
//
// Most lines of a list are plain: no NUL, no Ctrl-Z, and a CR only right
// before the LF.  Each block is scanned once for the first byte that breaks
// that (the reader's `odd` position); a line that ends before it is handed
// out as a view into the block at the cost of one memchr for its LF.  Lines
// that hold such a byte, or cross the end of a block, are built byte by byte.
#include "platform/platform.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr size_t first_block_size = 64 * 1024;   // short files stay cheap
constexpr size_t block_size = 1024 * 1024;       // long ones are read in blocks of this size
constexpr char ctrl_z = 0x1A;

// Whether the byte at i needs the careful path; a CR at the block's end is
// taken as one, since its LF (if any) is not in the block.
bool is_odd_at(const char* b, size_t i, size_t end)
{
    char c = b[i];
    if (c == '\0' || c == ctrl_z) return true;
    return c == '\r' && (i + 1 >= end || b[i + 1] != '\n');
}

// Finds the first odd byte at or after `from` and records it; a Ctrl-Z found
// there ends the file at that byte.
void find_odd(text_reader& r, size_t from)
{
    const char* b = r.buffer.data();
    size_t end = r.end;
    size_t i = from;
#if defined(__SSE2__)
    // Thirty-two bytes at a time, each compared with the byte after it; the
    // loads at i + 1 need 33 bytes of the block.
    const __m128i nul = _mm_setzero_si128();
    const __m128i eof_mark = _mm_set1_epi8(ctrl_z);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    auto odd_bytes = [&](const char* p) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(here, nul), _mm_cmpeq_epi8(here, eof_mark));
        __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(here, cr));
        return _mm_or_si128(stops, lone_cr);
    };
    while (i + 33 <= end) {
        if (_mm_movemask_epi8(_mm_or_si128(odd_bytes(b + i), odd_bytes(b + i + 16))) != 0) break;
        i += 32;
    }
#endif
    while (i < end && !is_odd_at(b, i, end)) ++i;
    if (i < end && b[i] == ctrl_z) {
        r.end = i;
        r.eof = true;
    }
    r.odd = i;
}

// Reads the next block; false when the file has nothing more.
bool refill(text_reader& r)
{
    if (r.eof || !r.file)
        return false;
    if (r.buffer.empty())
        r.buffer.resize(first_block_size);
    else if (r.end == r.buffer.size() && r.buffer.size() < block_size)
        r.buffer.resize(std::min(block_size, 2 * r.buffer.size()));   // the last read filled it
    size_t n = std::fread(r.buffer.data(), 1, r.buffer.size(), r.file.fp);
    r.pos = 0;
    r.end = n;
    if (n == 0) {
        r.eof = true;
        r.odd = 0;
        return false;
    }
    find_odd(r, 0);
    return r.end > 0;
}

// The careful path: builds the line in the spill byte by byte, reading on
// across blocks.  A NUL ends the line's text, the limit cuts it, and the rest
// up to the LF is dropped; a Ctrl-Z ends the file where it stands.
bool read_careful(text_reader& r, std::string_view& line, size_t limit)
{
    r.spill.clear();
    bool got_any = false;
    bool taking = limit > 0;
    for (;;) {
        if (r.pos >= r.end) {
            if (!refill(r))
                break;
            continue;
        }
        char c = r.buffer[r.pos];
        if (c == ctrl_z) {
            r.end = r.pos;
            r.eof = true;
            break;
        }
        ++r.pos;
        got_any = true;
        if (c == '\n')
            break;
        if (c == '\r')
            continue;
        if (c == '\0') {
            taking = false;
        } else if (taking) {
            r.spill.push_back(c);
            taking = r.spill.size() < limit;
        }
    }
    if (r.odd < r.pos && r.pos < r.end)
        find_odd(r, r.pos);
    line = r.spill;
    return got_any;
}

}  // namespace

text_reader make_text_reader(data_file file)
{
    text_reader r;
    r.file = std::move(file);
    if (!r.file)
        r.eof = true;
    else
        posix_fadvise(fileno(r.file.fp), 0, 0, POSIX_FADV_SEQUENTIAL);   // only a hint
    return r;
}

text_reader open_text_reader(std::string_view dos_path)
{
    return make_text_reader(open_file(dos_path, "rb"));
}

bool read_text_view(text_reader& r, std::string_view& line, size_t limit)
{
    if (r.pos < r.odd) {
        const char* start = r.buffer.data() + r.pos;
        // Only a LF before the odd byte ends a plain line.
        if (const void* found = std::memchr(start, '\n', r.odd - r.pos)) {
            size_t n = static_cast<size_t>(static_cast<const char*>(found) - start);
            r.pos += n + 1;
            if (n > 0 && start[n - 1] == '\r')
                --n;
            line = std::string_view(start, std::min(n, limit));
            return true;
        }
    }
    return read_careful(r, line, limit);
}

bool read_text_line(text_reader& r, std::string& line, size_t limit)
{
    std::string_view view;
    bool got = read_text_view(r, view, limit);
    line.assign(view);
    return got;
}
