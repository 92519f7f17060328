// Feeds arbitrary bytes to the CONTROL.DAT reader: it must never crash or
// hang, must accept only plain BBS ids and must write whole conference records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/errors.h"
#include "control/run_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "qwk/controldat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("cdat");
    const in_fuzz_dir scope(work_dir);
    for (const auto& entry : std::filesystem::directory_iterator(work_dir))
        std::filesystem::remove(entry.path());
    run = run_state{};
    reserve_save_areas();
    run.start_dir = work_dir;
    run.program_dir = work_dir;
    write_bytes("CONTROL.DAT", data, size);
    term_push_key(key_press{28, 13});  // for the error box

    try {
        get_controldat();
    } catch (const program_ended& end) {
        // Only an unusable BBS id may end the reading; nothing was written then,
        // and the fatal end took the unpacked CONTROL.DAT away.
        if (end.code != 2 || last_fatal_message() != "Invalid BBS id in CONTROL.DAT")
            std::abort();
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(work_dir)) {
            (void)entry;
            ++files;
        }
        if (files != 0)
            std::abort();
        while (term_pending_keys() > 0)
            read_key_press();
        return 0;
    }
    if (!valid_bbs_id(run.bbs_id) || run.user_name.size() > 25)
        std::abort();
    const std::string cnf = work_dir + run.bbs_id + ".CNF";
    const auto cnf_size = std::filesystem::file_size(cnf);
    if (cnf_size % conference_record_size != 0)
        std::abort();
    // No more records than pairs of lines in the input.
    size_t lines = 0;
    for (size_t i = 0; i < size; ++i)
        lines += data[i] == '\n';
    if (cnf_size / conference_record_size > lines / 2 + 1)
        std::abort();
    while (term_pending_keys() > 0)
        read_key_press();
    return 0;
}
