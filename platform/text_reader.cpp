// The line reader for every text file the program reads.  It keeps the DOS
// text-mode rules (carriage returns dropped, Ctrl-Z ends the file, at most
// `limit` characters per line).  BBS file lists run to a hundred megabytes
// and more, so the file is read with read() in large page-aligned blocks
// (the kernel copies into those several times faster than into a block that
// starts anywhere else) and its lines are handed out as views into the
// block, with no copy.  The file is never mapped: a list cut short while
// mapped would kill the program with SIGBUS, while read() just ends early.
//
// The plain lines are found by read_text_view (in the header, so it is
// inlined into the loops that read big files); this file holds the careful
// path, which builds a line byte by byte in the spill and reads on across
// blocks.
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Fills `size` bytes as far as the file goes with read(); the bytes it got.
size_t read_whole(int fd, char* into, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;   // the end, or a read error: the text ends there as at its end
        got += static_cast<size_t>(n);
    }
    return got;
}

size_t read_whole_block(int fd, page_block& block)
{
    return read_whole(fd, reinterpret_cast<char*>(block.data), block.size);
}

}  // namespace

namespace {

constexpr size_t first_block_size = text_first_block_size;   // short files stay cheap
constexpr size_t block_size = 1024 * 1024;       // long ones are read in blocks of this size

// Fills the block as far as the file goes: read() straight into the block
// where the reader owns the file's position, else stdio's fread.
size_t read_block(text_reader& r)
{
    if (!r.direct)
        return std::fread(r.buffer.data, 1, r.buffer.size, r.file.fp);
    return read_whole_block(fileno(r.file.fp), r.buffer);
}

// Reads the next block; false when the file has nothing more.
bool refill_block(text_reader& r)
{
    if (r.buffer.size == 0)
        r.buffer = page_block(first_block_size);
    else if (r.end == r.buffer.size && r.buffer.size < block_size)
        r.buffer = page_block(std::min(block_size, 2 * r.buffer.size));   // the last read filled it
    size_t n = read_block(r);
    r.data = reinterpret_cast<const char*>(r.buffer.data);
    r.pos = 0;
    r.end = n;
    if (n == 0) {
        r.eof = true;
        return false;
    }
    return true;
}

// The next bytes of the file; false when it has nothing more.
bool refill(text_reader& r)
{
    if (r.eof || !r.file)
        return false;
    return refill_block(r);
}

}  // namespace

text_reader make_text_reader(data_file file)
{
    text_reader r;
    r.file = std::move(file);
    if (!r.file) {
        r.eof = true;
        return r;
    }
    const int fd = fileno(r.file.fp);
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);   // only a hint
    // read() may take over from stdio when nothing is buffered ahead of the
    // file's position (that is, the position can be set to where stdio stands).
    const off_t at = ftello(r.file.fp);
    r.direct = at >= 0 && lseek(fd, at, SEEK_SET) == at;
    return r;
}

text_reader open_text_reader(std::string_view dos_path)
{
    return make_text_reader(open_file(dos_path, "rb"));
}

dos_stop take_dos_line(dos_line& line, const char* p, size_t n, std::string& into, size_t& used)
{
    line.taking = line.taking && into.size() < line.limit;
    for (used = 0; used < n; ++used) {
        const char c = p[used];
        if (c == dos_ctrl_z)
            return dos_stop::file_end;
        if (c == '\r')
            continue;
        line.got_any = true;
        if (c == '\n') {
            ++used;
            return dos_stop::line_end;
        }
        if (c == '\0' && !line.keep_nul) {
            line.taking = false;
        } else if (line.taking) {
            into.push_back(c);
            line.taking = into.size() < line.limit;
        }
    }
    return dos_stop::more;
}

// The careful path: builds the line in the spill by the DOS text rules,
// reading on across blocks.
bool read_text_view_careful(text_reader& r, std::string_view& line, size_t limit)
{
    r.spill.clear();
    dos_line rules{limit, r.keep_nul};
    for (;;) {
        if (r.pos >= r.end) {
            if (!refill(r))
                break;
            continue;
        }
        size_t used = 0;
        const dos_stop stop = take_dos_line(rules, r.data + r.pos, r.end - r.pos, r.spill, used);
        r.pos += used;
        if (stop == dos_stop::file_end) {
            r.end = r.pos;
            r.eof = true;
        }
        if (stop != dos_stop::more)
            break;
    }
    // The marks of the scanned blocks are dropped: scanning starts again at pos.
    r.scan = r.pos;
    r.lf_bits = 0;
    r.odd_bits = 0;
    line = r.spill;
    return rules.got_any;
}

size_t read_text_on(text_reader& r, char* into, size_t size)
{
    if (!r.file || r.eof)
        return 0;
    if (!r.direct)
        return std::fread(into, 1, size, r.file.fp);
    return read_whole(fileno(r.file.fp), into, size);
}

bool read_text_line(text_reader& r, std::string& line, size_t limit)
{
    std::string_view view;
    bool got = read_text_view(r, view, limit);
    line.assign(view);
    return got;
}

bool first_line_may_start_with(const text_reader& r, std::string_view prefix)
{
    if (!r.file)
        return false;
    uint8_t bytes[256];
    size_t matched = 0;
    uint64_t at = 0;
    while (matched < prefix.size()) {
        const size_t got = read_at(r.file, at, bytes, sizeof bytes);
        if (got == 0)
            return false;   // the file ends within the line
        at += got;
        for (size_t i = 0; i < got && matched < prefix.size(); ++i) {
            const char c = static_cast<char>(bytes[i]);
            if (c == '\r')
                continue;
            if (c == dos_ctrl_z || c == '\n' || (c == '\0' && !r.keep_nul) || c != prefix[matched])
                return false;
            ++matched;
        }
    }
    return true;
}
