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
#include <vector>

#include <gtest/gtest.h>

#include "filedb/records.h"
#include "filedb/xrf.h"
#include "screen/screen.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// A zip in the program's folder (where archivers are looked for first) that
// runs `hang` the first time it is run (its process id written to "hung"),
// and is the real zip from then on.
void write_hanging_zip(const std::string& dir, const std::string& hang)
{
    const std::string real = shell_output("command -v zip");
    write_file(dir + "zip", "#!/bin/sh\nif [ ! -e '" + dir + "hung' ]; then echo $$ > '" + dir + "hung'; " + hang +
                                "; fi\nexec " + real.substr(0, real.find('\n')) + " \"$@\"\n");
    fs::permissions(dir + "zip", fs::perms::owner_all);
}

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
        tty = shell_output("tmux -L " + tmux_socket() + " display -p -t '" + session.name + "' '#{pane_tty}'");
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

    // Starts the program with an empty REP folder and tags PKZ204G.EXE (see tmux_tag_demo_file).
    void start_and_tag()
    {
        fs::remove_all(dir + "rep");
        fs::create_directory(dir + "rep");
        start_program("exec ./tarvek");
        tmux_tag_demo_file(session);
    }

    // Tags a file and presses F10 with a zip that runs `hang` first (see
    // write_hanging_zip); the process id of that zip once it runs.
    int pack_with_hanging_zip(const std::string& hang)
    {
        write_hanging_zip(dir, hang);
        start_and_tag();
        if (HasFatalFailure())
            return 0;
        tmux_keys(session, {"F10"});
        EXPECT_TRUE(tmux_wait_for(session, "Packing file requests")) << screen();
        int archiver = 0;
        for (int i = 0; i < 50 && archiver <= 0; ++i) {
            std::ifstream in(dir + "hung");
            if (!(in >> archiver))
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return archiver;
    }

    // The REP packet of DEMO, its name in any letter case; "" when there is none.
    std::string rep_packet() { return file_in_any_case(dir + "rep", "demo.rep"); }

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
        start_and_tag();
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

TEST_F(signals_test, a_signal_end_leaves_no_private_folder_in_the_rep_folder)
{
    // A REP packet to unpack at the start: the hangup writes one.
    start_and_tag();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    ASSERT_EQ(tmux_wait_exit(session, 20), 128 + SIGHUP);
    ASSERT_TRUE(wait_gone());
    ASSERT_FALSE(rep_packet().empty());

    auto private_folders = [this] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir + "rep"))
            count += entry.path().filename().string().rfind(".tarvek-", 0) == 0 ? 1 : 0;
        return count;
    };
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        tmux_kill(session);
        start_program("ulimit -c 0; exec ./tarvek");
        ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
        tmux_keys(session, {"Enter"});
        // The packet's request is shown; the folder it was read through is gone already.
        ASSERT_TRUE(tmux_wait_for(session, "PKZ204G.EXE")) << screen();
        EXPECT_EQ(private_folders(), 0);
        ASSERT_EQ(kill(pid, sig), 0);
        EXPECT_EQ(tmux_wait_exit(session, 20), 128 + sig);
        ASSERT_TRUE(wait_gone());
        EXPECT_EQ(private_folders(), 0);
        EXPECT_FALSE(rep_packet().empty());
    }
}

TEST_F(signals_test, a_hanging_archiver_gets_ten_seconds_after_a_hangup_then_the_requests_are_written)
{
    const int archiver = pack_with_hanging_zip("exec sleep 600");
    ASSERT_GT(archiver, 0);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(tmux_wait_exit(session, 40), 128 + SIGTERM) << screen();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_GE(waited, 9.5) << "the archiver was not given its ten seconds";
    EXPECT_LT(waited, 30.0);
    ASSERT_TRUE(wait_gone());
    EXPECT_NE(kill(archiver, 0), 0) << "the hanging archiver outlived the program";
    const std::string rep = rep_packet();
    ASSERT_FALSE(rep.empty()) << "no REP packet";
    EXPECT_NE(shell_output("unzip -p '" + rep + "'").find("PKZ204G.EXE"), std::string::npos);
}

TEST_F(signals_test, keys_pressed_while_an_archiver_runs_are_ignored)
{
    ASSERT_GT(pack_with_hanging_zip("sleep 3"), 0);
    // Keys that would leave the file list, then the program, and answer its question.
    tmux_keys(session, {"Escape", "Escape", "n"});
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const std::string after = screen();
    EXPECT_EQ(after.find("Packing file requests"), std::string::npos) << after;
    EXPECT_NE(after.find(" PKZ204G.EXE"), std::string::npos) << "the file list is still open\n" << after;
    EXPECT_EQ(tmux_wait_exit(session, 0.5), -1) << "the program went on with the keys";
    ASSERT_FALSE(rep_packet().empty()) << "no REP packet";
}

TEST_F(signals_test, q_at_the_size_notice_ends_in_order_as_escape_does)
{
    struct quit_case {
        const char* name;
        bool tag;
        std::vector<std::string> answers;   // keys at the notice's question, in turn
        bool written;
    };
    const quit_case cases[] = {
        {"nothing tagged: no question", false, {}, false},
        {"Y writes the requests", true, {"y"}, true},
        {"N ends without them", true, {"n"}, false},
        {"Escape goes back to the notice; Q asks again", true, {"Escape", "q", "y"}, true},
    };
    for (const quit_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (started)
            tmux_kill(session);
        fs::remove_all(dir + "rep");
        fs::create_directory(dir + "rep");
        start_program("exec ./tarvek");
        if (c.tag) {
            tmux_tag_demo_file(session);
        } else {
            ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
            tmux_keys(session, {"Enter"});
            ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities")) << screen();
        }
        if (HasFatalFailure())
            return;
        // 40 columns: the notice is broken at blanks, never cut.
        shell_output("tmux -L " + tmux_socket() + " resize-window -t '" + session.name + "' -x 40 -y 20");
        ASSERT_TRUE(tmux_wait_for(session, "80x24; this one is 40x20.")) << screen();
        ASSERT_TRUE(tmux_wait_for(session, "press Q to quit")) << screen();
        tmux_keys(session, {"q"});
        for (const std::string& key : c.answers) {
            if (key == "q") {
                ASSERT_TRUE(tmux_wait_for(session, "press Q to quit")) << screen();
            } else {
                // The exit question, broken over two rows at 40 columns.
                ASSERT_TRUE(tmux_wait_for(session, "Do you want to generate requests before")) << screen();
                ASSERT_TRUE(tmux_wait_for(session, "Y: yes, N: no, Esc: back")) << screen();
            }
            tmux_keys(session, {key});
        }
        EXPECT_EQ(tmux_wait_exit(session, 20), 0) << screen();
        ASSERT_TRUE(wait_gone()) << "the program did not end";
        expect_terminal_restored();
        const std::string rep = rep_packet();
        EXPECT_EQ(!rep.empty(), c.written);
        if (!rep.empty()) {
            EXPECT_NE(shell_output("unzip -p '" + rep + "'").find("PKZ204G.EXE"), std::string::npos);
        }
        // No private folder in the REP folder, no CONTROL.DAT in the program's.
        for (const auto& entry : fs::directory_iterator(dir + "rep"))
            EXPECT_EQ(entry.path().filename().string().rfind(".tarvek-", 0), std::string::npos)
                << entry.path() << " left behind";
        EXPECT_FALSE(fs::exists(dir + "CONTROL.DAT"));
    }
}

TEST_F(signals_test, after_escape_at_the_notices_question_a_larger_terminal_browses_on)
{
    start_and_tag();
    if (HasFatalFailure())
        return;
    shell_output("tmux -L " + tmux_socket() + " resize-window -t '" + session.name + "' -x 60 -y 20");
    ASSERT_TRUE(tmux_wait_for(session, "press Q to quit")) << screen();
    tmux_keys(session, {"q"});
    ASSERT_TRUE(tmux_wait_for(session, "Do you want to generate requests before quiting?")) << screen();
    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, "press Q to quit")) << screen();
    shell_output("tmux -L " + tmux_socket() + " resize-window -t '" + session.name + "' -x 80 -y 25");
    // The main screen again, the tag kept; Escape there is the usual exit check.
    ASSERT_TRUE(tmux_wait_for(session, "File Areas")) << screen();
    ASSERT_TRUE(tmux_wait_for(session, "PKZ204G.EXE")) << screen();
    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, "Do you want to generate requests before quiting?")) << screen();
    tmux_keys(session, {"Enter"});
    EXPECT_EQ(tmux_wait_exit(session, 20), 0) << screen();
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
