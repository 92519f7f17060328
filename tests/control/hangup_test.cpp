// A hangup (SIGHUP, SIGTERM) while the program runs, in-process on the
// memory screen: requests not yet written go into the REP packet without a
// question, then the program ends by the signal; with nothing to write it
// just ends.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/exit_check.h"
#include "control/run_state.h"
#include "control/startup.h"
#include "filedb/records.h"
#include "screen/screen.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// The REP packet of DEMO in the program's folder, whatever the letter case of its name; "" when none.
std::string find_rep(const std::string& dir)
{
    return file_in_any_case(dir, "demo.rep");
}

// The program's folder holds the database DEMO (one area, two files); it is started from there.
class hangup_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        if (!have_tool("zip") || !have_tool("unzip"))
            GTEST_SKIP() << "zip or unzip missing";
        scratch_dir_test::SetUp();
        unsetenv("TARVEK");
        write_demo_request_database(dir);
    }

    // A fresh state for the next case: only the database, its record and the
    // lock files (which stay, as in use) stay from the case before.
    void start_case()
    {
        reset_test_state();
        run.program_dir = dir;
        const std::vector<std::string> keep = {"DEMO.ARX", "DEMO.DAT", "DEMO.IDX", "TARVEK.XRF"};
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (std::find(keep.begin(), keep.end(), name) == keep.end() && !name.ends_with(".lock"))
                fs::remove_all(entry.path());
        }
    }

    // What run_program gives when the program waited for a key none of those queued.
    static constexpr int keys_ran_dry = -2;

    // Runs the program with the keys (and hangups) queued; its exit code.
    int run_program()
    {
        const std::string program = dir + "tarvek";
        const char* argv[] = {program.c_str()};
        testing::internal::CaptureStdout();
        int code = -1;
        try {
            tarvek_main(1, argv, program);
        } catch (const program_ended& e) {
            code = e.code;
        } catch (const std::runtime_error&) {
            code = keys_ran_dry;
        }
        testing::internal::GetCapturedStdout();
        return code;
    }
};

// Database list, the area, the first file tagged without a password.
void tag_first_file()
{
    push_keys({key_enter, key_enter, key_enter, key_enter});
}

TEST_F(hangup_test, waiting_requests_are_written_without_a_question_then_the_signal_ends_the_program)
{
    struct hangup_case {
        const char* name;
        int signal;
        bool second_tag_open;   // the hangup comes while the next tag's password question is up
    };
    const hangup_case cases[] = {
        {"SIGHUP in the file list", SIGHUP, false},
        {"SIGTERM in the file list", SIGTERM, false},
        {"SIGHUP at an open question", SIGHUP, true},
    };
    for (const hangup_case& c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        tag_first_file();
        if (c.second_tag_open)
            push_keys({key_down, key_enter});
        term_push_hangup(c.signal);
        // Keys after the hangup never reach the program.
        push_keys({key_esc, key_esc, {21, 'y'}});

        EXPECT_EQ(run_program(), 128 + c.signal);
        EXPECT_TRUE(hangup_in_progress());
        const std::string rep = find_rep(dir);
        ASSERT_FALSE(rep.empty()) << "no REP packet written";
        const std::string messages = shell_output("unzip -p '" + rep + "'");
        EXPECT_NE(messages.find("FILE REQUEST"), std::string::npos);
        EXPECT_NE(messages.find("PKZ204G.EXE"), std::string::npos);
        EXPECT_EQ(messages.find("ARJ241.EXE"), std::string::npos) << "the open question's file was never tagged";
        EXPECT_FALSE(requests_unwritten());
    }
}

TEST_F(hangup_test, with_nothing_to_write_the_signal_just_ends_the_program)
{
    push_keys({key_enter});
    term_push_hangup(SIGTERM);
    EXPECT_EQ(run_program(), 128 + SIGTERM);
    EXPECT_TRUE(find_rep(dir).empty());
}

TEST_F(hangup_test, q_at_the_size_notice_ends_in_order_and_asks_as_escape_does)
{
    struct quit_case {
        const char* name;
        bool tag;                      // a file is tagged first
        bool password_question_open;   // Q comes while the next tag's password question is up
        std::vector<key_press> after;  // the keys after the Q
        bool written;                  // the REP packet holds the tagged file at the end
    };
    const key_press yes{21, 'y'}, no{49, 'n'};
    const quit_case cases[] = {
        {"nothing to write: no question", false, false, {}, false},
        {"Yes writes the requests", true, false, {key_enter}, true},
        {"No ends without them", true, false, {no}, false},
        {"from an open question, Yes", true, true, {yes}, true},
        // Escape goes back to the main screen; Escape there asks again.
        {"Escape goes back to browsing", true, false, {key_esc, key_esc, no}, false},
    };
    for (const quit_case& c : cases) {
        SCOPED_TRACE(c.name);
        start_case();
        if (c.tag)
            tag_first_file();
        else
            push_keys({key_enter});
        if (c.password_question_open)
            push_keys({key_down, key_enter});
        term_push_quit();
        for (const key_press& key : c.after)
            term_push_key(key);

        EXPECT_EQ(run_program(), 0);
        EXPECT_EQ(term_pending_keys(), 0u) << "a key was left unread";
        const std::string rep = find_rep(dir);
        EXPECT_EQ(!rep.empty(), c.written);
        if (!rep.empty()) {
            EXPECT_NE(shell_output("unzip -p '" + rep + "'").find("PKZ204G.EXE"), std::string::npos);
        }
        // Nothing of the run is left: no private folder, no CONTROL.DAT.
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind(".tarvek-", 0) != 0 || name.find(".lock") != std::string::npos) << name;
            EXPECT_NE(name, "CONTROL.DAT");
        }
    }
}

TEST_F(hangup_test, a_copy_that_would_browse_while_another_imports_is_told_and_ends)
{
    lock_outcome outcome = lock_outcome::no_lock_file;
    file_lock importer = try_mode_lock(dir, "DEMO.db", lock_mode::exclusive, outcome);
    ASSERT_TRUE(importer);
    // Seen while the message waits for its key.
    push_keys({key_enter});
    EXPECT_EQ(run_program(), keys_ran_dry);
    std::string shown;
    for (int row = 0; row < screen_rows; ++row) shown += screen_text(row) + "\n";
    EXPECT_NE(shown.find("Tarvek is writing the database of DEMO in another copy; try"), std::string::npos) << shown;

    start_case();
    push_keys({key_enter, key_enter});
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(term_pending_keys(), 0u);

    // Once the import is done the database is browsed (and shared with another reader).
    importer = file_lock();
    start_case();
    file_lock reader = try_mode_lock(dir, "DEMO.db", lock_mode::shared, outcome);
    push_keys({key_enter, key_esc});
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(term_pending_keys(), 0u);
}

TEST(requests_unwritten, compares_the_list_with_the_rep_packets_requests)
{
    struct compare_case {
        std::vector<std::string> list, rep;
        bool unwritten;
    };
    const compare_case cases[] = {
        {{}, {}, false},
        {{"PKZ204G.EXE "}, {"PKZ204G.EXE"}, false},
        {{"PKZ204G.EXE "}, {}, true},
        {{"PKZ204G.EXE SECRET"}, {"ARJ241.EXE"}, true},
        {{"A.ZIP", "B.ZIP"}, {"B.ZIP", "A.ZIP"}, false},
    };
    for (const compare_case& c : cases) {
        reset_test_state();
        run.request_list = c.list;
        run.rep_requests = c.rep;
        // With no key queued, a question would end the test with "key queue ran dry".
        EXPECT_EQ(requests_unwritten(), c.unwritten) << testing::PrintToString(c.list);
    }
}

}  // namespace
