// Feeds arbitrary bytes as a database (area file, index, data file) to every
// reader of it: the File Areas list, the file lists of its areas, the details
// of their files and both search scans.  No crash, no hang, every reader
// comes back after the keys it is given, and each scan gives exactly the
// entries, in index order, whose records lie wholly inside the data file
// and hold the text.
//
// Input: a length byte and that many bytes of search text (at most 20), two
// little-endian 16-bit lengths of the area file and the index, then their
// bytes; the rest is the data file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/areas.h"
#include "filedb/details.h"
#include "filedb/records.h"
#include "filedb/search.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

constexpr key_press escape{1, 27};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Takes `n` bytes (fewer at the end of the input).
std::string take(const uint8_t*& at, const uint8_t* end, size_t n)
{
    n = std::min(n, static_cast<size_t>(end - at));
    std::string out(reinterpret_cast<const char*>(at), n);
    at += n;
    return out;
}

void write_text(const char* name, const std::string& bytes)
{
    write_bytes(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Runs a reader that reads exactly one key (a list left with Escape, a box
// or a message closed); it must come back having read it.
template <typename reader>
void with_one_key(reader read)
{
    while (term_pending_keys() > 0)
        read_key_press();
    term_push_key(escape);
    read();
    check(term_pending_keys() == 0);
}

std::vector<std::string> items(int slot)
{
    const pick_list& list = list_at(slot);
    return std::vector<std::string>(list.items.begin(), list.items.begin() + list.count);
}

// What a scan must list: "%4d %s" of the area and the record's name, for
// each entry whose record the data file holds whole and whose examined
// fields hold the text, found one entry at a time with the readers.
std::vector<std::string> expected_results(bool names_only, const std::string& text)
{
    data_file index = open_file("FUZZ.IDX", "rb");
    data_file data = open_file("FUZZ.DAT", "rb");
    check(index && data);
    std::vector<std::string> out;
    for (const index_entry& x : read_index(index)) {
        file_record f;
        if (out.size() == max_list_items || !read_file_record_at(data, x.data_offset, f))
            continue;
        const bool hit = names_only ? text_matches(x.file_name, text)
                                    : text_matches(f.file_name, text) || text_matches(f.desc_line1, text) ||
                                          text_matches(f.desc_line2, text);
        if (hit)
            out.push_back(format_text("%4d %s", x.area_number, f.file_name.c_str()));
    }
    return out;
}

void check_scan(bool names_only, const std::string& text)
{
    pick_list_reset_all();
    run.files_list = pick_list_create(1, 0, 21, 79, "Search", "");
    if (names_only)
        scan_names_only(text);
    else
        scan_full_text(text);
    const std::vector<std::string> got = items(run.files_list);
    const std::vector<std::string> expected = expected_results(names_only, text);
    check(got.size() == expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        check(got[i].compare(0, expected[i].size(), expected[i]) == 0);
    // The details of the first results, as Space on their lines shows them.
    for (size_t i = 0; i < got.size() && i < 3; ++i)
        with_one_key([&] { show_found_file_details(got[i]); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("dbread");
    const in_fuzz_dir scope(work_dir);
    const uint8_t* at = bytes;
    const uint8_t* const end = bytes + size;
    const std::string length = take(at, end, 1);
    std::string text = take(at, end, length.empty() ? 0 : static_cast<uint8_t>(length[0]) % 21);
    text = text.substr(0, text.find('\0'));
    upper_ascii(text);
    const std::string lengths = take(at, end, 4);
    auto length_at = [&](size_t i) {
        return lengths.size() >= i + 2 ? get_le16(reinterpret_cast<const uint8_t*>(lengths.data()) + i) : 0u;
    };
    const std::string area_bytes = take(at, end, length_at(0));
    write_text("FUZZ.ARX", area_bytes);
    write_text("FUZZ.IDX", take(at, end, length_at(2)));
    write_text("FUZZ.DAT", take(at, end, static_cast<size_t>(end - at)));

    run = run_state{};
    reserve_save_areas();
    run.start_dir = work_dir;
    run.program_dir = work_dir;
    run.bbs_id = run.database_id = "FUZZ";
    if (!term_is_open())
        term_open(term_backend::memory);
    term_clear();
    reset_busy_spinner();
    pick_list_reset_all();

    // The File Areas list, then the file list of its first areas, each left with Escape.
    run.area_list = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
    run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    load_area_list();
    const std::vector<std::string> areas = items(run.area_list);
    check(areas.size() == std::min<size_t>(area_bytes.size() / area_record_size, max_list_items));
    for (size_t i = 0; i < areas.size() && i < 3; ++i)
        with_one_key([&] { show_area_files(areas[i]); });

    // An area's file list as the list screen holds it, and the details of its first files.
    for (size_t i = 0; i < areas.size() && i < 2; ++i) {
        run.current_area = static_cast<int16_t>(decimal_value(std::string_view(areas[i]).substr(0, 4)));
        run.current_area_line = areas[i];
        const int slot = pick_list_create(1, 0, 21, 79, "Files", "");
        run.files_list = slot;
        load_area_files(run.current_area);
        const std::vector<std::string> files = items(slot);
        pick_list_destroy(slot);
        next_list_slot = slot;
        for (size_t f = 0; f < files.size() && f < 3; ++f)
            with_one_key([&] { show_file_details(files[f]); });
    }

    check_scan(true, text);
    check_scan(false, text);
    return 0;
}
