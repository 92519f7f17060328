// The clock, and the end of the program: the exit code, and putting the
// terminal back however the program ends (normally, or by a signal).  A
// hangup (SIGHUP, SIGTERM) can be held once the user has work to lose: the
// terminal is put back at once, and the program learns of it at its next
// wait for a key, finishes quietly and then ends by the signal.
#include "platform/platform.h"
#include "platform/platform_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

exit_mode mode = exit_mode::process;

// Hangups wait for the next key wait (set once by hold_hangups).
volatile sig_atomic_t hangups_held = 0;
// The hangup that came, 0 while none has.
volatile sig_atomic_t hangup_signal = 0;
// Written once when a hangup comes, so that a key wait blocked in poll sees it.
int hangup_pipe[2] = {-1, -1};

// Signals that end the program at once: the terminal is put back, then the
// signal ends it with its default action.
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                  SIGIO, SIGPWR,
#ifdef SIGSTKFLT
                                  SIGSTKFLT,
#endif
};
// Signals of a fault in the program itself; whatever handled them before
// (the default core dump, or a sanitizer's report) still does.
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int hangup_signals[] = {SIGHUP, SIGTERM};

struct sigaction old_fault_actions[sizeof fault_signals / sizeof fault_signals[0]];

// A stack of its own for the handlers, so that a stack overflow still puts the terminal back.
alignas(16) char handler_stack[64 * 1024];

// Ends the program by the signal itself, so the parent sees how it ended.
[[noreturn]] void die_by(int sig)
{
    platform_internal::clean_up_at_signal_end();
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    _exit(128 + sig);
}

void on_ending_signal(int sig)
{
    platform_internal::curses_emergency_restore();
    die_by(sig);
}

void on_fault(int sig, siginfo_t* info, void*)
{
    platform_internal::curses_emergency_restore();
    for (size_t i = 0; i < sizeof fault_signals / sizeof fault_signals[0]; ++i)
        if (fault_signals[i] == sig)
            sigaction(sig, &old_fault_actions[i], nullptr);
    // A fault of the processor comes again when the handler returns, now to
    // the handler put back; one sent by kill() or raise() is sent again.
    if (info == nullptr || info->si_code <= 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        std::raise(sig);
    }
}

void on_hangup(int sig)
{
    if (!hangups_held)
        on_ending_signal(sig);
    int saved = errno;
    platform_internal::note_hangup(sig);
    errno = saved;
}

}  // namespace

namespace platform_internal {

void note_hangup(int sig)
{
    curses_emergency_restore();
    // A second hangup (the shell passes the terminal's on) changes nothing.
    if (hangup_signal != 0)
        return;
    hangup_signal = sig;
    if (hangup_pipe[1] >= 0) {
        char c = 'h';
        ssize_t ignored = write(hangup_pipe[1], &c, 1);
        (void)ignored;
    }
}

int pending_hangup()
{
    return hangup_signal;
}

void forget_hangup()
{
    hangup_signal = 0;
}

int hangup_wake_fd()
{
    return hangup_pipe[0];
}

bool hangups_are_held()
{
    return hangups_held != 0;
}

signal_hold::signal_hold()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals)
        sigaddset(&set, sig);
    for (int sig : hangup_signals)
        sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &saved);
}

signal_hold::~signal_hold()
{
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace platform_internal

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

void end_by_signal(int sig)
{
    if (mode == exit_mode::exception)
        throw program_ended{128 + sig};
    term_restore();
    std::fflush(stdout);
    die_by(sig);
}

void ignore_write_signals()
{
    // A write past a file-size limit, or into a pipe nobody reads, fails
    // (and is reported as any failed write is) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void install_signal_handlers()
{
    ignore_write_signals();

    stack_t stack {};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    sigaltstack(&stack, nullptr);

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK;
    sa.sa_handler = on_ending_signal;
    for (int sig : ending_signals)
        sigaction(sig, &sa, nullptr);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaction(sig, &sa, nullptr);

    // A held hangup lets the program go on: what it interrupts starts again.
    sa.sa_flags = SA_ONSTACK | SA_RESTART;
    sa.sa_handler = on_hangup;
    for (int sig : hangup_signals)
        sigaction(sig, &sa, nullptr);

    struct sigaction fault {};
    sigemptyset(&fault.sa_mask);
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    fault.sa_sigaction = on_fault;
    for (size_t i = 0; i < sizeof fault_signals / sizeof fault_signals[0]; ++i) {
        struct sigaction old {};
        sigaction(fault_signals[i], &fault, &old);
        // Installed twice (tests start the program more than once): keep the first one found.
        if (old.sa_sigaction != fault.sa_sigaction)
            old_fault_actions[i] = old;
    }
}

void hold_hangups()
{
    if (hangup_pipe[0] < 0 && pipe2(hangup_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        hangup_pipe[0] = hangup_pipe[1] = -1;
    hangups_held = 1;
}
