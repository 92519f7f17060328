// search_bench, on the memory screen, in the directory that holds the databases:
//   search_bench import LIST ID
//       imports a file list into ID's database;
//   search_bench scan ID names|full TEXT ROUNDS
//       runs one scan ROUNDS times and prints its best seconds, its matches
//       and the process's peak resident memory in KiB (VmHWM: the process's
//       own, whatever its parent used);
//   search_bench xrf ID DIR
//       writes DIR/TARVEK.XRF naming ID's database alone, so that the real
//       program started in DIR offers it;
//   search_bench lists BIG_ID SMALL_LIST
//       prints the best-of-five seconds of opening an area of 2,000 files (up
//       to the file list's first key) and of loading the File Areas list
//       (2,000 areas) of BIG_ID's database and of a 10-file one;
//   search_bench kernel ID TEXT ROUNDS
//       the full-text scan's look through data records alone, on one thread:
//       the first 8 MiB of ID.DAT, read once, looked through in blocks of 64
//       KiB as the workers read them; prints the best MB/s and the records found.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/areas.h"
#include "filedb/import.h"
#include "filedb/search.h"
#include "filedb/text_scan.h"
#include "filedb/xrf.h"
#include "platform/platform.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

double best_seconds(int rounds, const std::function<void()>& work)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best)
            best = took.count();
    }
    return best;
}

// The process's peak resident memory in KiB, from /proc/self/status.
long peak_kib()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(status);
    return kib;
}

void reset_state()
{
    pick_list_reset_all();
    const std::string dir = current_dir();
    run = run_state{};
    run.program_dir = run.start_dir = dir;
    reserve_save_areas();
    reset_busy_spinner();
}

void import(const std::string& list, const std::string& id)
{
    reset_state();
    run.file_list_name = list;
    run.bbs_id = run.database_id = id;
    check_file_list();
    build_database();
    wait_for_import_commit();
}

int scan(const std::string& id, bool names_only, const std::string& text)
{
    reset_state();
    run.database_id = id;
    run.files_list = pick_list_create(1, 0, 21, 79, "Search", "");
    std::string upper = upper_cased(text);
    if (names_only)
        scan_names_only(upper);
    else
        scan_full_text(upper);
    return list_at(run.files_list).count;
}

int load_areas(const std::string& id)
{
    reset_state();
    run.database_id = id;
    run.area_list = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
    load_area_list();
    return list_at(run.area_list).count;
}

// Opens area 1 of AREA2K as Enter on its line does; the file list is left
// with Escape as soon as its controller reads a key.
int open_area()
{
    reset_state();
    run.database_id = "AREA2K";
    run.area_list = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
    run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    term_push_key({1, 27});
    show_area_files("  1 Big area                           2000");
    return 2000;
}

// The full-text look through the first records of `id`'s data file, best of `rounds`.
void kernel(const std::string& id, const std::string& text, int rounds)
{
    using namespace record_layout;
    constexpr size_t block_records = 64 * 1024 / file_record_size;
    const size_t records = 8 * 1024 * 1024 / file_record_size / block_records * block_records;
    std::vector<uint8_t> data(records * file_record_size);
    data_file file = open_file(id + ".DAT", "rb");
    if (!file || read_at(file, 0, data.data(), data.size()) != data.size()) {
        std::fprintf(stderr, "cannot read %s.DAT\n", id.c_str());
        std::exit(1);
    }
    std::string upper = upper_cased(text);
    const text_search search = make_text_search(
        upper, file_record_size,
        {{file_name_at, file_name_width}, {desc_line1_at, desc_width}, {desc_line2_at, desc_width}});
    std::vector<uint64_t> bits((records + 63) / 64);
    const double t = best_seconds(rounds, [&] {
        std::fill(bits.begin(), bits.end(), 0);
        for (size_t at = 0; at < records; at += block_records)
            mark_matching_records(search, data.data() + at * file_record_size, block_records, bits.data(), at);
    });
    size_t found = 0;
    for (uint64_t word : bits)
        found += static_cast<size_t>(__builtin_popcountll(word));
    std::printf("%.0f MB/s, %zu records\n", static_cast<double>(data.size()) / t / 1e6, found);
}

void write_area_list(const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fprintf(out, "File listing date: 22-12-94\r\n**** Big area\r\n");
    for (int i = 0; i < 2000; ++i) {
        std::fprintf(out, "A%07d.ZIP%10d  05-01-94 | A file of the big area\r\n", i, 1000 + i);
        std::fprintf(out, "       %5d            06-01-94 | second line\r\n", i % 100);
    }
    if (std::fclose(out) != 0)
        std::exit(1);
}

void write_xrf(const std::string& id, const std::string& dir)
{
    const auto bytes = pack_xrf({id + ".LST", id, "BENCH CALLER", 1});
    FILE* out = std::fopen((dir + "/TARVEK.XRF").c_str(), "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s/TARVEK.XRF\n", dir.c_str());
        std::exit(1);
    }
}

int usage()
{
    std::fprintf(stderr, "usage: search_bench import LIST ID | scan ID names|full TEXT ROUNDS | "
                         "xrf ID DIR | lists BIG_ID SMALL_LIST | kernel ID TEXT ROUNDS\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    set_exit_mode(exit_mode::process);
    term_open(term_backend::memory);

    if (mode == "import" && argc == 4) {
        import(argv[2], argv[3]);
    } else if (mode == "scan" && argc == 6) {
        const std::string id = argv[2];
        const bool names_only = std::strcmp(argv[3], "names") == 0;
        const std::string text = argv[4];
        int matches = 0;
        const double t = best_seconds(std::atoi(argv[5]), [&] { matches = scan(id, names_only, text); });
        std::printf("%.6f %d %ld\n", t, matches, peak_kib());
    } else if (mode == "kernel" && argc == 5) {
        kernel(argv[2], argv[3], std::atoi(argv[4]));
    } else if (mode == "xrf" && argc == 4) {
        write_xrf(argv[2], argv[3]);
    } else if (mode == "lists" && argc == 4) {
        import(argv[3], "SMALL");
        write_area_list("area2k.lst");
        import("area2k.lst", "AREA2K");
        int shown = 0;
        const double area = best_seconds(5, [&] { shown = open_area(); });
        std::printf("open an area of %d files:                    %9.4f s\n", shown, area);
        int big_areas = 0;
        int small_areas = 0;
        const double big = best_seconds(5, [&] { big_areas = load_areas(argv[2]); });
        const double small = best_seconds(5, [&] { small_areas = load_areas("SMALL"); });
        std::printf("File Areas list of %d areas, big database:   %9.4f s\n", big_areas, big);
        std::printf("File Areas list of %d areas, small database: %9.4f s\n", small_areas, small);
    } else {
        term_restore();
        return usage();
    }
    term_restore();
    return 0;
}
