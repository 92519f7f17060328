/*
 * Runs small shell scripts through run_program in a scratch directory and checks what comes back:
 * the exit code, the text gathered in TARVEK.LOG, and the signal and session state the child
 * started with. The script() helper makes a program on the spot, the test runs it by name, and the
 * log is read back as the evidence. One separate test checks the ranges of clock_now.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include "platform/platform.h"
#include "support/test_env.h"

namespace {

class child : public scratch_dir_test {
protected:
    void script(const std::string& name, const std::string& body)
    {
        write_file(name, "#!/bin/sh\n" + body);
        // The execute bit is set here because write_file alone leaves a file that cannot be
        // started, which the notexec case relies on.
        ASSERT_EQ(chmod(name.c_str(), 0755), 0);
    }
};

TEST_F(child, gives_the_exit_code_and_logs_output)
{
    script("packer", "echo \"out $1\"\necho err >&2\nexit 3\n");
    testing::internal::CaptureStdout();
    // "-a b" must arrive as one argument, space included: the script echoes only $1 and the log
    // shows "out -a b".
    int code = run_program({"packer", "-a b"});
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 3);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(read_file("TARVEK.LOG"), "out -a b\nerr\n");
    EXPECT_EQ(run_program({"packer", "x"}), 3);
    // The second run adds to the log and leaves the first run's lines in place.
    EXPECT_EQ(read_file("TARVEK.LOG"), "out -a b\nerr\nout x\nerr\n");
}

TEST_F(child, finds_the_program_in_the_current_dir_regardless_of_case)
{
    script("pkunzip.exe", "exit 0\n");
    EXPECT_EQ(run_program({"PKUNZIP.EXE"}), 0);
}

TEST_F(child, along_path_and_with_stdin_empty)
{
    // sh is found along PATH; its input is /dev/null so `read` fails at once.
    EXPECT_EQ(run_program({"sh", "-c", "read x; exit 5"}), 5);
}

TEST_F(child, starts_without_a_terminal_and_with_the_default_signal_actions)
{
    // The program itself ignores SIGPIPE and SIGXFSZ; a child must not inherit that.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_pipe {}, old_fsz {};
    // Ignored signals and the blocked mask both survive exec, so setting them here shows whether
    // run_program resets them.
    sigaction(SIGPIPE, &ignore, &old_pipe);
    sigaction(SIGXFSZ, &ignore, &old_fsz);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old_mask);
    // /proc/PID/status lists ignored and blocked signals as bit masks (SIGPIPE 13 is bit 12, SIGXFSZ 25 bit 24).
    // The shell reads its own with builtins: while it waits for a command it runs, it blocks signals itself.
    script("probe", "while IFS= read -r line; do case \"$line\" in Sig[IB]*) echo \"$line\";; esac; done < /proc/$$/status\n"
                    "[ \"$(ps -o sid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo own-session\nexit 0\n");
    EXPECT_EQ(run_program({"probe"}), 0);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    sigaction(SIGXFSZ, &old_fsz, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    const std::string log = read_file("TARVEK.LOG");
    auto mask_of = [&](const std::string& key) {
        const size_t at = log.find(key);
        // A missing key gives all ones, so the mask checks fail instead of passing on an empty
        // log.
        return at == std::string::npos ? ~0ull : std::stoull(log.substr(at + key.size()), nullptr, 16);
    };
    EXPECT_EQ(mask_of("SigIgn:") & ((1ull << 12) | (1ull << 24)), 0u) << log;
    EXPECT_EQ(mask_of("SigBlk:"), 0u) << log;
    // Without ps the script cannot learn its session id and prints no own-session line.
    if (have_tool("ps")) {
        EXPECT_NE(log.find("own-session"), std::string::npos) << log;
    }
}

TEST_F(child, cannot_start_gives_negative)
{
    EXPECT_LT(run_program({"NO_SUCH_PROGRAM_HERE"}), 0);
    EXPECT_LT(run_program({}), 0);
    write_file("notexec", "#!/bin/sh\nexit 0\n");
    EXPECT_LT(run_program({"./notexec"}), 0);
    script("badinterp", "");
    write_file("badinterp", "#!/no/such/interpreter\n");
    EXPECT_LT(run_program({"badinterp"}), 0);
}

TEST(clock, now_is_plausible)
{
    local_time t = clock_now();
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.minute, 59);
    EXPECT_LE(t.second, 60);
}

}  // namespace
