// Driving the real tarvek binary in a real terminal through tmux, 80 by 25,
// with LANG=C.UTF-8.  Each session has its own name and is killed by it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

struct tmux_session {
    std::string name;
    std::string dir;        // working directory of the program
    std::string rc_file;    // where the exit code is written
};

// The tmux server socket (tmux -L) of this test process: a server of its own,
// so that test runs side by side share none.  Ended when the process ends.
const std::string& tmux_socket();
// Starts `command` (run by sh in `dir`, with extra "NAME=value" environment) in a new
// detached 80x25 session; the exit code is written to a file when it ends.
tmux_session tmux_start(const std::string& dir, const std::string& command,
                        const std::vector<std::string>& env = {});
// Sends keys as tmux send-keys names them ("Enter", "Escape", "F1", "Tab", "Down", "M-s", ...).
void tmux_keys(const tmux_session& s, const std::vector<std::string>& keys);
// Sends literal text.
void tmux_text(const tmux_session& s, const std::string& text);
// The visible screen, one string per row.
std::vector<std::string> tmux_screen(const tmux_session& s);
// The screen joined with newlines.
std::string tmux_screen_text(const tmux_session& s);
// Waits (at most `seconds`) until the screen holds `text`; false on time-out.
bool tmux_wait_for(const tmux_session& s, const std::string& text, double seconds = 10);
// Waits (at most `seconds`) for the program to end; its exit code, or -1 on time-out.
int tmux_wait_exit(const tmux_session& s, double seconds = 10);
// Kills the session (by its name only).
void tmux_kill(const tmux_session& s);
// From the database list, opens the demo BBS's first area and tags PKZ204G.EXE
// without a password, staying in the area's file list (check HasFatalFailure).
void tmux_tag_demo_file(const tmux_session& s);
// Runs a shell command and gives its output.
std::string shell_output(const std::string& command);

// Puts the binary, qwk/, rep/ and CONFIG.OLX into an existing directory (ending in "/").
void install_program(const std::string& dir);

// A program directory of its own for one test: a copy of the binary, empty
// qwk/ and rep/ folders and a CONFIG.OLX naming them; the session started
// there is killed and the directory removed afterwards.
class program_dir_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts `./tarvek` with the arguments (" X" for one), TARVEK set to the directory.
    void start(const std::string& args = "");
    // The screen, for failure messages.
    std::string screen() { return tmux_screen_text(session); }

    std::string dir;   // ends with "/"
    tmux_session session;
    bool started = false;
};

// A program directory holding the database DEMO (one area, two files)
// recorded in TARVEK.XRF, for requests through the real program; skipped
// where zip or unzip is missing.
class demo_requests_dir_test : public program_dir_test {
protected:
    void SetUp() override;
};
