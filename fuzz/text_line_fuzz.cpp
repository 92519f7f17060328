// Feeds arbitrary bytes to the text line reader and holds every line it
// gives to a plain reading of its rules: carriage returns count for nothing,
// a Ctrl-Z ends the file, a last line without a line feed is still a line,
// a line is cut at the limit with the rest of it dropped, and a NUL ends the
// line's text (or is a character of it, when the reader keeps NULs).  The
// first bytes choose the limit, the NUL rule and whether plain lines come
// before the input so that it crosses the end of the reader's first block.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

std::vector<std::string> reference_lines(const std::string& bytes, size_t limit, bool keep_nul)
{
    std::vector<std::string> lines;
    std::string line;
    bool got_any = false;
    bool taking = limit > 0;
    for (char c : bytes) {
        if (c == 0x1A)
            break;
        if (c == '\r')
            continue;
        got_any = true;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            got_any = false;
            taking = limit > 0;
            continue;
        }
        if (c == '\0' && !keep_nul) {
            taking = false;
        } else if (taking) {
            line.push_back(c);
            taking = line.size() < limit;
        }
    }
    if (got_any)
        lines.push_back(line);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const std::string& work_dir = fuzz_work_dir("textline");
    const in_fuzz_dir scope(work_dir);
    const size_t limits[] = {0, 1, 2, 25, 79, 255, 1000, 100000};
    const size_t limit = limits[data[0] % 8];
    const bool keep_nul = (data[0] & 8) != 0;
    std::string bytes;
    if ((data[0] & 48) == 48) {
        // Plain lines up to a little before the first block's end.
        const size_t filler = text_first_block_size - data[1] % 200;
        while (bytes.size() + 64 <= filler)
            bytes += std::string(63, 'a') + "\n";
        bytes += std::string(filler - bytes.size(), 'b');
    }
    bytes.append(reinterpret_cast<const char*>(data + 2), size - 2);
    write_bytes("TEXT", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());

    const std::vector<std::string> expected = reference_lines(bytes, limit, keep_nul);
    text_reader reader = open_text_reader("TEXT");
    reader.keep_nul = keep_nul;
    std::string line;
    size_t n = 0;
    // Every other line through the view, the rest copied, as the callers mix them.
    for (;;) {
        bool got;
        if (n % 2 == 0) {
            got = read_text_line(reader, line, limit);
        } else {
            std::string_view view;
            got = read_text_view(reader, view, limit);
            line.assign(view);
        }
        if (!got)
            break;
        if (n >= expected.size() || line != expected[n])
            std::abort();
        ++n;
    }
    if (n != expected.size())
        std::abort();
    return 0;
}
