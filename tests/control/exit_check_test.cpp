// The exit check: no question when the request list agrees with the REP
// packet's requests, the question with Yes preselected when it does not.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/exit_check.h"
#include "control/run_state.h"
#include "platform/platform.h"
#include "rep/rep.h"
#include "screen/pick_list.h"
#include "support/test_env.h"

namespace {

// Sets run.request_list and run.rep_requests by hand and checks what CHECK_EXIT makes of them:
// exit_leave without a question when they agree, otherwise the answer to the question decides. The
// key queue proves whether a question came up, because a wait with nothing queued throws. The last
// test fills the packet's side through generate_rep instead, to show that both functions agree on
// what counts as written.
class exit_check_test : public scratch_dir_test {};

}  // namespace

TEST_F(exit_check_test, agreeing_lists_end_without_a_question)
{
    struct agree_case {
        std::vector<std::string> requests;
        std::vector<std::string> in_packet;
    };
    // Agreement ignores order and trailing blanks, and looks at 25 characters at most: the last
    // pair differs only in the "MN" after a 12-character name, a blank and 12 password characters.
    const agree_case cases[] = {
        {{}, {}},
        {{"FOO.ZIP", "BAR.ZIP PW"}, {"FOO.ZIP", "BAR.ZIP PW"}},
        {{"FOO.ZIP ", "/HELP "}, {"/HELP", "FOO.ZIP"}},
        {{"TWELVECHARS1 ABCDEFGHIJKLMN"}, {"TWELVECHARS1 ABCDEFGHIJKL"}},
    };
    for (const agree_case& c : cases) {
        run.request_list = c.requests;
        run.rep_requests = c.in_packet;
        // No key is queued: a question would fail the test at once.
        EXPECT_EQ(CHECK_EXIT(), exit_leave);
    }
    // The comparison cuts to 25 characters, but the list itself keeps the whole entry; only
    // trailing blanks are removed from it, as the next case shows.
    EXPECT_EQ(run.request_list, std::vector<std::string>{"TWELVECHARS1 ABCDEFGHIJKLMN"});
    run.request_list = {"FOO.ZIP  "};
    run.rep_requests = {"FOO.ZIP"};
    CHECK_EXIT();
    EXPECT_EQ(run.request_list, std::vector<std::string>{"FOO.ZIP"});
}

TEST_F(exit_check_test, differing_lists_ask_with_yes_preselected)
{
    struct differ_case {
        std::vector<std::string> requests;
        std::vector<std::string> in_packet;
        key_press answer;
        int result;
    };
    // Enter takes the preselected Yes. One differing entry among equal ones is enough to ask, and
    // so is a packet request that is gone from an empty list.
    const differ_case cases[] = {
        {{"FOO.ZIP "}, {}, key_enter, exit_generate},
        {{"NEW.ZIP "}, {"OLD.ZIP"}, key_enter, exit_generate},
        {{"FOO.ZIP", "NEW.ZIP "}, {"FOO.ZIP", "OLD.ZIP"}, key_esc, exit_back},
        {{}, {"OLD.ZIP"}, key_for_char('n'), exit_leave},
    };
    for (const differ_case& c : cases) {
        run.request_list = c.requests;
        run.rep_requests = c.in_packet;
        push_keys({c.answer});
        EXPECT_EQ(CHECK_EXIT(), c.result);
    }
    EXPECT_EQ(run.request_list, (std::vector<std::string>{}));

    run.request_list = {"FOO.ZIP "};
    run.rep_requests = {};
    EXPECT_THROW(CHECK_EXIT(), std::runtime_error);
    EXPECT_NE(screen_text(10).find("Do you want to generate requests before quiting?"), std::string::npos);
}

TEST_F(exit_check_test, writing_the_requests_leaves_nothing_to_ask)
{
    if (!have_tool("zip") || !have_tool("unzip"))
        GTEST_SKIP() << "zip or unzip is not installed";
    run.bbs_id = "MYBBS";
    run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    run.request_list = {"FOO.ZIP ", "BAR.ZIP PW"};
    // Nothing here sets run.rep_requests, so the silent exit below depends on generate_rep
    // bringing it in line with the list.
    EXPECT_TRUE(generate_rep());
    EXPECT_EQ(CHECK_EXIT(), exit_leave);
}
