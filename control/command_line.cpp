#include "control/command_line.h"

#include <cctype>
#include <cstdio>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace {

// Longest file list name kept from the command line.
constexpr size_t file_list_limit = 80;
// Longest database id.
constexpr size_t database_id_limit = 8;

// The value of a "/c:" or "/m:" switch: everything from its fourth character.
std::string_view switch_value(std::string_view arg)
{
    return arg.size() > 3 ? arg.substr(3) : std::string_view{};
}

void set_conference(std::string_view arg)
{
    const long value = decimal_value(switch_value(arg));
    if (value < 0 || value > 999)
        fatal_error(6, "Invalid Request Conference!");
    run.request_conf = static_cast<int16_t>(value);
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

// Prints the usage text, restores the directory and ends with the code.
[[noreturn]] void usage_exit(int code)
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
    std::fflush(stdout);
    if (!run.start_dir.empty())
        change_dir(run.start_dir);
    end_process(code);
}

[[noreturn]] void show_version()
{
    leave_screen();
    std::printf("Tarvek %s\n", tarvek_version);
    std::fflush(stdout);
    if (!run.start_dir.empty())
        change_dir(run.start_dir);
    end_process(0);
}

bool is_help(std::string_view arg)
{
    return arg == "-h" || arg == "--help";
}

// The shapes a switch takes: "/o", "/?", "-c", or a letter and a colon ("/c:5", "/m:ID").
// These never name a file, even where a file of that name exists.
bool has_switch_shape(std::string_view arg)
{
    return arg.size() <= 2 || arg[2] == ':';
}

// An argument beginning with "/" is a Linux path when a file or folder of that name exists.
bool names_existing_path(std::string_view arg)
{
    return arg[0] == '/' && !has_switch_shape(arg) && path_exists(arg);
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
    if (is_help(arg))
        usage_exit(0);
    if (arg == "--version")
        show_version();
    if ((arg[0] == '-' || arg[0] == '/') && !names_existing_path(arg)) {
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
    for (int i = argc - 1; i >= 1; --i)
        if (argv[i] != nullptr)
            apply_argument(argv[i]);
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
    usage_exit(1);
}

void handle_early_options(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        if (is_help(argv[i]))
            usage_exit(0);
        if (std::string_view(argv[i]) == "--version")
            show_version();
    }
}
