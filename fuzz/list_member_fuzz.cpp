// Feeds arbitrary bytes as the members of a zipped file list (the input cut
// into up to four files at 0xFF bytes) to the choice of the member to
// import: it takes exactly the largest member (of equal ones the first by
// name) whose first line, read by the text rules, begins "File listing
// date:", and none when no member's does.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "qwk/list_archive.h"

namespace {

// Whether bytes begin as a file list: the first line's text, carriage
// returns dropped and ended by a line feed, a NUL or a Ctrl-Z, starts with the header.
bool reference_begins(std::string_view bytes)
{
    const std::string_view header = "File listing date:";
    size_t matched = 0;
    for (char c : bytes) {
        if (matched == header.size())
            return true;
        if (c == '\r')
            continue;
        if (c == '\n' || c == '\0' || c == 0x1A || c != header[matched])
            return false;
        ++matched;
    }
    return matched == header.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("listmember");
    const in_fuzz_dir scope(work_dir);
    for (const auto& entry : std::filesystem::directory_iterator(work_dir))
        std::filesystem::remove(entry.path());

    const char* const names[] = {"FILES.TXT", "ALLFILES.LST", "README", "files.dat"};
    std::vector<std::string> contents(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && contents.size() < 4)
            contents.emplace_back();
        else
            contents.back().push_back(static_cast<char>(data[i]));
    }
    for (size_t i = 0; i < contents.size(); ++i)
        write_bytes(names[i], reinterpret_cast<const uint8_t*>(contents[i].data()), contents[i].size());

    const std::vector<dir_entry> files = find_files(work_dir + "*.*");
    if (files.size() != contents.size())
        std::abort();
    const std::string picked = pick_list_member(work_dir, files);

    std::string expected;
    size_t expected_size = 0;
    for (size_t i = 0; i < contents.size(); ++i) {
        if (!reference_begins(contents[i]))
            continue;
        const std::string name = names[i];
        if (expected.empty() || contents[i].size() > expected_size
            || (contents[i].size() == expected_size && name < expected)) {
            expected = name;
            expected_size = contents[i].size();
        }
    }
    if (picked != expected)
        std::abort();
    return 0;
}
