// The command line of the shell commands (--list, --search, --new,
// --requests, --request): GNU long options read into a plain record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class shell_command { none, list, search, new_files, requests, request };

// What the command line asks for; `error` says what is wrong with it, if anything.
struct shell_options {
    shell_command command = shell_command::none;
    std::string text;                    // --search TEXT
    std::vector<std::string> ids;        // --bbs ID..., or the ID of --new, --requests, --request
    std::vector<std::string> requests;   // the "NAME [PASSWORD]" arguments of --request
    bool names_only = false;             // --names
    bool show_passwords = false;         // --show-passwords
    bool tsv = false;                    // --tsv
    std::string error;
};

// One long option of the shell commands and the name of its value ("" for none).
struct shell_long_option {
    std::string_view name;
    std::string_view value;
};
// Every long option the shell commands know.
const std::vector<shell_long_option>& shell_long_options();

// The lines of the usage text (of -h and --help) for the shell commands.
std::string shell_usage_text();

// Whether an argument is one of the shell commands' long options ("--tsv", "--bbs=ID").
bool is_shell_option(std::string_view arg);
// Whether the command line asks for a shell command: one of its options
// stands before any "--".
bool wants_shell_command(int argc, const char* const* argv);
// Reads the whole command line (argv[0] not examined) as a shell command.
shell_options parse_shell_options(int argc, const char* const* argv);
