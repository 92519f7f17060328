#include "control/errors.h"

#include <cstdarg>
#include <cstdio>

#include "control/run_state.h"
#include "control/startup.h"
#include "filedb/commit.h"
#include "platform/platform.h"
#include "rep/rep.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

// A formatted message holds at most this many characters.
constexpr size_t message_limit = 80;

int fatal_number = 0;
std::string fatal_message;

}  // namespace

void fatal_error(int number, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string message = vformat_text(format, args);
    va_end(args);
    if (message.size() > message_limit)
        message.resize(message_limit);
    fatal_number = number;
    fatal_message = message;
    // An import still being put in place is finished first (or its new files dropped).
    join_commit_thread();

    // A shell command's error is one line on standard error, and its code is 2.
    if (run.shell_mode) {
        std::fflush(stdout);
        std::fprintf(stderr, "tarvek: %s\n", message.c_str());
        std::fflush(stderr);
        discard_rep_work();
        if (!run.start_dir.empty())
            change_dir(run.start_dir);
        end_process(2);
    }

    // The message box breaks a long line over its two rows.  A Q at the size
    // notice meanwhile only ends the wait: the program ends with the error anyway.
    if (term_is_open()) {
        try {
            show_message("Error %d : %s", number, message.c_str());
        } catch (const quit_received&) {
        }
    }
    remove_run_leftovers();
    std::vector<uint8_t>().swap(run.dialog_save_area);
    if (!run.start_dir.empty())
        change_dir(run.start_dir);
    if (term_is_open()) {
        show_cursor(true);
        clear_screen();
    }
    term_restore();
    // The console lines are the error report: they go to standard error.
    std::fflush(stdout);
    std::fprintf(stderr, "Debug: Exit Code : %d\n", number);
    std::fprintf(stderr, "       Exit Msg  : %s\n", message.c_str());
    std::fprintf(stderr, "       Version   : %s\n", tarvek_version);
    std::fflush(stderr);
    end_process(number);
}

void debug_message(const char* format, ...)
{
    if (!run.debug_mode || !term_is_open())
        return;
    va_list args;
    va_start(args, format);
    const std::string message = vformat_text(format, args);
    va_end(args);
    show_debug_box(message);
}

int last_fatal_number() { return fatal_number; }

const std::string& last_fatal_message() { return fatal_message; }
