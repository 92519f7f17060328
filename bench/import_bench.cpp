// import_bench LIST ID: imports a file list into ID's database on the memory
// screen and prints the seconds the check and the build took, then the
// peak resident memory of the process in KiB.
#include <chrono>
#include <cstdio>
#include <sys/resource.h>

#include "control/run_state.h"
#include "filedb/import.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: import_bench LIST ID\n");
        return 1;
    }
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
    term_restore();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f\n%ld\n", took.count(), usage.ru_maxrss);
    return 0;
}
