#include "control/startup.h"

#include <cstdio>
#include <string>

#include "control/browse.h"
#include "control/command_line.h"
#include "control/config.h"
#include "control/errors.h"
#include "control/exit_check.h"
#include "control/shell_commands.h"
#include "control/shell_options.h"
#include "control/run_state.h"
#include "filedb/areas.h"
#include "filedb/commit.h"
#include "filedb/database_lock.h"
#include "filedb/import.h"
#include "filedb/xrf.h"
#include "platform/platform.h"
#include "qwk/archiver.h"
#include "qwk/controldat.h"
#include "qwk/list_archive.h"
#include "qwk/packets.h"
#include "rep/rep.h"
#include "requests/requests.h"
#include "screen/dialogs.h"
#include "screen/help.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

void restore_start_dir()
{
    if (!run.start_dir.empty())
        change_dir(run.start_dir);
}

// Choosing the database when a file list is given: the BBS is picked from
// the QWK packets, its conference chosen, then the list is imported into its database.
void import_file_list()
{
    debug_message("List file to be added/appended to database");
    debug_message("Filelist : (%s)", run.file_list_name.c_str());
    // The list is found (parse_command_line set file_list_path) and checked
    // before anything is chosen, so that a wrong list costs no choice and leaves nothing behind.
    // A program folder that can only be read takes no import at all.
    check_import_folder();
    unpack_list_archive();
    check_file_list();
    list_qwk_packets();
    if (no_packets_found())
        orderly_exit();
    run_packet_list();
    if (run.packet_name.empty())
        orderly_exit();
    if (unpack_control_dat() != 0)
        orderly_exit();
    get_controldat();
    // Refused now, while another copy browses this BBS, before the cross-reference file or the database is touched.
    claim_database_for_import();
    choose_conference();
    apply_file_list();
    build_database();
    remove_list_archive_dir();
    run.database_id = run.bbs_id;
}

// Choosing the database without a file list: the user picks one of the databases present.
void pick_database()
{
    choose_database();
    const int slot = active_list;
    run_database_list();
    pick_list_destroy(slot);
    run.database_list = -1;
    next_list_slot = 0;
}

// The database is browsed under a shared lock, so that no other copy
// replaces it meanwhile; while another copy writes it, the user is told.
void claim_database_for_browse()
{
    if (lock_database(run.database_id, lock_mode::shared) != lock_outcome::held_exclusive)
        return;
    show_message("Tarvek is writing the database of %s in another copy; try again when it has finished.",
                 run.database_id.c_str());
    orderly_exit();
}

// The main screen's lists are gone once the program ends normally.
void destroy_main_lists()
{
    for (int* slot : {&run.area_list, &run.tagged_list, &run.magic_list}) {
        if (*slot >= 0 && list_slots[static_cast<size_t>(*slot)])
            pick_list_destroy(*slot);
        *slot = -1;
    }
}

// The main screen drawn afresh with its three lists, the File Areas list
// current, after a wait somewhere above it was left by quit_received.
void show_main_screen_again()
{
    if (run.files_list >= 0 && list_slots[static_cast<size_t>(run.files_list)]) {
        pick_list_destroy(run.files_list);
        next_list_slot = run.files_list;
    }
    run.files_list = -1;
    clear_screen();
    show_title_line();
    pick_list_show(run.magic_list);
    pick_list_show(run.tagged_list);
    pick_list_show(run.area_list);
}

// Q at the notice that the terminal is too small ends the program as Escape
// on the main screen does: when requests wait to be written, the exit
// question comes first (on the notice while it is up).  False when the user
// went back to browsing.
bool quit_at_size_notice()
{
    if (!requests_unwritten())
        return true;
    int answer = exit_back;
    switch (term_ask_on_size_notice("Do you want to generate requests before quiting?")) {
    case 'y':
        answer = exit_generate;
        break;
    case 'n':
        answer = exit_leave;
        break;
    case 27:
        answer = exit_back;
        break;
    default:
        // The terminal has grown meanwhile: the question is asked on the screen.
        show_main_screen_again();
        answer = ask_generate();
        break;
    }
    // A refusal to write asks again, as at the exit question.
    while (answer == exit_generate && !generate_rep())
        answer = ask_generate();
    return answer != exit_back;
}

// The browse loop and the exit check, until the user may go.
void browse_until_exit()
{
    for (;;) {
        try {
            browse_lists();
            int answer = CHECK_EXIT();
            // A refusal to write leaves the question: Yes tries again, No ends, Escape browses on.
            while (answer == exit_generate && !generate_rep())
                answer = ask_generate();
            if (answer == exit_back)
                continue;
            return;
        } catch (const quit_received&) {
            if (quit_at_size_notice())
                return;
            show_main_screen_again();
        }
    }
}

// The normal end of the program: the import settled, the screen and the
// work files cleared away, the start directory current again, exit code 0.
[[noreturn]] void normal_end()
{
    wait_for_import_commit();
    release_save_areas();
    destroy_main_lists();
    remove_run_leftovers();
    restore_start_dir();
    clear_screen();
    show_cursor(true);
    end_process(0);
}

}  // namespace

// A hangup while requests wait to be written, and a Q at the size notice,
// end through the catches at the bottom.
int tarvek_main(int argc, const char* const* argv, std::string_view program_file)
try
{
    handle_early_options(argc, argv);
    if (wants_shell_command(argc, argv))
        return run_shell_command(argc, argv, program_file);
    std::printf("Tarvek %s - offline file requester for QWK mail readers\n", tarvek_version);
    std::fflush(stdout);

    if (program_file.empty())
        enter_program_dir(running_program_file(argc > 0 && argv[0] != nullptr ? argv[0] : ""));
    else
        enter_program_dir(program_file);
    recover_commits_at_start();
    if (!reserve_save_areas()) {
        std::printf("Argh! No memory to even start up ! \n");
        std::fflush(stdout);
        restore_start_dir();
        end_process(99);
    }
    show_title_screen();
    // After the terminal is open, so that these handlers, not the library's, restore it.
    install_signal_handlers();
    parse_command_line(argc, argv);

    if (run.mail_reader_mode) {
        if (!database_exists()) {
            debug_message("No database file exist for this BBS Id");
            orderly_exit();
        }
        if (ask_yes_no("Would you like to add any file requests?", answer_no) != answer_yes)
            orderly_exit();
    }

    read_mail_reader_config();

    if (run.import_mode) {
        import_file_list();
    } else {
        if (!run.mail_reader_mode)
            pick_database();
        if (run.database_id.empty())
            orderly_exit();
        run.bbs_id = run.database_id;
        claim_database_for_browse();
        lookup_xrf();
    }
    debug_message("Selected ID is (%s)", run.database_id.c_str());

    build_main_screen();
    hold_hangups();
    browse_until_exit();
    normal_end();
}
catch (const hangup_received& hangup) {
    end_after_hangup(hangup.signal);
}
catch (const quit_received&) {
    // Q at the size notice before the main screen (nothing to write yet), or
    // a second Q while the requests were being written: the user goes.
    normal_end();
}

void enter_program_dir(std::string_view program_path)
{
    run.start_dir = current_dir();
    run.program_dir = locate_program_dir(program_path);
    if (!run.program_dir.empty())
        change_dir(run.program_dir);
}

bool database_exists()
{
    const std::string name = run.database_id + ".ARX";
    debug_message("Look for name (%s)", name.c_str());
    return file_exists(name);
}

void show_title_screen()
{
    // Tests open the memory screen beforehand; the program itself opens the terminal here.
    if (!term_is_open()) {
        term_open(term_backend::curses);
        std::string unusable;
        if (!term_is_open() && term_type_refused(unusable)) {
            std::fflush(stdout);
            std::fprintf(stderr, "Tarvek cannot use the terminal type '%s' (TERM); try TERM=xterm-256color.\n",
                         unusable.c_str());
            restore_start_dir();
            end_process(1);
        }
    }
    clear_screen();
    show_cursor(false);
    show_title_line();
}

void remove_run_leftovers()
{
    delete_file("CONTROL.DAT");
    discard_rep_work();
    remove_list_archive_dir();
}

void orderly_exit()
{
    wait_for_import_commit();
    remove_run_leftovers();
    release_save_areas();
    show_cursor(true);
    restore_start_dir();
    clear_screen();
    end_process(0);
}

void build_main_screen()
{
    clear_screen();
    show_title_line();
    next_list_slot = 0;

    run.magic_list = pick_list_create(12, 0, 20, 46, "Magic Requests", "F8");
    // The lists of the start-up choice are gone; the new list takes the focus first.
    active_list = run.magic_list;
    load_magic_requests();
    pick_list_show(run.magic_list);

    run.area_list = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
    print_text_at(6, 15, run.colours.status, " READING FILE AREAS ");
    load_area_list();

    run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    read_existing_rep();

    pick_list_show(run.tagged_list);
    pick_list_show(run.area_list);
}
