// Feeds arbitrary bytes as a BBS file list to the import twice: parsed on
// one thread, and split over worker threads in chunks of a few hundred
// bytes (the size and the number of threads taken from the input).  The
// three files written must be the same, byte for byte.  Some inputs place
// NUL bytes into a well-formed list instead, where they fall in the columns
// of every kind of line.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "control/run_state.h"
#include "filedb/commit.h"
#include "filedb/import.h"
#include "filedb/list_chunks.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// Imports LIST.TXT as the settings say; the three files written, or "refused".
std::string import_with(const std::string& work_dir, parse_settings settings)
{
    fresh_fuzz_run(work_dir, "FUZZ");
    run.file_list_name = "LIST.TXT";
    term_clear();
    reset_busy_spinner();
    while (term_pending_keys() > 0) read_key_press();
    term_push_key({28, 13});   // for the message box of a refused list
    parse_tuning = settings;
    std::string written = "refused";
    try {
        check_file_list();
        build_database();
        wait_for_import_commit();
        written.clear();
        for (const char* name : {"FUZZ.DAT", "FUZZ.IDX", "FUZZ.ARX"}) {
            std::vector<uint8_t> bytes = read_all(name);
            written.append(bytes.begin(), bytes.end()).append("|");
        }
    } catch (const program_ended&) {
        std::error_code ec;
        std::filesystem::current_path(work_dir, ec);   // the fatal error went back to start_dir
        if (ec) std::abort();
    }
    parse_tuning = parse_settings{};
    join_commit_thread();
    return written;
}

// A list of area headers, file entries, a third description line and short
// lines, with a NUL put at each place two bytes of `places` name.
std::string list_with_nuls(std::string_view places)
{
    std::string list =
        "**** Utilities and more\n"
        "PKZ204G.EXE    202,574  01-02-93 | PKZIP archiver, the one everybody uses\n"
        "          17            15-03-94 | version 2.04g\n"
        "                                 | a third line with a bar\n"
        "ARJ.EXE      1,234,567  31-12-99 | ARJ\n"
        "short\n"
        "**** Games\n"
        "DOOM.ZIP    4294967295  05-01-94 | Doom, a description that runs past the limit of the line\n"
        "       32767            01-01-95 | shareware\n"
        "Date  : 01-01-95                 | colon in column six\n";
    for (size_t i = 0; i + 1 < places.size(); i += 2) {
        const size_t at = (static_cast<uint8_t>(places[i]) | static_cast<size_t>(static_cast<uint8_t>(places[i + 1])) << 8) % list.size();
        list[at] = '\0';
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("import-split");
    const in_fuzz_dir scope(work_dir);
    if (size < 2) return 0;
    // The first two bytes set the split; most runs get the header line and reach the list's body.
    const size_t chunk = smallest_chunk_bytes + bytes[0] % 64;
    const int threads = 1 + bytes[1] % 3;
    std::string list(reinterpret_cast<const char*>(bytes + 2), size - 2);
    constexpr std::string_view header = "File listing date:";
    if ((bytes[1] & 24) == 24) list = list_with_nuls(list);
    if ((bytes[1] & 4) == 0 && list.compare(0, header.size(), header) != 0) list = std::string(header) + "\n" + list;
    write_bytes("LIST.TXT", reinterpret_cast<const uint8_t*>(list.data()), list.size());
    if (!term_is_open()) term_open(term_backend::memory);   // a fatal error restores the terminal

    const std::string one_thread = import_with(work_dir, {chunk, -1});
    const std::string split = import_with(work_dir, {chunk, threads});
    if (split != one_thread) std::abort();
    return 0;
}
