// Feeds arbitrary bytes to the reader of MultiMail's ~/.mmailrc: it must never
// crash, hang or end the program, must always give an absolute packet folder,
// a reply folder only where one exists, and must write nothing.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/config.h"
#include "control/run_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("mmailrc");
    const in_fuzz_dir scope(work_dir);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(work_dir))
        std::filesystem::remove_all(entry.path(), ec);
    // The home holds the configuration and MultiMail's usual folders.
    std::filesystem::create_directories(work_dir + "mmail/up");
    setenv("HOME", work_dir.substr(0, work_dir.size() - 1).c_str(), 1);
    unsetenv("TARVEK");
    unsetenv("MMAIL");
    run = run_state{};
    run.start_dir = work_dir;
    run.program_dir = work_dir;
    write_bytes(".mmailrc", data, size);

    try {
        read_mail_reader_config();
    } catch (const program_ended&) {
        std::abort();
    }
    if (run.qwk_dir.empty() || run.qwk_dir.front() != '/' || run.qwk_dir.back() != '/')
        std::abort();
    if (!run.rep_dir.empty() && (run.rep_dir.back() != '/' || !path_exists(run.rep_dir)))
        std::abort();
    if (run.qwk_dir_source.empty() || run.colours.border != colour_scheme{}.border)
        std::abort();
    // Nothing but what the harness made is there.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work_dir)) {
        (void)entry;
        ++entries;
    }
    if (entries != 3)
        std::abort();
    return 0;
}
