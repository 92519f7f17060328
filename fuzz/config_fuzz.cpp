// Feeds arbitrary bytes as the mail reader's configuration file: the reader
// never crashes or hangs, keeps every colour a one-byte attribute with the
// derived slots in step, gives directories that end with a separator, and
// reads the same directories whether or not "/o" keeps the program's colours.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/config.h"
#include "control/run_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

// Longest directory a configuration value may give, whatever its form.
constexpr size_t dir_bound = 4096;

bool same_colours(const colour_scheme& a, const colour_scheme& b)
{
    return a.border == b.border && a.header == b.header && a.scroll == b.scroll
        && a.scroll_arrows == b.scroll_arrows && a.highlight == b.highlight && a.message == b.message
        && a.window == b.window && a.help == b.help && a.help_keys == b.help_keys && a.status == b.status
        && a.button == b.button;
}

void check_colours(const colour_scheme& c)
{
    for (uint16_t slot : {c.border, c.header, c.scroll, c.scroll_arrows, c.highlight, c.message, c.window, c.help,
                          c.help_keys, c.status, c.button})
        if (slot > 0xFF)
            std::abort();
    // The help keys are always the help colour's background on black.
    if (c.help_keys != c.help / 16)
        std::abort();
    // The scroll arrows follow the track once the key is given.
    const colour_scheme defaults;
    if (c.scroll_arrows != c.scroll && !(c.scroll == defaults.scroll && c.scroll_arrows == defaults.scroll_arrows))
        std::abort();
}

void check_directory(const std::string& dir)
{
    if (dir.empty())
        return;
    if (dir.size() > dir_bound || (dir.back() != '\\' && dir.back() != '/'))
        std::abort();
}

// Reads the configuration with the colours of the file or the program's own.
run_state read_with(bool original_colours)
{
    run = run_state{};
    run.original_colours = original_colours;
    read_mail_reader_config();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("config");
    const in_fuzz_dir scope(work_dir);
    // Nothing outside the scratch directory is read: no TARVEK, HOME is the directory itself.
    unsetenv("TARVEK");
    setenv("HOME", work_dir.c_str(), 1);

    // The same bytes as each reader's file, alone in the directory.
    for (const char* name : {"CONFIG.OLX", "CONFIG.MR"}) {
        for (const auto& entry : std::filesystem::directory_iterator(work_dir))
            std::filesystem::remove_all(entry.path());
        write_bytes(name, data, size);

        const run_state with_file = read_with(false);
        check_colours(with_file.colours);
        check_directory(with_file.qwk_dir);
        check_directory(with_file.rep_dir);

        const run_state own = read_with(true);
        if (!same_colours(own.colours, colour_scheme{}))
            std::abort();
        if (own.qwk_dir != with_file.qwk_dir || own.rep_dir != with_file.rep_dir)
            std::abort();
    }
    return 0;
}
