// make_file_list N OUT: writes a BBS file list of N files in 2,000 areas, in
// the columns the import reads, for the import and search benchmarks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Fixed start of the one sequence that all words, sizes and dates draw from, so repeated runs of
// one build write the same list. It must not be zero: the shifts and xors below would then give
// zero forever.
uint64_t seed = 0x2545F4914F6CDD1Dull;

uint32_t next_random()
{
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<uint32_t>(seed >> 16);
}

const char* const words[] = {"utility", "archive", "game",  "shareware", "version", "graphics", "driver",
                             "editor",  "text",    "sound", "modem",     "terminal", "viewer",  "disk",
                             "backup",  "virus",   "scan",  "BBS",       "door",     "offline", "reader"};

// Random words up to `width` characters.
std::string words_to(size_t width)
{
    std::string out;
    // For width 24 the target is 17 to 24 characters. A width under 3 would make the divisor zero.
    size_t target = width - next_random() % (width / 3);
    while (true) {
        const char* w = words[next_random() % (sizeof words / sizeof *words)];
        std::string next = out.empty() ? std::string(w) : out + " " + w;
        // The first word that would pass the target ends the text. The longest word has 9 letters,
        // so with the widths used here the result is never empty.
        if (next.size() > target) break;
        out = next;
    }
    return out;
}

// A size with thousands separators, as the lists show it.
std::string with_commas(uint32_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 1234567 gets one before the
        // 2 and the 5. The test on i keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string date()
{
    char buf[16];
    // Days stop at 28 so that the date exists in every month.
    std::snprintf(buf, sizeof buf, "%02u-%02u-%02u", 1 + next_random() % 28, 1 + next_random() % 12,
                  next_random() % 100);
    return buf;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_file_list N OUT\n");
        return 1;
    }
    long long files = std::atoll(argv[1]);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out || files < 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    const long long areas = 2000;
    std::string text = "File listing date: 22-12-94\r\n";
    long long next_area = 0;
    // With N = 10, file 0 follows header 1, file 1 follows header 201, and a last pass at f = 10
    // writes only the headers still due.
    for (long long f = 0; f < files || next_area < areas; ++f) {
        // Headers spread evenly over the files; all 2,000 even for short lists.
        while (next_area < areas && next_area * files <= f * areas) {
            char head[64];
            std::snprintf(head, sizeof head, "**** Area %04lld %s\r\n", next_area + 1, words_to(24).c_str());
            text += head;
            ++next_area;
        }
        if (f >= files) continue;
        char name[32];
        // The remainder keeps names at 12 characters, the width of their column; they repeat after
        // 10,000,000 files.
        std::snprintf(name, sizeof name, "F%07lld.%s", f % 10000000, (f % 3 == 0) ? "ZIP" : (f % 3 == 1) ? "ARJ" : "EXE");
        char line[256];
        std::snprintf(line, sizeof line, "%-12s%10s  %s | %s\r\n", name,
                      with_commas(next_random() % 4000000 + 1).c_str(), date().c_str(), words_to(42).c_str());
        text += line;
        std::snprintf(line, sizeof line, "       %5u            %s | %s\r\n", next_random() % 2000, date().c_str(),
                      words_to(42).c_str());
        text += line;
        // Written out at about 1 MiB, so memory stays bounded however large N is.
        if (text.size() > (1u << 20)) {
            if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return 1;
            text.clear();
        }
    }
    // Closing flushes buffered data, so a full disk may show only there.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
