// The line reader for every text file the program reads.  It keeps the DOS
// text-mode rules (carriage returns dropped, Ctrl-Z ends the file, at most
// `limit` characters per line) and uses large block reads, since BBS file
// lists run to a hundred megabytes and more.
#include "platform/platform.h"

#include <cstring>

namespace {

constexpr size_t block_size = 256 * 1024;
constexpr char ctrl_z = 0x1A;

// Reads the next block; false when the file has nothing more.
bool refill(text_reader& r)
{
    if (r.eof || !r.file)
        return false;
    if (r.buffer.size() < block_size)
        r.buffer.resize(block_size);
    size_t n = std::fread(r.buffer.data(), 1, r.buffer.size(), r.file.fp);
    r.pos = 0;
    r.end = n;
    if (n == 0) {
        r.eof = true;
        return false;
    }
    if (const void* z = std::memchr(r.buffer.data(), ctrl_z, n)) {
        r.end = static_cast<size_t>(static_cast<const char*>(z) - r.buffer.data());
        r.eof = true;
    }
    return true;
}

// Appends a piece of a line without its carriage returns, up to the limit.
// Returns false once the line is full or has hit a NUL byte (which ends the
// text as the program's C-style strings see it): the rest of the line is dropped.
bool append_piece(std::string& line, const char* p, size_t n, size_t limit)
{
    while (n > 0) {
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', n));
        size_t take = cr ? static_cast<size_t>(cr - p) : n;
        const char* nul = static_cast<const char*>(std::memchr(p, '\0', take));
        bool stop = nul != nullptr;
        if (nul)
            take = static_cast<size_t>(nul - p);
        size_t room = limit - line.size();
        if (take >= room) {
            line.append(p, room);
            return false;
        }
        line.append(p, take);
        if (stop)
            return false;
        if (!cr)
            return true;
        n -= take + 1;
        p += take + 1;
    }
    return line.size() < limit;
}

}  // namespace

text_reader make_text_reader(data_file file)
{
    text_reader r;
    r.file = std::move(file);
    if (!r.file)
        r.eof = true;
    return r;
}

text_reader open_text_reader(std::string_view dos_path)
{
    return make_text_reader(open_file(dos_path, "rb"));
}

bool read_text_line(text_reader& r, std::string& line, size_t limit)
{
    line.clear();
    bool got_any = false;
    bool taking = limit > 0;
    for (;;) {
        if (r.pos >= r.end) {
            if (!refill(r))
                return got_any;
            continue;
        }
        got_any = true;
        const char* start = r.buffer.data() + r.pos;
        size_t avail = r.end - r.pos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
        size_t seg = nl ? static_cast<size_t>(nl - start) : avail;
        if (taking)
            taking = append_piece(line, start, seg, limit);
        r.pos += seg;
        if (nl) {
            ++r.pos;
            return true;
        }
    }
}
