// Feeds arbitrary bytes as a BBS's .CNF conference file and picks one of its
// conferences in the list: the reader never crashes or hangs, and the
// conference taken for requests is the one of the record picked, read here
// from the bytes apart.  The first byte says how far down the pick is.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/run_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "qwk/controldat.h"
#include "screen/pick_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string& work_dir = fuzz_work_dir("cnf");
    const in_fuzz_dir scope(work_dir);
    pick_list_reset_all();
    fresh_fuzz_run(work_dir, "FUZZ");
    write_bytes("FUZZ.CNF", data + 1, size - 1);

    const size_t records = (size - 1) / conference_record_size;
    const size_t downs = data[0] % 8;
    for (size_t i = 0; i < downs; ++i)
        term_push_key(key_press{80, 0});
    term_push_key(key_press{28, 13});
    term_push_key(key_press{1, 27});   // leaves a list with nothing to pick
    choose_conference();
    while (term_pending_keys() > 0)
        read_key_press();

    if (records == 0)
        return 0;
    const size_t picked = downs < records ? downs : records - 1;
    const conference_record rec = unpack_conference(data + 1 + picked * conference_record_size);
    if (!run.chosen_conf.has_value() || *run.chosen_conf != rec.conf_number || run.request_conf != rec.conf_number)
        std::abort();
    return 0;
}
