// Feeds arbitrary bytes as TARVEK.XRF to the lookup and to the recording of
// a file list: no crash, and a new record always lands whole on a record boundary.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/run_state.h"
#include "filedb/xrf.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

bool same_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

void drain_keys()
{
    while (term_pending_keys() > 0)
        read_key_press();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("xrf");
    const in_fuzz_dir scope(work_dir);
    run = run_state{};
    reserve_save_areas();
    run.start_dir = work_dir;
    run.program_dir = work_dir;
    write_bytes("TARVEK.XRF", data, size);

    // The lookup: a found record gives its name; none ends the run orderly.
    run.database_id = "FUZZ";
    term_push_key(key_press{28, 13});
    try {
        lookup_xrf();
        if (run.user_name.size() > 25)
            std::abort();
    } catch (const program_ended& end) {
        if (end.code != 0)
            std::abort();
    }
    drain_keys();
    std::filesystem::current_path(work_dir);

    // Was this list applied to this BBS before, in a whole record?
    bool known = false;
    for (size_t at = 0; at + xrf_record_size <= size; at += xrf_record_size) {
        const xrf_record rec = unpack_xrf(data + at);
        if (rec.file_id == "FILES.LST" && same_ignoring_case(rec.bbs_id, "FUZZ")) {
            known = true;
            break;
        }
    }

    run = run_state{};
    reserve_save_areas();
    run.start_dir = work_dir;
    run.bbs_id = "FUZZ";
    run.user_name = "FUZZ USER";
    run.request_conf = 42;
    run.file_list_name = "C:\\LISTS\\files.lst";
    term_push_key(key_press{28, 13});
    term_push_key(key_press{28, 13});
    apply_file_list();
    drain_keys();

    const std::vector<uint8_t> after = read_all("TARVEK.XRF");
    if (known) {
        if (after.size() != size || (size && std::memcmp(after.data(), data, size) != 0))
            std::abort();
        return 0;
    }
    // A record cut short at the end is dropped; the whole ones stay as they were.
    const size_t whole = size / xrf_record_size * xrf_record_size;
    if (after.size() != whole + xrf_record_size)
        std::abort();
    if (whole && std::memcmp(after.data(), data, whole) != 0)
        std::abort();
    const xrf_record added = unpack_xrf(after.data() + whole);
    if (added.file_id != "FILES.LST" || added.bbs_id != "FUZZ" || added.user_name != "FUZZ USER"
        || added.request_conf != 42)
        std::abort();
    return 0;
}
