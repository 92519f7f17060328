// The fatal error box and console lines, and the debug trace box.
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "control/errors.h"
#include "control/run_state.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

// Runs fatal_error and debug_message on the memory screen, then reads back what they drew, printed
// and left in the shared run state. With no key queued, the wait for a key throws
// std::runtime_error while the box is still up, and the tests use that throw to look at the box.
// With a key queued the call runs through: fatal_error ends in program_ended carrying its number,
// and debug_message returns. A scenario that follows such a throw starts with reset_test_state,
// since the box and the run state were left half way.
class errors_test : public scratch_dir_test {};

// Runs fatal_error and gives its exit code (-1 if it returned, which it must not).
template <typename F>
int exit_code_of(F body)
{
    // Only program_ended is caught. The std::runtime_error of a dry key queue passes through and
    // fails the test, so it can't be taken for an exit code.
    try {
        body();
    } catch (const program_ended& e) {
        return e.code;
    }
    return -1;
}

TEST_F(errors_test, box_shows_number_and_message_until_a_key)
{
    // No key queued: the box is on screen when the key is waited for.
    EXPECT_THROW(fatal_error(6, "Invalid Request Conference!"), std::runtime_error);
    const std::string text = "Error 6 : Invalid Request Conference!";
    // The text is centred in 75 columns: 37 characters here, so it starts at column (75 - 37) / 2
    // = 19.
    EXPECT_EQ(screen_text(12, static_cast<int>((75 - text.size()) / 2), static_cast<int>(text.size())), text);
    EXPECT_EQ(screen_text(14, 31, 15), " Press any key ");
}

TEST_F(errors_test, after_the_key_the_console_lines_and_exit_code)
{
    // A folder created just now can't be the current one yet, so the current_dir() check below
    // passes only if ending the program changes to run.start_dir.
    run.start_dir = dir + "elsewhere/";
    ASSERT_TRUE(std::filesystem::create_directory(run.start_dir));
    push_keys({key_space});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = exit_code_of([] { fatal_error(9, "Cannot open %s for %s", "BBS.ARX", "read"); });
    const std::string out = testing::internal::GetCapturedStderr();
    // The error report is standard error's alone.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(code, 9);
    EXPECT_EQ(out,
              "Debug: Exit Code : 9\n"
              "       Exit Msg  : Cannot open BBS.ARX for read\n"
              "       Version   : 1.0\n");
    EXPECT_EQ(last_fatal_number(), 9);
    EXPECT_EQ(last_fatal_message(), "Cannot open BBS.ARX for read");
    EXPECT_EQ(current_dir(), run.start_dir);
    EXPECT_TRUE(run.dialog_save_area.empty());
    EXPECT_FALSE(term_is_open());
    EXPECT_EQ(term_pending_keys(), 0u);
}

TEST_F(errors_test, long_messages_go_on_two_rows_inside_the_box)
{
    const std::string packet = "/home/caller/mail/downloads/qwk/packets/MYBBS.QWK";
    // With its prefix the text has 79 characters, more than the 64 columns between the frame's
    // sides at 5 and 70. It breaks at the blank before the path, which stays whole on row 13.
    EXPECT_THROW(fatal_error(3, "Can't open QWK file %s", packet.c_str()), std::runtime_error);
    EXPECT_NE(screen_text(12, 0, 80).find("Error 3 : Can't open QWK file"), std::string::npos);
    EXPECT_NE(screen_text(13, 0, 80).find(packet), std::string::npos) << screen_text(13);

    // However long, nothing runs over the frame.
    const std::string path(200, 'P');
    reset_test_state();
    EXPECT_THROW(fatal_error(8, "Cannot open %s", path.c_str()), std::runtime_error);
    for (int row : {12, 13}) {
        EXPECT_EQ(term_get_cell(row, 5).ch, term_get_cell(11, 5).ch);
        EXPECT_EQ(term_get_cell(row, 70).ch, term_get_cell(11, 70).ch);
        EXPECT_EQ(screen_text(row, 0, 80).find('P', 70), std::string::npos);
    }
    EXPECT_NE(screen_text(13, 0, 80).find("PPPP"), std::string::npos);

    reset_test_state();
    push_keys({key_enter});
    testing::internal::CaptureStderr();
    EXPECT_EQ(exit_code_of([&] { fatal_error(8, "Cannot open %s", path.c_str()); }), 8);
    testing::internal::GetCapturedStderr();
    // The kept message stops at 80 characters: 12 of "Cannot open " and 68 of the path's 200. The
    // "Error 8 : " shown in the box is not part of it.
    EXPECT_EQ(last_fatal_message(), "Cannot open " + path.substr(0, 80 - 12));
}

TEST_F(errors_test, before_the_display_opens_no_box_is_shown)
{
    term_restore();
    testing::internal::CaptureStderr();
    EXPECT_EQ(exit_code_of([] { fatal_error(2, "Cannot open CONTROL.DAT from your QWK packet!"); }), 2);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Debug: Exit Code : 2\n"), std::string::npos);
}

TEST_F(errors_test, debug_message_is_silent_when_debug_mode_is_off)
{
    print_text_at(12, 10, 0x07, "untouched");
    debug_message("In CHECK_EXIT");   // no key queued: waiting for one would throw
    EXPECT_EQ(screen_text(12, 10, 9), "untouched");
    EXPECT_EQ(screen_text(10, 7, 15), std::string(15, ' '));
}

TEST_F(errors_test, debug_message_box_when_debug_mode_is_on)
{
    run.debug_mode = true;
    print_text_at(12, 10, 0x07, "underneath");
    EXPECT_THROW(debug_message("Selected ID is (%s)", "MYBBS"), std::runtime_error);
    EXPECT_EQ(screen_text(10, 7, 15), " DEBUG Message ");
    const std::string text = "Selected ID is (MYBBS)";
    EXPECT_EQ(screen_text(12, static_cast<int>((75 - text.size()) / 2), static_cast<int>(text.size())), text);

    reset_test_state();
    run.debug_mode = true;
    print_text_at(12, 10, 0x07, "underneath");
    push_keys({key_enter});
    debug_message("trace");
    // The key closes the box and brings back the text it covered.
    EXPECT_EQ(screen_text(12, 10, 10), "underneath");

    // A long trace is cut to the one row inside the frame; nothing of it goes on the row below.
    const std::string long_trace = std::string(60, 'a') + " " + std::string(30, 'b');
    EXPECT_THROW(debug_message("%s", long_trace.c_str()), std::runtime_error);
    // The 63 characters shown are the 60 a's, the blank and two b's; wrapping at the blank would
    // have put b's on row 13.
    EXPECT_EQ(screen_text(12, 6, 63), long_trace.substr(0, 63));
    EXPECT_EQ(screen_text(13, 6, 63).find('b'), std::string::npos);
}

}  // namespace
