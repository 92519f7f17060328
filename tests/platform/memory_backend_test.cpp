/*
 * Tests the in-memory display that stands in for a terminal, with keys queued in advance and cells
 * read back. Input calls take from the queue and throw once it is dry, so a test that asks for too
 * much fails instead of hanging. A queued hangup changes this for good until the display is opened
 * again. Ending the process is likewise turned into an exception that carries the exit code.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include "platform/platform.h"
#include "support/test_env.h"

namespace {

class memory_backend : public ::testing::Test {
protected:
    // The key queue, screen and hangup state are shared by all tests, so each one starts from a
    // reset.
    void SetUp() override { reset_test_state(); }
};

TEST_F(memory_backend, dry_queue_throws_instead_of_waiting)
{
    EXPECT_THROW(read_key_press(), std::runtime_error);
    // Even asking whether a key waits throws on an empty queue, which stops polling loops from
    // spinning forever.
    EXPECT_THROW(key_waiting(), std::runtime_error);
}

TEST_F(memory_backend, keys_come_out_in_order_then_run_dry)
{
    term_push_key(key_f10);
    term_push_text("a7\r");
    // One function key plus the three characters of the text.
    EXPECT_EQ(term_pending_keys(), 4u);
    EXPECT_TRUE(key_waiting());
    const key_press expected[] = {{68, 0}, {30, 'a'}, {8, '7'}, {28, 13}};
    for (const key_press& e : expected) {
        key_press k = read_key_press();
        EXPECT_EQ(k.scan, e.scan);
        EXPECT_EQ(k.ch, e.ch);
    }
    EXPECT_THROW(read_key_press(), std::runtime_error);
}

TEST_F(memory_backend, a_hangup_is_thrown_once_then_every_wait_gives_escape)
{
    term_push_key(key_f10);
    term_push_hangup(SIGHUP);
    term_push_key(key_enter);
    // A hangup that is only queued does not count yet; it takes effect when a wait reaches it,
    // after F10.
    EXPECT_FALSE(hangup_in_progress());
    EXPECT_EQ(read_key_press().scan, key_f10.scan);
    try {
        wait_for_key(-1);
        FAIL() << "the hangup was not thrown";
    } catch (const hangup_received& h) {
        EXPECT_EQ(h.signal, SIGHUP);
    }
    EXPECT_TRUE(hangup_in_progress());
    // The keys queued after it are gone, and no wait runs dry or throws again.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(key_waiting());
        key_press k = read_key_press();
        EXPECT_EQ(k.scan, key_esc.scan);
        EXPECT_EQ(k.ch, key_esc.ch);
    }
    EXPECT_TRUE(term_is_open());
    // A display opened afresh has forgotten it.
    term_open(term_backend::memory);
    EXPECT_FALSE(hangup_in_progress());
    // The endless Escape has stopped too, and an empty queue throws again.
    EXPECT_THROW(read_key_press(), std::runtime_error);
}

TEST_F(memory_backend, cells_clear_and_bounds)
{
    EXPECT_TRUE(term_is_open());
    EXPECT_EQ(term_current_backend(), term_backend::memory);
    term_set_cell(24, 79, 219, 0x1F);
    // The screen has 25 rows and 80 columns, so these three writes fall outside and must be
    // ignored.
    term_set_cell(25, 0, 'X', 0x4E);
    term_set_cell(0, 80, 'X', 0x4E);
    term_set_cell(-1, 3, 'X', 0x4E);
    EXPECT_EQ(term_get_cell(24, 79).ch, 219);
    EXPECT_EQ(term_get_cell(24, 79).attr, 0x1F);
    // Reading outside the screen gives a blank cell.
    EXPECT_EQ(term_get_cell(25, 0).ch, ' ');
    EXPECT_EQ(term_get_cell(0, 79).ch, ' ');
    term_clear();
    EXPECT_EQ(term_get_cell(24, 79).ch, ' ');
    EXPECT_EQ(term_get_cell(24, 79).attr, 0x07);
}

TEST_F(memory_backend, beeps_cursor_and_restore)
{
    // Compared with the count beforehand, so the test does not depend on where the counter starts.
    int before = term_beep_count();
    term_beep();
    term_beep();
    EXPECT_EQ(term_beep_count(), before + 2);
    term_show_cursor(false);
    EXPECT_FALSE(term_cursor_shown());
    term_show_cursor(true);
    EXPECT_TRUE(term_cursor_shown());
    term_restore();
    // A second restore must do no harm.
    term_restore();
    EXPECT_FALSE(term_is_open());
}

TEST_F(memory_backend, end_process_and_end_by_signal_throw_the_exit_code)
{
    try {
        end_process(7);
        // Reached only if end_process comes back, which its callers do not expect.
        FAIL() << "end_process returned";
    } catch (const program_ended& e) {
        EXPECT_EQ(e.code, 7);
    }
    try {
        end_by_signal(SIGTERM);
        FAIL() << "end_by_signal returned";
    } catch (const program_ended& e) {
        // The shell's convention for death by signal: SIGTERM is 15, so the code is 143.
        EXPECT_EQ(e.code, 128 + SIGTERM);
    }
}

}  // namespace
