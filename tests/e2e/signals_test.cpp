// Signals sent to the real program in a terminal: each one that ends it puts
// the terminal back first; a hangup (SIGHUP, SIGTERM, the terminal closed)
// writes the tagged files into the REP packet before the end; a file-size
// limit makes a write fail as a full disk does instead of ending the program.
// And the line editor, which now sleeps between keys, still blinks its cursor.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "filedb/records.h"
#include "filedb/xrf.h"
#include "screen/screen.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// The program folder with the demo request database, as the request flow tests have it.
class signals_test : public demo_requests_dir_test {
protected:
    // Starts the program through `launcher` (a shell command that ends in running ./tarvek);
    // its process id is read from tarvek.pid.
    void start_program(const std::string& launcher)
    {
        fs::remove(dir + "tarvek.pid");
        pid = -1;
        session = tmux_start(dir, "echo $$ > tarvek.pid; " + launcher, {"TARVEK=" + dir});
        started = true;
        for (int i = 0; i < 100 && pid <= 0; ++i) {
            std::ifstream in(dir + "tarvek.pid");
            if (!(in >> pid))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_GT(pid, 0);
        tty = shell_output("tmux -L tarvek-e2e display -p -t '" + session.name + "' '#{pane_tty}'");
        while (!tty.empty() && tty.back() == '\n')
            tty.pop_back();
    }

    // Whether the pane's terminal is back in its usual modes: echo on, line by line.
    void expect_terminal_restored()
    {
        const std::string modes = shell_output("stty -a -F '" + tty + "'");
        ASSERT_NE(modes.find("icanon"), std::string::npos) << modes;
        EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
        EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
        EXPECT_EQ(modes.find("-isig"), std::string::npos) << modes;
    }

    // Waits (at most 20 s) for the program's process to be gone.
    bool wait_gone()
    {
        for (int i = 0; i < 400; ++i) {
            if (kill(pid, 0) != 0)
                return true;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (std::getline(stat, line) && line.find(") Z ") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The REP packet of DEMO, its name in any letter case; "" when there is none.
    std::string rep_packet() { return file_in_any_case(dir + "rep", "demo.rep"); }

    // Tags PKZ204G.EXE (no password) in the area's file list and stays there.
    void tag_a_file()
    {
        ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities")) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, " PKZ204G.EXE")) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "Enter a password for the selected file ?")) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "PKZ204G.EXE    ")) << screen();
    }

    int pid = -1;
    std::string tty;
};

TEST_F(signals_test, a_hangup_writes_the_tagged_files_into_the_rep_packet_then_ends_the_program)
{
    struct hangup_case {
        const char* name;
        int signal;   // sent with kill; 0: the terminal itself is closed
    };
    for (const hangup_case& c : {hangup_case{"SIGHUP", SIGHUP}, hangup_case{"SIGTERM", SIGTERM},
                                 hangup_case{"terminal closed", 0}}) {
        SCOPED_TRACE(c.name);
        if (started)
            tmux_kill(session);
        fs::remove_all(dir + "rep");
        fs::create_directory(dir + "rep");
        start_program("exec ./tarvek");
        tag_a_file();
        if (HasFatalFailure())
            return;

        if (c.signal != 0) {
            ASSERT_EQ(kill(pid, c.signal), 0);
            EXPECT_EQ(tmux_wait_exit(session, 20), 128 + c.signal) << "ended by the signal itself";
            expect_terminal_restored();
        } else {
            tmux_kill(session);
        }
        ASSERT_TRUE(wait_gone()) << "the program did not end";
        const std::string rep = rep_packet();
        ASSERT_FALSE(rep.empty()) << "no REP packet";
        const std::string messages = shell_output("unzip -p '" + rep + "'");
        EXPECT_NE(messages.find("FILE REQUEST"), std::string::npos) << messages;
        EXPECT_NE(messages.find("PKZ204G.EXE"), std::string::npos) << messages;
    }
}

TEST_F(signals_test, quitting_a_too_small_terminal_writes_the_tagged_files_first)
{
    fs::create_directories(dir + "rep");
    start_program("exec ./tarvek");
    tag_a_file();
    if (HasFatalFailure())
        return;
    shell_output("tmux -L tarvek-e2e resize-window -t '" + session.name + "' -x 60 -y 20");
    ASSERT_TRUE(tmux_wait_for(session, "Enlarge it, or press Q to quit.")) << screen();
    tmux_keys(session, {"q"});
    EXPECT_EQ(tmux_wait_exit(session, 20), 128 + SIGHUP) << screen();
    ASSERT_TRUE(wait_gone()) << "the program did not end";
    expect_terminal_restored();
    const std::string rep = rep_packet();
    ASSERT_FALSE(rep.empty()) << "no REP packet";
    EXPECT_NE(shell_output("unzip -p '" + rep + "'").find("PKZ204G.EXE"), std::string::npos);
}

TEST_F(signals_test, every_signal_that_ends_the_program_puts_the_terminal_back_first)
{
    // Nothing is tagged: a hangup ends the program as any other of these signals does.
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                    SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        if (started)
            tmux_kill(session);
        // No core files from the faults.
        start_program("ulimit -c 0; exec ./tarvek");
        ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
        ASSERT_EQ(kill(pid, sig), 0);
        int expected = 128 + sig;
#if defined(__SANITIZE_ADDRESS__)
        // The handler before ours, the sanitizer's, reports these faults and ends with 1.
        if (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE)
            expected = 1;
#endif
        EXPECT_EQ(tmux_wait_exit(session, 10), expected) << "ended by the signal itself";
        expect_terminal_restored();
    }
}

TEST_F(signals_test, a_file_size_limit_makes_the_import_fail_with_error_10_and_leaves_no_temporaries)
{
    // A packet to take the BBS from, and a list whose database is far past the limit.
    fs::create_directory(dir + "src");
    fs::copy_file(std::string(TARVEK_SOURCE_DIR) + "/demo/CONTROL.DAT", dir + "src/CONTROL.DAT");
    ASSERT_EQ(std::system(("cd '" + dir + "src' && zip -q ../qwk/DEMOBBS.QWK CONTROL.DAT").c_str()), 0);
    fs::remove_all(dir + "src");
    std::string list = read_file(std::string(TARVEK_SOURCE_DIR) + "/demo/DEMOBBS.TXT") + "\n**** Generated\n\n";
    for (int i = 0; i < 3000; ++i)
        list += "F" + std::to_string(1000000 + i) + ".ZIP     1,000  01-02-93 | A generated file\n";
    write_file(dir + "FILES.TXT", list);

    // 100 KiB: room for everything the import writes but the database.
    start_program("exec bash -c 'ulimit -f 100; exec ./tarvek FILES.TXT'");
    ASSERT_TRUE(tmux_wait_for(session, "DEMOBBS.QWK")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "Conferences")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "FILES.TXT has not been applied before.")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "will be applied to BBS DEMOBBS")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "Error 10 : Unsuccesful write to disk. Please check!", 20)) << screen();
    tmux_keys(session, {"Enter"});
    EXPECT_EQ(tmux_wait_exit(session, 10), 10) << screen();
    expect_terminal_restored();

    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find('$'), std::string::npos) << name << " left behind";
        // Lock files stay by design; any other temporary is a leftover.
        const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
        EXPECT_TRUE(name.rfind(".tarvek-", 0) != 0 || lock) << name << " left behind";
    }
    EXPECT_FALSE(fs::exists(dir + "DEMOBBS.DAT"));
}

TEST_F(signals_test, the_line_editor_blinks_its_cursor_while_it_waits_for_a_key)
{
    start_program("exec ./tarvek");
    ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities")) << screen();
    tmux_keys(session, {"M-e"});
    ASSERT_TRUE(tmux_wait_for(session, "Please Enter Requested Filename : ")) << screen();
    // The insert glyph (code page 437 254) and the blank under it take turns in the field's first cell.
    const std::string glyph = "Filename : \u25A0", blank = "Filename :  ";
    bool glyph_seen = false, blank_seen = false;
    for (int i = 0; i < 40 && !(glyph_seen && blank_seen); ++i) {
        const std::string text = screen();
        glyph_seen = glyph_seen || text.find(glyph) != std::string::npos;
        blank_seen = blank_seen || text.find(blank) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(glyph_seen) << screen();
    EXPECT_TRUE(blank_seen) << screen();
    tmux_keys(session, {"Escape", "Escape"});
    EXPECT_EQ(tmux_wait_exit(session), 0) << screen();
}

}  // namespace
