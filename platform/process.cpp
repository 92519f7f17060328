// The clock, and the end of the program: the exit code, and putting the
// terminal back however the program ends (normally, or by a signal).
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

exit_mode mode = exit_mode::process;

void on_fatal_signal(int sig)
{
    platform_internal::curses_emergency_restore();
    // End by the signal itself, so the parent sees how the program ended.
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    _exit(128 + sig);
}

}  // namespace

local_time clock_now()
{
    time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    local_time t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

exit_mode current_exit_mode()
{
    return mode;
}

void set_exit_mode(exit_mode m)
{
    mode = m;
}

void end_process(int code)
{
    if (mode == exit_mode::exception)
        throw program_ended{code};
    term_restore();
    std::fflush(stdout);
    std::exit(code);
}

void install_signal_handlers()
{
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(sig, &sa, nullptr);
}
