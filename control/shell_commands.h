// Tarvek from the shell: --list, --search, --new, --requests and --request
// print plain lines (or change the REP packet) without a terminal and without drawing a screen.
#pragma once

#include <string_view>

// Runs the shell command the command line asks for; gives the exit code
// (0 done, 1 nothing matched or a request refused, 2 an error).
int run_shell_command(int argc, const char* const* argv, std::string_view program_file = {});
