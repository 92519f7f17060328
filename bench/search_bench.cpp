// search_bench BIG_LIST SMALL_LIST: on the memory screen, imports the two
// lists (BIG and SMALL databases) and an area of 2,000 files (AREA2K), then
// prints the best-of-five seconds of
//   - grep -c -i -F TEXT over BIG_LIST, the names-only scan and the full-text
//     scan of BIG, for a text with few matches and one with more than 2,000;
//   - opening the area of 2,000 files (up to the file list's first key);
//   - loading the File Areas list of BIG and of SMALL (2,000 areas each).
// Run in the directory that is to hold the databases.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/areas.h"
#include "filedb/import.h"
#include "filedb/search.h"
#include "platform/platform.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

constexpr int rounds = 5;

double seconds_of(const std::function<void()>& work)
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
}

int scan(const std::string& id, bool names_only, const std::string& text)
{
    reset_state();
    run.database_id = id;
    run.files_list = pick_list_create(1, 0, 21, 79, "Search", "");
    std::string upper = text;
    upper_ascii(upper);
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

// grep writes its count to a file: GNU grep stops at the first match when
// its output is /dev/null, which would time nothing.
double grep_seconds(const std::string& list, const std::string& text)
{
    const std::string command = "grep -c -i -F '" + text + "' '" + list + "' >grep.out";
    return seconds_of([&] {
        if (std::system(command.c_str()) < 0)
            std::exit(1);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: search_bench BIG_LIST SMALL_LIST\n");
        return 1;
    }
    const std::string big_list = argv[1];
    const std::string small_list = argv[2];
    set_exit_mode(exit_mode::process);
    term_open(term_backend::memory);

    import(big_list, "BIG");
    import(small_list, "SMALL");
    write_area_list("area2k.lst");
    import("area2k.lst", "AREA2K");

    std::printf("%-34s %9s %9s %8s %8s\n", "search", "grep s", "tarvek s", "ratio", "matches");
    for (const char* text : {"F012345", "ZIP"}) {
        const double grep = grep_seconds(big_list, text);
        for (bool names_only : {true, false}) {
            int matches = 0;
            const double t = seconds_of([&] { matches = scan("BIG", names_only, text); });
            std::printf("%-34s %9.4f %9.4f %8.3f %8d\n",
                        (std::string(names_only ? "names only" : "full text") + " \"" + text + "\" (goal " +
                         (names_only ? "0.25)" : "1.0)"))
                            .c_str(),
                        grep, t, t / grep, matches);
        }
    }

    int shown = 0;
    const double area = seconds_of([&] { shown = open_area(); });
    std::printf("open an area of %d files:          %9.4f s\n", shown, area);
    int big_areas = 0;
    int small_areas = 0;
    const double big = seconds_of([&] { big_areas = load_areas("BIG"); });
    const double small = seconds_of([&] { small_areas = load_areas("SMALL"); });
    std::printf("File Areas list of %d areas, big database:   %9.4f s\n", big_areas, big);
    std::printf("File Areas list of %d areas, small database: %9.4f s\n", small_areas, small);
    term_restore();
    return 0;
}
