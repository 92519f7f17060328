// Reading the command line into run_state.
#pragma once

#include <string>
#include <string_view>

// Applies every argument (last to first, argv[0] not examined) to run_state;
// the long options and their values are left to handle_early_options.
// A file list's path is found from start_dir, else from program_dir.
void parse_command_line(int argc, const char* const* argv);
// The id a path names: after the last backslash or slash, before the first dot, upper case.
std::string base_name_id(std::string_view text);
// Acts on the long options before anything else is shown: -h, --help (usage
// with the long options, code 0), --version (one line, code 0), an unknown
// "--name" (a word on standard error, code 1); returns when none is given.
void handle_early_options(int argc, const char* const* argv);
// Prints the usage text, shows the cursor, restores the directory and ends with code 1.
[[noreturn]] void show_usage();
