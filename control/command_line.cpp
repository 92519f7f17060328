#include "control/command_line.h"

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

[[noreturn]] void show_version()
{
    leave_screen();
    std::printf("Tarvek %s\n", tarvek_version);
    std::fflush(stdout);
    if (!run.start_dir.empty())
        change_dir(run.start_dir);
    end_process(0);
}

void apply_argument(std::string_view arg)
{
    // An empty argument names nothing (a DOS command line cannot even hold one).
    if (arg.empty())
        return;
    if (arg == "--help")
        show_usage();
    if (arg == "--version")
        show_version();
    if (arg[0] == '-' || arg[0] == '/') {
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
    end_process(1);
}
