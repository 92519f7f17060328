// The real program in a terminal: the usage text, a fatal error, the mail
// reader start with and without a database, and the terminal left usable.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class control_start_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string made = make_temp_dir("e2e");
        ASSERT_FALSE(made.empty());
        dir = fs::path(made).parent_path();   // without the "/" at its end
        fs::copy_file(TARVEK_BINARY, dir / "tarvek");
    }
    void TearDown() override
    {
        // No session exists when SetUp failed or the test never started one.
        if (started)
            tmux_kill(session);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs the program with its arguments; afterwards the terminal's modes go to STTY.OUT.
    void start(const std::string& args)
    {
        // rc keeps the program's exit code, since stty would replace $?, and the shell hands it on
        // to tmux_wait_exit. The arguments go into the shell line as they are, so a caller must
        // quote what the shell would change, such as backslashes.
        session = tmux_start(dir.string(), "./tarvek " + args + "; rc=$?; stty -a > STTY.OUT; exit $rc");
        started = true;
    }

    // The terminal is back in its normal modes: echo and line editing on.
    void expect_terminal_restored()
    {
        const std::string modes = slurp(dir / "STTY.OUT");
        ASSERT_FALSE(modes.empty());
        std::istringstream words(modes);
        std::string w;
        bool echo = false;
        bool icanon = false;
        while (words >> w) {
            // Whole words are compared because stty puts a minus before a mode that is off: -echo
            // must not count as echo.
            if (w == "echo" || w == "echo;")
                echo = true;
            if (w == "icanon" || w == "icanon;")
                icanon = true;
        }
        EXPECT_TRUE(echo) << modes;
        EXPECT_TRUE(icanon) << modes;
    }

    fs::path dir;
    tmux_session session;
    bool started = false;
};

TEST_F(control_start_test, usage_text_ends_with_code_1)
{
    start("/?");
    EXPECT_EQ(tmux_wait_exit(session), 1);
    const std::string screen = tmux_screen_text(session);
    EXPECT_NE(screen.find("   Tarvek Command line;"), std::string::npos) << screen;
    EXPECT_NE(screen.find("                         /m:       - Mail reader startup"), std::string::npos);
    EXPECT_NE(screen.find("                         /?        - Usage"), std::string::npos);
    expect_terminal_restored();
}

TEST_F(control_start_test, bad_conference_shows_error_6_then_the_console_lines)
{
    start("/c:65536");
    ASSERT_TRUE(tmux_wait_for(session, "Error 6 : Invalid Request Conference!")) << tmux_screen_text(session);
    EXPECT_TRUE(tmux_wait_for(session, " Press any key ", 2));
    // The box waits for the key.
    EXPECT_EQ(tmux_wait_exit(session, 0.5), -1);
    tmux_keys(session, {"Enter"});
    EXPECT_EQ(tmux_wait_exit(session), 6);
    const std::string screen = tmux_screen_text(session);
    EXPECT_NE(screen.find("Debug: Exit Code : 6\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("       Exit Msg  : Invalid Request Conference!\n"), std::string::npos);
    EXPECT_NE(screen.find("       Version   : 1.0\n"), std::string::npos);
    // The key has taken the box off the screen, while the console lines stay readable.
    EXPECT_EQ(screen.find("Error 6 :"), std::string::npos);
    expect_terminal_restored();
}

TEST_F(control_start_test, mail_reader_start_without_database_ends_at_once)
{
    start("/m:NOSUCH");
    EXPECT_EQ(tmux_wait_exit(session), 0);
    EXPECT_EQ(tmux_screen_text(session).find("Would you like"), std::string::npos);
    expect_terminal_restored();
}

TEST_F(control_start_test, mail_reader_start_asks_with_no_selected)
{
    // One zero byte is enough for the question to come up, and the temporary stream closes the
    // file before the program starts.
    std::ofstream(dir / "X.ARX").put('\0');
    start("'/m:c:\\slmr\\x.qwk'");
    ASSERT_TRUE(tmux_wait_for(session, "Would you like to add any file requests?")) << tmux_screen_text(session);
    // The selected button has a line frame; the other's frame is painted over in blocks.
    const std::string screen = tmux_screen_text(session);
    EXPECT_NE(screen.find("\u2502 No \u2502"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\u2588 Yes \u2588"), std::string::npos) << screen;
    tmux_keys(session, {"Enter"});
    EXPECT_EQ(tmux_wait_exit(session), 0);
    expect_terminal_restored();
}

}  // namespace

TEST_F(control_start_test, a_termination_signal_restores_the_terminal)
{
    // The full path makes the command line unique to this test's directory.
    const std::string program = (dir / "tarvek").string();
    // The command is built here because pgrep -x must match the whole command line: the shell's
    // own line holds more than the path and so is not picked.
    session = tmux_start(dir.string(), program + "; rc=$?; stty -a > STTY.OUT; exit $rc");
    started = true;
    // The signal waits until the program has drawn its screen; sent earlier, it could arrive
    // before there are any terminal modes to restore.
    ASSERT_TRUE(tmux_wait_for(session, "Tarvek did not find any BBS filelist databases"))
        << tmux_screen_text(session);
    const std::string pid = shell_output("pgrep -f -x '" + program + "'");
    ASSERT_FALSE(pid.empty());
    shell_output("kill -TERM " + pid);
    // A shell reports a process ended by a signal as 128 plus the signal number, here 143 for
    // SIGTERM.
    EXPECT_EQ(tmux_wait_exit(session), 128 + 15);
    expect_terminal_restored();
}

TEST_F(control_start_test, without_a_terminal_it_says_so_and_ends_with_1)
{
    // The exit code is echoed into the output because shell_output gives back what the command
    // prints.
    const std::string out = shell_output("cd '" + dir.string() + "' && ./tarvek </dev/null 2>&1; echo \"rc=$?\"");
    EXPECT_NE(out.find("no terminal to read keys from"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
}
