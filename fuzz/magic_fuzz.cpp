// Feeds arbitrary bytes as a BBS's .MGC magic request file: the reader never
// crashes or hangs, keeps the five built-in requests first, holds at most 20
// entries with codes in upper case and within their lengths, and the Magic
// Requests list shows exactly the table's descriptions.  Every entry can
// then be requested, each at most once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/run_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "requests/requests.h"
#include "screen/pick_list.h"

namespace {

const char* const built_in_codes[] = {"/HELP", "//FILELIST", "/SUBS", "/BULL", "/CONFLIST"};

void drain_keys()
{
    while (term_pending_keys() > 0)
        read_key_press();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("magic");
    const in_fuzz_dir scope(work_dir);
    pick_list_reset_all();
    run = run_state{};
    reserve_save_areas();
    run.start_dir = work_dir;
    run.bbs_id = "FUZZ";
    write_bytes("FUZZ.MGC", data, size);

    run.magic_list = pick_list_create(12, 0, 20, 46, "Magic Requests", "F8");
    run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    active_list = run.magic_list;
    load_magic_requests();

    const std::vector<magic_request>& table = magic_table();
    const pick_list& list = list_at(run.magic_list);
    if (table.size() < 5 || table.size() > max_magic_requests || list.count != static_cast<int>(table.size()))
        std::abort();
    for (size_t i = 0; i < table.size(); ++i) {
        const magic_request& entry = table[i];
        if (i < 5 && entry.code != built_in_codes[i])
            std::abort();
        if (entry.code.size() > magic_code_length || entry.description.size() > magic_description_length)
            std::abort();
        for (char c : entry.code)
            if (c >= 'a' && c <= 'z')
                std::abort();
        std::string shown = entry.description;
        shown.resize(static_cast<size_t>(list_inner_width(list)), ' ');
        if (list.items[i] != shown)
            std::abort();
    }

    // Each entry in turn, twice: a refusal's message box takes a key.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < table.size(); ++i) {
            list_at(run.magic_list).current = static_cast<int16_t>(i);
            term_push_key(key_press{28, 13});
            add_magic_request();
            drain_keys();
        }
    }
    if (run.request_list.size() > table.size() || run.request_list.size() > max_user_requests)
        std::abort();
    for (const std::string& request : run.request_list)
        if (request.empty() || request.back() != ' ' || request.size() > magic_request_length + 1)
            std::abort();
    if (list_at(run.tagged_list).count != static_cast<int>(run.request_list.size()))
        std::abort();
    return 0;
}
