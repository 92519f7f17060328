#include "control/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/shell_options.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// Longest file list name kept from the command line.
constexpr size_t file_list_limit = 80;
// Longest database id.
constexpr size_t database_id_limit = 8;
// Highest conference number: conferences are 16-bit numbers in QWK packets.
constexpr long conference_limit = 65535;

// What a long option does.
enum class long_action { help, version, shell };

// The options of GNU long form ("--name"), with the short forms they share.
// Any other argument of that form is refused before anything starts.
struct long_option {
    std::string_view name;       // "--help"
    std::string_view short_name; // "-h", or empty
    int values;                  // arguments after it that belong to it; -1 for all of them
    long_action action;
    std::string_view shown;      // the option as its usage line shows it
    std::string_view meaning;    // the rest of that line
};

constexpr long_option long_options[] = {
    {"--help", "-h", 0, long_action::help, "-h, --help", "Usage with the Linux options"},
    {"--version", "", 0, long_action::version, "--version", "Version of Tarvek"},
};
// Every option of the shell commands (their own table, shell_long_options) stands for this one.
constexpr long_option shell_option = {"", "", 0, long_action::shell, "", ""};

// The value of a "/c:" or "/m:" switch: everything from its fourth character.
std::string_view switch_value(std::string_view arg)
{
    return arg.size() > 3 ? arg.substr(3) : std::string_view{};
}

void set_conference(std::string_view arg)
{
    const long value = decimal_value(switch_value(arg));
    if (value < 0 || value > conference_limit)
        fatal_error(6, "Invalid Request Conference!");
    run.request_conf = static_cast<uint16_t>(value);
    run.conf_forced = true;
    debug_message("Conference overide set to %d", run.request_conf);
}

void set_mail_reader(std::string_view arg)
{
    run.mail_reader_mode = true;
    run.database_id = base_name_id(switch_value(arg));
    if (run.database_id.size() > database_id_limit)
        run.database_id.resize(database_id_limit);
    debug_message("Mailer mode startup. BBS Id : (%s)", run.database_id.c_str());
}

// Puts the console back so that what follows is printed on the normal screen.
void leave_screen()
{
    if (term_is_open())
        show_cursor(true);
    term_restore();
}

// Ends the program with the code from the folder the user started in.
[[noreturn]] void end_in_start_dir(int code)
{
    if (!run.start_dir.empty())
        change_dir(run.start_dir);
    end_process(code);
}

// Prints the usage text (and, for -h and --help, a line for each long
// option), restores the directory and ends with the code.
[[noreturn]] void usage_exit(int code, bool long_options_too)
{
    leave_screen();
    std::fputs("\n\n\n", stdout);
    std::fputs("   Tarvek Command line;\n\n", stdout);
    std::fputs("                Tarvek {switches} BBS_file_list\n\n", stdout);
    std::fputs("                BBS_file_list      - Optional filename of BBS File List\n", stdout);
    std::fputs("   Switches;\n", stdout);
    std::fputs("                         /c:Conf   - Conference to use for Requests\n", stdout);
    std::fputs("                         /o        - Use Original colours\n", stdout);
    std::fputs("                         /m:       - Mail reader startup\n", stdout);
    std::fputs("                         /?        - Usage\n", stdout);
    if (long_options_too) {
        int width = 0;
        for (const long_option& option : long_options)
            width = std::max(width, static_cast<int>(option.shown.size()));
        for (const long_option& option : long_options)
            std::printf("                         %-*.*s  - %.*s\n", width, static_cast<int>(option.shown.size()),
                        option.shown.data(), static_cast<int>(option.meaning.size()), option.meaning.data());
        std::fputs(shell_usage_text().c_str(), stdout);
    }
    std::fflush(stdout);
    end_in_start_dir(code);
}

[[noreturn]] void show_version()
{
    leave_screen();
    std::printf("Tarvek %s\n", tarvek_version);
    std::fflush(stdout);
    end_in_start_dir(0);
}

// An argument in GNU long form: "--" and at least one more character.
bool is_long_form(std::string_view arg)
{
    return arg.size() > 2 && arg.substr(0, 2) == "--";
}

// The long option an argument names (by its long or short name), or null.
const long_option* find_long_option(std::string_view arg)
{
    if (is_shell_option(arg))
        return &shell_option;
    for (const long_option& option : long_options)
        if (arg == option.name || (!option.short_name.empty() && arg == option.short_name))
            return &option;
    return nullptr;
}

// What an argument is to the long options: the name of one, one of its values, or neither.
struct argument_role {
    const long_option* option = nullptr;
    bool value = false;
};

// The role of each argument (argv[0] has none).
std::vector<argument_role> argument_roles(int argc, const char* const* argv)
{
    std::vector<argument_role> roles(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 1; i < argc; ++i) {
        const long_option* option = argv[i] != nullptr ? find_long_option(argv[i]) : nullptr;
        if (option == nullptr)
            continue;
        roles[static_cast<size_t>(i)].option = option;
        const int last = option->values < 0 ? argc - 1 : std::min(argc - 1, i + option->values);
        while (i < last)
            roles[static_cast<size_t>(++i)].value = true;
    }
    return roles;
}

[[noreturn]] void refuse_unknown_option(std::string_view arg)
{
    leave_screen();
    std::fprintf(stderr, "tarvek: unknown option '%.*s' (see tarvek --help)\n", static_cast<int>(arg.size()),
                 arg.data());
    std::fflush(stderr);
    end_in_start_dir(1);
}

// The shapes a switch takes: "/o", "/?", "-c", or a letter and a colon ("/c:5", "/m:ID").
bool has_switch_shape(std::string_view arg)
{
    return arg.size() <= 2 || arg[2] == ':';
}

// Whether a "/c:" or "/m:" switch begins the argument; its value may be a Linux path.
bool has_path_value(std::string_view arg)
{
    return arg.size() >= 3 && arg[2] == ':' && std::string_view("cCmM").find(arg[1]) != std::string_view::npos;
}

// An argument beginning with "/" is a Linux path when it holds a second "/"
// (not after "/c:" or "/m:"), or when a file or folder of that name exists
// and it has no switch's shape.  A switch never holds a second slash: a DOS
// path after "/m:" uses backslashes.
bool names_path(std::string_view arg)
{
    if (arg[0] != '/' || has_path_value(arg))
        return false;
    if (arg.find('/', 1) != std::string_view::npos)
        return true;
    return !has_switch_shape(arg) && path_exists(arg);
}

bool is_absolute(std::string_view name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return true;
    return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

// `name` found from the folder `dir` (a Linux path ending in "/"; "" the current one), made absolute.
std::string path_from(const std::string& dir, std::string_view name)
{
    std::string path = resolve_path(dir + std::string(name));
    if (!path.empty() && path[0] != '/')
        path = current_dir() + path;
    return path;
}

// The file a file-list argument names: an absolute path as it stands; a
// relative one from the folder the user started in, else from the program's.
std::string file_list_path_of(std::string_view name)
{
    if (is_absolute(name))
        return resolve_path(name);
    const std::string from_start = path_from(run.start_dir, name);
    if (path_exists(from_start))
        return from_start;
    const std::string from_program = path_from(run.program_dir, name);
    if (path_exists(from_program))
        return from_program;
    return from_start;
}

void apply_argument(std::string_view arg)
{
    // An empty argument names nothing (a DOS command line cannot even hold one).
    if (arg.empty())
        return;
    if ((arg[0] == '-' || arg[0] == '/') && !names_path(arg)) {
        const char letter = arg.size() > 1 ? arg[1] : '\0';
        switch (letter) {
        case 'c':
        case 'C':
            set_conference(arg);
            break;
        case 'o':
        case 'O':
            run.original_colours = true;
            debug_message("Using original colours");
            break;
        case 'm':
        case 'M':
            set_mail_reader(arg);
            break;
        case '?':
            show_usage();
        default:
            break;
        }
        return;
    }
    run.file_list_name = std::string(arg.substr(0, file_list_limit));
    run.file_list_path = file_list_path_of(arg);
    run.import_mode = true;
}

}  // namespace

void parse_command_line(int argc, const char* const* argv)
{
    const std::vector<argument_role> roles = argument_roles(argc, argv);
    for (int i = argc - 1; i >= 1; --i) {
        const argument_role& role = roles[static_cast<size_t>(i)];
        if (argv[i] != nullptr && role.option == nullptr && !role.value)
            apply_argument(argv[i]);
    }
}

std::string base_name_id(std::string_view text)
{
    const size_t sep = text.find_last_of("\\/");
    if (sep != std::string_view::npos)
        text.remove_prefix(sep + 1);
    const size_t dot = text.find('.');
    if (dot != std::string_view::npos)
        text = text.substr(0, dot);
    std::string id(text);
    upper_ascii(id);
    return id;
}

void show_usage()
{
    usage_exit(1, false);
}

void handle_early_options(int argc, const char* const* argv)
{
    const std::vector<argument_role> roles = argument_roles(argc, argv);
    // A shell command refuses unknown options itself, as its other errors (code 2).
    const bool shell = std::any_of(roles.begin(), roles.end(), [](const argument_role& role) {
        return role.option != nullptr && role.option->action == long_action::shell;
    });
    for (int i = 1; i < argc; ++i) {
        const argument_role& role = roles[static_cast<size_t>(i)];
        if (argv[i] == nullptr || role.value)
            continue;
        if (role.option == nullptr) {
            if (is_long_form(argv[i]) && !shell)
                refuse_unknown_option(argv[i]);
            continue;
        }
        switch (role.option->action) {
        case long_action::help:
            usage_exit(0, true);
        case long_action::version:
            show_version();
        case long_action::shell:
            break;
        }
    }
}
