// Feeds arbitrary bytes as a BBS file list to the import: no crash, no hang,
// and whatever it writes is a consistent database (whole records, offsets of
// the record positions, areas numbered 1, 2, 3... whose ranges lie inside the
// data file, no temporary files left behind).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "control/run_state.h"
#include "filedb/commit.h"
#include "filedb/import.h"
#include "filedb/records.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

void check_database()
{
    std::vector<uint8_t> data = read_all("FUZZ.DAT");
    std::vector<uint8_t> index = read_all("FUZZ.IDX");
    std::vector<uint8_t> areas = read_all("FUZZ.ARX");
    check(data.size() % file_record_size == 0);
    check(index.size() % index_entry_size == 0);
    check(areas.size() % area_record_size == 0 && !areas.empty());
    size_t files = data.size() / file_record_size;
    check(index.size() / index_entry_size == files);

    for (size_t k = 0; k < files; ++k) {
        index_entry x = unpack_index(&index[k * index_entry_size]);
        file_record f = unpack_file(&data[k * file_record_size]);
        check(static_cast<uint64_t>(x.data_offset) == k * file_record_size);
        check(x.file_name == f.file_name && f.file_name.size() <= 12);
        check(f.downloads >= 0);   // any 32 bits are a size (read as unsigned)
        check(f.file_date.size() <= 6 && f.last_dl_date.size() <= 6);
        check(f.desc_line1.size() <= 42 && f.desc_line2.size() <= 42);
    }
    for (size_t a = 0; a * area_record_size < areas.size(); ++a) {
        area_record r = unpack_area(&areas[a * area_record_size]);
        check(r.area_number == static_cast<int16_t>(a + 1));
        check(r.area_name.size() <= 34);
        check(r.first_file_offset >= 0 && r.first_file_offset % file_record_size == 0);
        uint64_t end = static_cast<uint64_t>(r.first_file_offset) + uint64_t{r.file_count} * file_record_size;
        check(end <= data.size());
        for (uint64_t k = r.first_file_offset / file_record_size; k < end / file_record_size; ++k)
            check(unpack_index(&index[k * index_entry_size]).area_number == r.area_number);
    }
}

// Nothing of the import's own is left but the lock file (the commit thread, joined first, deletes the old files).
void check_no_temporaries()
{
    join_commit_thread();
    for (const std::string& name : names_starting_with("", ".tarvek-")) check(name.ends_with(".lock"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("import");
    const in_fuzz_dir scope(work_dir);
    std::string list(reinterpret_cast<const char*>(bytes), size);
    // Half of the inputs get the header line, so most runs reach the list's body.
    constexpr std::string_view header = "File listing date:";
    if (size > 0 && (bytes[0] & 1) && list.compare(0, header.size(), header) != 0)
        list = std::string(header) + "\n" + list.substr(1);
    FILE* f = std::fopen("LIST.TXT", "wb");
    if (!f) std::abort();
    if (std::fwrite(list.data(), 1, list.size(), f) != list.size() || std::fclose(f) != 0) std::abort();

    fresh_fuzz_run(work_dir, "FUZZ");
    run.file_list_name = "LIST.TXT";
    if (!term_is_open()) term_open(term_backend::memory);   // a fatal error restores the terminal
    term_clear();
    reset_busy_spinner();
    while (term_pending_keys() > 0) read_key_press();
    term_push_key({28, 13});   // for the message box of a refused list

    std::remove("FUZZ.DAT");
    std::remove("FUZZ.IDX");
    std::remove("FUZZ.ARX");
    bool refused = false;
    try {
        check_file_list();
        build_database();
        wait_for_import_commit();
    } catch (const program_ended&) {
        refused = true;
        std::error_code ec;
        std::filesystem::current_path(work_dir, ec);   // the fatal error went back to start_dir
        if (ec) std::abort();
    }
    check_no_temporaries();
    if (refused) {
        check(!file_exists("FUZZ.ARX"));
    } else {
        // Only a list whose first line is the header line (carriage returns dropped) is taken.
        std::string shown;
        for (char c : list.substr(0, 4096))
            if (c != '\r') shown += c;
        check(shown.compare(0, header.size(), header) == 0);
        check_database();
    }
    return 0;
}
