// Reading the command line into run_state.
#pragma once

#include <string>
#include <string_view>

// Applies every argument (last to first, argv[0] not examined) to run_state.
void parse_command_line(int argc, const char* const* argv);
// The id a path names: after the last backslash or slash, before the first dot, upper case.
std::string base_name_id(std::string_view text);
// Prints the usage text, shows the cursor, restores the directory and ends with code 1.
[[noreturn]] void show_usage();
