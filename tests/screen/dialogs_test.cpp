/*
 * Tests the boxes and the line editor by queueing keys and then looking at the result, the keys
 * left over and the screen. With enough keys a dialog runs to its end, and the screen can be
 * compared with a snapshot taken before it. With too few it throws std::runtime_error while
 * waiting, which leaves it drawn so that single cells can be checked. Keys, screen and bell
 * counter are shared by the whole program, so a test with several cases resets the state before
 * each one, then takes the snapshot, and only then runs the dialog.
 */
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/run_state.h"
#include "platform/platform.h"
#include "screen/dialogs.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

// A screen full of distinct cells, to see what a dialog leaves behind.
std::vector<screen_cell> fill_and_snapshot()
{
    std::vector<screen_cell> cells;
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c) {
            // Letter and attribute both depend on the position, so a block put back one row or
            // column off is noticed. Cell (0,0) is "a" with attribute 0, (0,1) is "b" with 1 and
            // (1,0) is "h" with 1.
            term_set_cell(r, c, static_cast<uint8_t>('a' + (r * 7 + c) % 26), static_cast<uint8_t>(r + c));
            cells.push_back(term_get_cell(r, c));
        }
    return cells;
}

// Compares the screen with a snapshot in the row by row order fill_and_snapshot stored it. An
// ASSERT stops at the first differing cell instead of reporting a whole screen of them, but it
// leaves only this helper and not the calling test.
void expect_screen(const std::vector<screen_cell>& cells)
{
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c) {
            const screen_cell& want = cells[static_cast<size_t>(r * screen_cols + c)];
            ASSERT_EQ(term_get_cell(r, c).ch, want.ch) << r << "," << c;
            ASSERT_EQ(term_get_cell(r, c).attr, want.attr) << r << "," << c;
        }
}

std::vector<key_press> typed(std::string_view text)
{
    std::vector<key_press> keys;
    // The cast keeps characters above 127 from turning negative where char is signed.
    for (char c : text)
        keys.push_back(key_for_char(static_cast<uint8_t>(c)));
    return keys;
}

// Joins two key sequences, so that a case can be written as typed text followed by special keys.
// The left side is a copy and can be extended freely. A bare braced list cannot be an operand in
// C++, hence the std::vector{...} in the tables.
std::vector<key_press> operator+(std::vector<key_press> a, const std::vector<key_press>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void queue(const std::vector<key_press>& keys)
{
    for (const key_press& k : keys)
        term_push_key(k);
}

// Needs no scratch directory: the tests here write no files, only keys and screen cells.
class dialogs_test : public ::testing::Test {
protected:
    void SetUp() override { reset_test_state(); }
};

TEST_F(dialogs_test, ask_yes_no_answers)
{
    // One question: the button selected at the start (0 is Yes, 1 is No), the keys queued, the
    // answer and how many keys must remain. A key placed after the deciding one shows that the
    // question ended without it.
    struct yes_no_case {
        int default_choice;
        std::vector<key_press> keys;
        int expected;
        size_t keys_left;
    };
    // The first value is the scan code, the second the character. This key has the scan code of
    // the left arrow but carries a digit, and the question ignores it: No stays selected and Enter
    // gives No.
    const key_press keypad_4{75, '4'};
    // Only the scan code is set and there is no character, so this does not count as Escape. The
    // Enter after it still answers Yes.
    const key_press esc_scan_only{1, 0};
    // Arrows and the space bar move between the buttons and wrap, so two steps from Yes lead back
    // to Yes. Y, N and Escape answer at once in either case of the letter, which leaves a
    // following Enter in the queue. Other letters are ignored.
    for (const yes_no_case& c : std::vector<yes_no_case>{
             {1, {key_enter}, answer_no, 0},
             {0, {key_enter}, answer_yes, 0},
             {1, {key_left, key_enter}, answer_yes, 0},
             {0, {key_right, key_enter}, answer_no, 0},
             {0, {key_right, key_right, key_enter}, answer_yes, 0},
             {0, {key_esc, key_enter}, answer_escape, 1},
             {1, {key_left, key_esc}, answer_escape, 0},
             {1, typed("Y") + std::vector{key_enter}, answer_yes, 1},
             {0, typed("n") + std::vector{key_enter}, answer_no, 1},
             {1, typed("y"), answer_yes, 0},
             {0, typed("N"), answer_no, 0},
             {1, {key_space, key_space, key_enter}, answer_no, 0},
             {1, {key_space, key_enter}, answer_yes, 0},
             {1, {keypad_4, key_enter}, answer_no, 0},
             {0, {esc_scan_only, key_enter}, answer_yes, 0},
             {0, typed("xq") + std::vector{key_enter}, answer_yes, 0},
         }) {
        reset_test_state();
        std::vector<screen_cell> before = fill_and_snapshot();
        queue(c.keys);
        EXPECT_EQ(ask_yes_no("Do you want to generate requests before quiting?", c.default_choice), c.expected)
            << "default " << c.default_choice << ", " << c.keys.size() << " keys";
        EXPECT_EQ(term_pending_keys(), c.keys_left);
        expect_screen(before);
    }
}

TEST_F(dialogs_test, ask_yes_no_frames_the_selected_button)
{
    const colour_scheme& col = run.colours;
    std::string message = "Would you like to add any file requests?";
    EXPECT_THROW(ask_yes_no(message, 1), std::runtime_error);
    EXPECT_EQ(term_get_cell(8, 10).ch, 201);
    EXPECT_EQ(term_get_cell(14, 65).ch, 188);
    // The text is centred in 75 columns, not 80. This message has 40 characters and starts in
    // column (75 - 40) / 2 = 17.
    int col_msg = (75 - static_cast<int>(message.size())) / 2;
    EXPECT_EQ(screen_text(10, col_msg, static_cast<int>(message.size())), message);
    EXPECT_EQ(screen_attr(10, col_msg), col.message);
    EXPECT_EQ(screen_text(12, 31, 5), " Yes ");
    EXPECT_EQ(screen_text(12, 40, 4), " No ");
    EXPECT_EQ(screen_attr(12, 31), col.button);
    EXPECT_EQ(screen_attr(12, 40), col.button);
    // The frame around " No ", the hidden frame around " Yes ".
    EXPECT_EQ(term_get_cell(11, 39).ch, 218);
    EXPECT_EQ(term_get_cell(13, 44).ch, 217);
    EXPECT_EQ(screen_attr(11, 39), col.message);
    EXPECT_EQ(term_get_cell(11, 30).ch, 219);
    // Dividing by 16 moves the background colour of a text attribute into the foreground: 0x1F
    // becomes 0x01. A block drawn that way has the colour of the box's background, and so the
    // frame cannot be seen.
    EXPECT_EQ(screen_attr(11, 30), col.message / 16);

    reset_test_state();
    // One step to the left exchanges the two frames, while the button texts stay in place. Each
    // frame is one column wider than its button on both sides: 30 to 36 around " Yes ", 39 to 44
    // around " No ".
    push_keys({key_left});
    EXPECT_THROW(ask_yes_no(message, 1), std::runtime_error);
    EXPECT_EQ(term_get_cell(11, 30).ch, 218);
    EXPECT_EQ(term_get_cell(13, 36).ch, 217);
    EXPECT_EQ(term_get_cell(11, 39).ch, 219);
    EXPECT_EQ(screen_attr(11, 39), col.message / 16);
    EXPECT_EQ(screen_text(12, 31, 5), " Yes ");
}

TEST_F(dialogs_test, show_message_waits_for_any_key_and_restores)
{
    // Without a key the box stays open, with the text in row 12 and the key hint set into the
    // bottom border, row 14.
    EXPECT_THROW(show_message("This file has already been requested!"), std::runtime_error);
    std::string text = "This file has already been requested!";
    int col = (75 - static_cast<int>(text.size())) / 2;
    EXPECT_EQ(screen_text(12, col, static_cast<int>(text.size())), text);
    EXPECT_EQ(screen_text(14, 31, 15), " Press any key ");
    EXPECT_EQ(screen_attr(14, 31), run.colours.status);
    EXPECT_EQ(term_get_cell(10, 5).ch, 213);
    EXPECT_EQ(term_get_cell(14, 70).ch, 190);

    reset_test_state();
    std::vector<screen_cell> before = fill_and_snapshot();
    // A function key has no character, yet it must close the box like any other key.
    push_keys({key_f1});
    show_message("Error %d : %s", 2, "Cannot open CONTROL.DAT from your QWK packet!");
    EXPECT_EQ(term_pending_keys(), 0u);
    expect_screen(before);
}

TEST_F(dialogs_test, show_message_breaks_a_long_message_inside_the_frame)
{
    struct long_case {
        std::string text, first, second;
    };
    // A row holds up to 63 characters. In the first text the break comes after 59, because " file"
    // would make 64; in the second it comes after 60, as " when" would make 65. The blank at the
    // break is dropped, and each row is centred by its own length.
    const long_case cases[] = {
        {"No caller name is known for BBS LONGNAME. Import one of its file lists again.",
         "No caller name is known for BBS LONGNAME. Import one of its", "file lists again."},
        // Longer than one row and a half: nothing of it may be lost.
        {"Tarvek is already writing the REP packet of MYBBS; try again when the other copy has finished.",
         "Tarvek is already writing the REP packet of MYBBS; try again", "when the other copy has finished."},
    };
    for (const long_case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_test_state();
        // The first argument is a printf format, so a finished text goes through "%s"; a percent
        // sign in it would otherwise be read as a conversion.
        EXPECT_THROW(show_message("%s", c.text.c_str()), std::runtime_error);
        const int first_len = static_cast<int>(c.first.size());
        const int second_len = static_cast<int>(c.second.size());
        EXPECT_EQ(screen_text(12, (75 - first_len) / 2, first_len), c.first);
        EXPECT_EQ(screen_text(13, (75 - second_len) / 2, second_len), c.second);
        // The text must not overwrite the sides, not even in the row under the top border.
        for (int row = 11; row <= 13; ++row) {
            EXPECT_EQ(term_get_cell(row, 5).ch, 179) << row;
            EXPECT_EQ(term_get_cell(row, 70).ch, 179) << row;
        }
    }
}

// The text on a row between the message box's sides, without the blanks
// (and the fill) around it.
std::string inside_text(int row)
{
    // Reads the 64 columns from 6 to 69, inside the sides at 5 and 70. A row with nothing but
    // blanks and fill gives an empty string.
    std::string text = screen_text(row, 6, 64);
    const size_t first = text.find_first_not_of(" \xDB");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \xDB");
    return text.substr(first, last - first + 1);
}

TEST_F(dialogs_test, a_message_box_grows_to_the_rows_its_text_needs)
{
    // Made so that each kind of break occurs: the 60 d's and their slash fit into one row of 63,
    // the 70 x's do not.
    const std::string folder = "/home/caller/" + std::string(60, 'd') + "/mail/qwk-packets-from-the-bbs/" +
                               std::string(70, 'x') + "/down";
    // The expected frame follows from the number of text rows: both borders and one blank row
    // under the top are added. Five rows need 8 lines, 8 to 15; three need 6, 9 to 14.
    struct grow_case {
        std::string text;
        int top, bottom;               // the frame's rows
        std::vector<std::string> rows; // the text's rows, from top + 2
    };
    // In the first case "/home/caller/" ends the first row with 42 characters, since the 61 of the
    // next part no longer fit. The x's start a row of their own, are cut after 63, and the other 7
    // share the last row with the rest of the message. In the second case the 70 F's are split in
    // the same way, 63 and 7.
    const std::vector<grow_case> cases = {
        // A long folder is broken after a slash; the name after it is kept.
        {"No QWK packets were found in " + folder + " (no CONFIG.OLX, CONFIG.MR or ~/.mmailrc).",
         8, 15,
         {"No QWK packets were found in /home/caller/", std::string(60, 'd') + "/",
          "mail/qwk-packets-from-the-bbs/", std::string(63, 'x'),
          std::string(7, 'x') + "/down (no CONFIG.OLX, CONFIG.MR or ~/.mmailrc)."}},
        // A word longer than a row is cut at the row's width.
        {"Error 2 : Cannot open input file list: " + std::string(70, 'F') + ".TXT",
         9, 14,
         {"Error 2 : Cannot open input file list:", std::string(63, 'F'), std::string(7, 'F') + ".TXT"}},
    };
    for (const grow_case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_test_state();
        EXPECT_THROW(show_message("%s", c.text.c_str()), std::runtime_error);
        EXPECT_EQ(term_get_cell(c.top, 5).ch, 213);
        EXPECT_EQ(term_get_cell(c.bottom, 70).ch, 190);
        EXPECT_EQ(screen_text(c.bottom, 31, 15), " Press any key ");
        // The row under the top border stays blank, which is why the text is read from top + 2.
        EXPECT_EQ(inside_text(c.top + 1), "");
        for (int row = c.top + 1; row < c.bottom; ++row) {
            EXPECT_EQ(term_get_cell(row, 5).ch, 179) << row;
            EXPECT_EQ(term_get_cell(row, 70).ch, 179) << row;
        }
        std::vector<std::string> shown;
        for (int row = c.top + 2; row < c.bottom; ++row)
            shown.push_back(inside_text(row));
        EXPECT_EQ(shown, c.rows);
    }

    // The box gives back every cell it covered.
    reset_test_state();
    // The first case has the taller box, so this also covers the rows that a box of normal height
    // does not touch.
    const std::vector<screen_cell> before = fill_and_snapshot();
    push_keys({key_enter});
    show_message("%s", cases[0].text.c_str());
    expect_screen(before);

    // A text too long for the screen fills it and no more.
    reset_test_state();
    // 40 full rows of text, but the screen has 25. With both borders and the blank row taken off,
    // rows 2 to 23 are left for 22 of them, and the remainder is not shown.
    const std::string huge(40 * 63, 'h');
    EXPECT_THROW(show_message("%s", huge.c_str()), std::runtime_error);
    EXPECT_EQ(term_get_cell(0, 5).ch, 213);
    EXPECT_EQ(term_get_cell(24, 70).ch, 190);
    EXPECT_EQ(inside_text(2), std::string(63, 'h'));
    EXPECT_EQ(inside_text(23), std::string(63, 'h'));
}

TEST_F(dialogs_test, edit_line_keys)
{
    // One editing session: the text at the start, the length of the field, the keys, and then the
    // result code, the text handed back and the number of beeps.
    struct edit_case {
        const char* name;
        std::string initial;
        int length;
        std::vector<key_press> keys;
        int result;
        std::string text;
        int beeps;
    };
    const std::vector<key_press> enter{key_enter};
    // Has only a scan code and no character, and must end the field just as Tab does.
    const key_press shift_tab{15, 0};
    // Carries character 127 instead of the usual backspace character, but has to delete in the
    // same way.
    const key_press ctrl_backspace{14, 127};
    // Keypad keys carry a digit or a point together with the scan code. Where the scan code has a
    // meaning in the editor, it wins over the character, unlike in ask_yes_no.
    const key_press pad_home{71, '7'}, pad_end{79, '1'}, pad_left{75, '4'}, pad_right{77, '6'};
    // The up key means nothing to a single line, so its character is typed. In the "keypad keys
    // edit" case "ABC" becomes "AC", then "XAC" after the X, and "X8AC" after this key.
    const key_press pad_ins{82, '0'}, pad_del{83, '.'}, pad_up{72, '8'};
    // The cursor can stand on one cell more than the field is long. End goes there even if the
    // text is shorter, and typing or moving right from it only beeps, as the 13th character in a
    // field of 12 does. Inserting before that cell pushes the last character out without a beep.
    // In overwrite mode Backspace leaves a blank instead of closing the gap. Alt-R brings back
    // what Alt-C cleared, and gives an empty text if nothing was cleared before. Enter and Tab
    // hand the text back, Escape does not.
    const std::vector<edit_case> cases{
        {"13 characters into 12", "", 12, typed("ABCDEFGHIJKLM") + enter, edit_enter, "ABCDEFGHIJKL", 1},
        {"insert pushes the last out", "ABCDEFGHIJKL", 12, typed("X") + enter, edit_enter, "XABCDEFGHIJK", 0},
        {"right twice, del twice", "", 12,
         typed("abc") + std::vector{key_right, key_right, key_del, key_del, key_enter}, edit_enter, "abc", 0},
        {"backspace at the first cell", "AB", 12, {key_backspace, key_enter}, edit_enter, "AB", 1},
        {"left at the first cell", "AB", 12, {key_left, key_enter}, edit_enter, "AB", 1},
        {"right on the end cell", "AB", 4, {key_end, key_right, key_enter}, edit_enter, "AB", 1},
        {"typing on the end cell", "ABCD", 4, {key_end, key_for_char('x'), key_enter}, edit_enter, "ABCD", 1},
        {"alt-c clears", "HELLO", 12, {key_alt_c, key_enter}, edit_enter, "", 0},
        {"alt-c then alt-r brings it back", "HELLO", 12, {key_alt_c, key_alt_r, key_enter}, edit_enter, "HELLO", 0},
        {"alt-r before alt-c blanks", "HELLO", 12, {key_alt_r, key_enter}, edit_enter, "", 0},
        {"c and r typed are letters", "", 12, typed("cr") + enter, edit_enter, "cr", 0},
        {"esc keeps the caller's text", "KEEP", 12, typed("XY") + std::vector{key_esc}, edit_escape, "KEEP", 0},
        {"tab copies the text back", "AB", 12, typed("C") + std::vector{key_tab}, edit_tab, "CAB", 0},
        {"shift-tab is tab", "AB", 12, {shift_tab}, edit_tab, "AB", 0},
        {"backspace in the text", "ABCD", 12, {key_right, key_right, key_backspace, key_enter}, edit_enter, "ACD", 0},
        {"ctrl-backspace is backspace", "ABC", 12, {key_right, key_right, ctrl_backspace, key_enter}, edit_enter, "AC", 0},
        {"backspace from the end cell", "ABCD", 4, {key_end, key_backspace, key_enter}, edit_enter, "ABC", 0},
        {"overwrite mode", "ABC", 12, typed("") + std::vector{key_ins, key_for_char('X'), key_enter}, edit_enter, "XBC", 0},
        {"backspace in overwrite mode", "ABC", 12, {key_right, key_ins, key_backspace, key_enter}, edit_enter, " BC", 0},
        {"del on the end cell", "AB", 12, {key_end, key_del, key_enter}, edit_enter, "AB", 0},
        {"typing past the text end", "AB", 12, std::vector{key_right, key_right, key_right, key_right} + typed("C") + enter,
         edit_enter, "AB  C", 0},
        {"extended keys beep", "AB", 12, {key_f1, key_up, key_enter}, edit_enter, "AB", 2},
        {"control characters beep", "AB", 12, {key_press{0, 1}, key_enter}, edit_enter, "AB", 1},
        {"keypad keys edit", "ABC", 12, {pad_right, pad_del, pad_left, key_for_char('X'), pad_up, key_enter},
         edit_enter, "X8AC", 0},
        {"keypad home, end and ins", "AB", 12, {pad_end, pad_home, pad_ins, key_for_char('Z'), key_enter},
         edit_enter, "ZB", 0},
        {"initial text cut to the field", "ABCDEFGH", 5, enter, edit_enter, "ABCDE", 0},
        {"trailing blanks dropped", "AB   ", 12, enter, edit_enter, "AB", 0},
        {"code page characters are typed", "", 12, {key_press{0, 0x82}, key_press{0, 0xFF}, key_enter},
         edit_enter, "\x82\xFF", 0},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_test_state();
        queue(c.keys);
        std::string text = c.initial;
        // Beeps are counted from here, so the case does not depend on the counter's earlier value.
        int bells = term_beep_count();
        EXPECT_EQ(edit_line(text, 12, 39, c.length, run.colours.window, 1000, false), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(term_beep_count() - bells, c.beeps);
        // The last key of each case must end the session, with none skipped and none left over.
        EXPECT_EQ(term_pending_keys(), 0u);
    }
}

TEST_F(dialogs_test, after_a_hangup_every_box_is_left_as_by_escape)
{
    // The two letters come before the hangup in the queue, so the edit is already under way when
    // it arrives. The exception must not let the half-edited text reach the caller.
    queue(typed("ab"));
    term_push_hangup(SIGTERM);
    std::string text = "KEEP";
    EXPECT_THROW(edit_line(text, 12, 39, 12, run.colours.window, 1000, false), hangup_received);
    EXPECT_EQ(text, "KEEP");

    // From now on no box waits: each ends at once, as Escape ends it (the boxes leave the screen as it was).
    EXPECT_EQ(edit_line(text, 12, 39, 12, run.colours.window, 1000, false), edit_escape);
    std::vector<screen_cell> before = fill_and_snapshot();
    // Yes is the default here and the result is still Escape, so a hangup can never be taken for
    // consent.
    EXPECT_EQ(ask_yes_no("Do you want to generate requests before quiting?", answer_yes), answer_escape);
    EXPECT_EQ(prompt_box(text, "", "Enter Search String : ", 17, 39, 20, false), edit_escape);
    EXPECT_EQ(text, "KEEP");
    show_message("Error %d : %s", 10, "Unsuccesful write to disk. Please check!");
    expect_screen(before);
}

TEST_F(dialogs_test, edit_line_draws_the_field_and_its_cursor)
{
    std::string text = "AB";
    push_keys({key_right});
    EXPECT_THROW(edit_line(text, 12, 39, 20, run.colours.window, 1000, false), std::runtime_error);
    // The cursor mark covers the "B" it stands on. The field has 20 cells from column 39, and its
    // extra end cell is column 59, which must have the field's colour too. The 22nd character read
    // is already outside the field.
    EXPECT_EQ(screen_text(12, 39, 22), "A\xFE" + std::string(19, ' ') + " ");
    EXPECT_EQ(screen_attr(12, 39), run.colours.window);
    EXPECT_EQ(screen_attr(12, 59), run.colours.window);

    reset_test_state();
    // Overwrite mode shows another cursor mark, the full block. The text is still "AB", because
    // the first call threw before handing anything back.
    push_keys({key_ins});
    EXPECT_THROW(edit_line(text, 12, 39, 20, run.colours.window, 1000, false), std::runtime_error);
    EXPECT_EQ(term_get_cell(12, 39).ch, 219);
    EXPECT_EQ(screen_text(12, 40, 1), "B");
}

TEST_F(dialogs_test, password_prompt_masks_and_upper_cases)
{
    std::string password;
    // The blank inside is deliberate: blanks are shown as they are and only other characters
    // become stars, so the field reads "** ****" before the cursor.
    queue(typed("se cret"));
    EXPECT_THROW(ask_file_password(password, "FILE.ZIP    extra"), std::runtime_error);
    // The title holds just the file name with a blank on each side. Whatever follows the name in
    // the argument is left out, and the border goes on directly at column 17.
    EXPECT_EQ(screen_text(10, 7, 10), " FILE.ZIP ");
    EXPECT_EQ(screen_text(10, 17, 1), "\xCD");
    EXPECT_EQ(screen_text(12, 10, 34), "Please Enter Filename Password  : ");
    EXPECT_EQ(screen_text(12, 44, 8), "** ****\xFE");
    EXPECT_EQ(screen_attr(12, 44), run.colours.window);

    reset_test_state();
    std::vector<screen_cell> before = fill_and_snapshot();
    queue(typed("secret") + std::vector{key_enter});
    // The field starts with the caller's text, so the string has to be empty for the result to be
    // the typed password alone.
    password.clear();
    ask_file_password(password, "FILE.ZIP");
    EXPECT_EQ(password, "SECRET");
    expect_screen(before);

    // Room for 14 characters in the field.
    reset_test_state();
    // 16 letters for 14 places: the last two are refused with a beep each.
    queue(typed("abcdefghijklmnop") + std::vector{key_enter});
    password.clear();
    int bells = term_beep_count();
    ask_file_password(password, "FILE.ZIP");
    EXPECT_EQ(password, "ABCDEFGHIJKLMN");
    EXPECT_EQ(term_beep_count() - bells, 2);

    // Esc keeps the old password, trimmed and upper-cased.
    reset_test_state();
    // Escape discards the "zz", but the old value is still trimmed and upper-cased, so the
    // caller's string can change even when the user cancels.
    queue(typed("zz") + std::vector{key_esc});
    password = "old pw  ";
    ask_file_password(password, "FILE.ZIP");
    EXPECT_EQ(password, "OLD PW");
}

TEST_F(dialogs_test, prompt_box_layout)
{
    std::string text;
    // The label starts in column 17 and has 22 characters, so it ends just before the field at
    // column 39.
    EXPECT_THROW(prompt_box(text, "", "Enter Search String : ", 17, 39, 20, false), std::runtime_error);
    EXPECT_EQ(term_get_cell(10, 5).ch, 213);
    EXPECT_EQ(term_get_cell(10, 70).ch, 184);
    // With an empty title the border runs through column 7, where a title would start.
    EXPECT_EQ(term_get_cell(10, 7).ch, 205);
    EXPECT_EQ(screen_text(12, 17, 22), "Enter Search String : ");
    EXPECT_EQ(screen_attr(12, 17), run.colours.message);
    EXPECT_EQ(term_get_cell(12, 39).ch, 254);
    EXPECT_EQ(screen_attr(12, 40), run.colours.window);
    // 39 + 20 = 59 is the end cell, the last one in the field's colour. Column 60 belongs to the
    // box again.
    EXPECT_EQ(screen_attr(12, 59), run.colours.window);
    EXPECT_EQ(screen_attr(12, 60), run.colours.message / 16);

    reset_test_state();
    std::vector<screen_cell> before = fill_and_snapshot();
    queue(typed("MODEM") + std::vector{key_enter});
    // Another layout with the same rule: a label of 34 characters from column 10 leads up to the
    // field at 44.
    EXPECT_EQ(prompt_box(text, "", "Please Enter Requested Filename : ", 10, 44, 12, false), edit_enter);
    EXPECT_EQ(text, "MODEM");
    expect_screen(before);
}

TEST_F(dialogs_test, wait_box_layouts)
{
    // The expected columns: both sides of the frame, and the last column of the area that is
    // saved. That area reaches five columns past the right side.
    struct wait_case {
        bool wide;
        int left, right, saved_right;
    };
    for (const wait_case& w : std::vector<wait_case>{{false, 5, 70, 75}, {true, 4, 71, 76}}) {
        reset_test_state();
        std::vector<screen_cell> before = fill_and_snapshot();
        // This box does not wait for a key; it returns at once and stays until wait_box_close. The
        // caller can work in between, so each open needs its close.
        wait_box_open("Packing file requests using PKZIP", 22, w.wide);
        EXPECT_EQ(term_get_cell(10, w.left).ch, 213) << w.wide;
        EXPECT_EQ(term_get_cell(14, w.right).ch, 190) << w.wide;
        // The cell just left of the frame must still be the old one, which shows that the wide box
        // grows by one column only.
        EXPECT_EQ(term_get_cell(12, w.left - 1).ch, before[12 * 80 + w.left - 1].ch) << w.wide;
        EXPECT_EQ(screen_text(12, 22, 33), "Packing file requests using PKZIP");
        EXPECT_EQ(screen_attr(12, 22), run.colours.message);
        EXPECT_EQ(screen_text(14, 33, 13), " Please wait ");
        EXPECT_EQ(screen_attr(14, 33), run.colours.status);
        // Whatever is drawn beside the box inside the saved rectangle comes back too.
        term_set_cell(11, w.saved_right, '#', 0x07);
        wait_box_close();
        expect_screen(before);
    }
}

}  // namespace
