// import_bench LIST ID: imports a file list into ID's database on the memory
// screen (over the database already there, if any) and prints the seconds
// the check and the build took (until the new database can be read), then the
// peak resident memory of the process in KiB (VmHWM, which unlike ru_maxrss
// holds nothing of the parent's), then the seconds until the new database was
// on the disk and in place (and the old files deleted).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/run_state.h"
#include "filedb/commit.h"
#include "filedb/import.h"
#include "filedb/list_chunks.h"
#include "platform/platform.h"

namespace {

long peak_resident_kib()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
    std::fclose(f);
    return kib;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: import_bench LIST ID\n");
        return 1;
    }
    // TARVEK_PARSE_THREADS sets the parse workers (-1 none), TARVEK_CHUNK_KB the chunks.
    if (const char* t = std::getenv("TARVEK_PARSE_THREADS")) parse_tuning.threads = std::atoi(t);
    if (const char* k = std::getenv("TARVEK_CHUNK_KB")) parse_tuning.chunk_bytes = 1024 * std::strtoul(k, nullptr, 10);
    reserve_save_areas();
    term_open(term_backend::memory);
    run.file_list_name = argv[1];
    run.bbs_id = argv[2];
    run.program_dir = current_dir();
    run.start_dir = run.program_dir;

    auto start = std::chrono::steady_clock::now();
    check_file_list();
    build_database();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    wait_for_import_commit();
    std::chrono::duration<double> durable = std::chrono::steady_clock::now() - start;
    term_restore();
    std::printf("%.4f\n%ld\n%.4f\n", took.count(), peak_resident_kib(), durable.count());
    return 0;
}
