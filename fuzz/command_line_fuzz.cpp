// Feeds arbitrary arguments (the input cut at line feeds) to the command
// line reader: it never crashes, ends the program only with the usage (code
// 1), or error 6 for a conference out of range, and otherwise leaves a file
// list name that is one of the arguments cut to its length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/command_line.h"
#include "control/errors.h"
#include "control/run_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& work_dir = fuzz_work_dir("cmdline");
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    const in_fuzz_dir scope(work_dir);
    fresh_fuzz_run(work_dir, "FUZZ");

    std::vector<std::string> args{"tarvek"};
    std::string arg;
    for (size_t i = 0; i < size && args.size() < 9; ++i) {
        if (data[i] == '\n') {
            args.push_back(arg);
            arg.clear();
        } else if (data[i] != '\0') {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    if (args.size() < 9)
        args.push_back(arg);
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    try {
        parse_command_line(static_cast<int>(args.size()), argv.data());
    } catch (const program_ended& end) {
        if (end.code == 1)
            return 0;
        if (end.code != 6 || last_fatal_message() != "Invalid Request Conference!")
            std::abort();
        return 0;
    }
    if (run.import_mode) {
        bool found = false;
        for (size_t i = 1; i < args.size(); ++i)
            found = found || (!args[i].empty() && args[i].compare(0, run.file_list_name.size(), run.file_list_name) == 0);
        if (!found || run.file_list_name.empty())
            std::abort();
    }
    return 0;
}
