// The signal handlers, each in a child process of its own (death tests):
// writes past a file-size limit or into a closed pipe fail instead of ending
// the program; a held hangup reaches the key wait and the program then ends
// by it; a processor fault still ends the program the way it did before.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_env.h"

namespace {

// A write that would end the program by its signal; gives errno.
int write_past_file_size_limit()
{
    std::string name = temp_root() + "/tarvek-fsize-XXXXXX";
    int fd = mkstemp(name.data());
    unlink(name.c_str());
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    static char block[8192];
    (void)!write(fd, block, 4096);
    return write(fd, block, sizeof block) < 0 ? errno : 0;
}

int write_into_closed_pipe()
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    close(fds[0]);
    return write(fds[1], "x", 1) < 0 ? errno : 0;
}

TEST(signals_death_test, writes_past_a_file_size_limit_or_into_a_closed_pipe_fail_with_an_error)
{
    struct write_case {
        const char* name;
        int (*attempt)();
        int error;
        int signal;
    };
    for (const write_case& c : {write_case{"file size limit", write_past_file_size_limit, EFBIG, SIGXFSZ},
                                write_case{"closed pipe", write_into_closed_pipe, EPIPE, SIGPIPE}}) {
        SCOPED_TRACE(c.name);
        // Without the handlers the signal ends the process; with them the write fails.
        EXPECT_EXIT(
            {
                std::signal(c.signal, SIG_DFL);
                c.attempt();
            },
            testing::KilledBySignal(c.signal), "");
        EXPECT_EXIT(
            {
                install_signal_handlers();
                std::_Exit(c.attempt() == c.error ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(signals_death_test, a_held_hangup_lets_the_program_go_on_to_the_key_wait_which_ends_it_by_the_signal)
{
    for (int sig : {SIGHUP, SIGTERM}) {
        EXPECT_EXIT(
            {
                reset_test_state();
                install_signal_handlers();
                hold_hangups();
                term_push_key({28, 13});
                std::raise(sig);
                std::raise(sig);   // a second one changes nothing
                set_exit_mode(exit_mode::process);
                try {
                    read_key_press();
                } catch (const hangup_received& h) {
                    if (h.signal == sig && hangup_in_progress() && read_key_press().ch == 27)
                        end_by_signal(h.signal);
                }
                std::_Exit(3);
            },
            testing::KilledBySignal(sig), "");
    }
}

bool ended_by_segmentation_fault(int status)
{
#if defined(__SANITIZE_ADDRESS__)
    // The handler before ours, the sanitizer's, reports the fault and ends with 1.
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 1;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
}

TEST(signals_death_test, a_processor_fault_still_ends_the_program_as_before)
{
    EXPECT_EXIT(
        {
            install_signal_handlers();
            volatile int* nowhere = nullptr;
            *nowhere = 1;
            std::_Exit(3);
        },
        ended_by_segmentation_fault, "");
}

}  // namespace
