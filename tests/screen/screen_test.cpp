/*
 * Tests the text helpers, the busy spinner, box drawing, saving and restoring of screen
 * rectangles, and the two ways of printing. The drawing tests put known content on the screen,
 * make the call and read the cells back, often including neighbours that must stay untouched.
 * print_at and print_text_at obey control characters, wrap and can scroll, whereas print_glyphs_at
 * draws each byte as a character and stops at the row's end. The text helpers work on plain
 * strings and buffers, so their tests use no fixture.
 */
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

class screen_test : public ::testing::Test {
protected:
    // The spinner counts its calls across uses and the screen is shared, so both need a known
    // start for the cell and call counts below to hold.
    void SetUp() override { reset_test_state(); }
};

// Fills the whole screen with a pattern that differs from cell to cell.
void fill_pattern()
{
    // Moving one row on changes the letter by one step and the attribute by 3, so content put back
    // in the wrong place shows up. The largest attribute is 24 * 3 + 79 = 151, which fits a byte
    // without wrapping.
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c)
            term_set_cell(r, c, static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r * 3 + c));
}

TEST(text_helpers, trim_and_pad)
{
    struct trim_case { std::string in, out; };
    // Only blanks at the end are removed: a trailing tab stays, and so does a leading blank.
    for (const trim_case& t : std::vector<trim_case>{
             {"AB  ", "AB"}, {"   ", ""}, {"", ""}, {"A\t", "A\t"}, {" A ", " A"}}) {
        std::string s = t.in;
        trim_right(s);
        EXPECT_EQ(s, t.out) << "trim of [" << t.in << "]";
    }
    struct pad_case { std::string in; size_t width; std::string out; };
    // Padding never shortens: "ABC" padded to 2 stays as it is.
    for (const pad_case& p : std::vector<pad_case>{
             {"ABC", 5, "ABC  "}, {"ABC", 2, "ABC"}, {"ABC", 3, "ABC"}, {"", 2, "  "}}) {
        std::string s = p.in;
        pad_right(s, p.width);
        EXPECT_EQ(s, p.out) << "pad of [" << p.in << "] to " << p.width;
    }
}

TEST(text_helpers, fill_chars_leaves_byte_n_and_ends_after_it)
{
    char buf[10] = "ABCDEFGH";
    fill_chars(buf, sizeof buf, '*', 5);
    // Five stars fill bytes 0 to 4, byte 5 keeps its F, and the terminator goes to byte 6. The
    // length is given explicitly because the expected text contains a zero byte.
    EXPECT_EQ(std::string(buf, 8), std::string("*****F\0H", 8));

    char zero[4] = "XYZ";
    fill_chars(zero, sizeof zero, '*', 0);
    EXPECT_EQ(std::string(zero, 3), std::string("X\0Z", 3));

    // The terminator at n + 1 is not written past the stated buffer size.
    char guarded[8] = "ABCDEFG";
    // With a stated size of 6, the terminator would belong at byte 6, just outside, so the G there
    // must survive. In the next call the size of 3 also cuts the fill from five characters to
    // three.
    fill_chars(guarded, 6, '-', 5);
    EXPECT_EQ(std::string(guarded, 7), "-----FG");
    fill_chars(guarded, 3, '+', 5);
    EXPECT_EQ(std::string(guarded, 7), "+++--FG");
}

TEST(text_helpers, format_text_handles_long_results)
{
    // The result is 604 characters long, so a formatter with a smaller fixed buffer would cut it.
    std::string long_arg(600, 'x');
    EXPECT_EQ(format_text("<%s>%d", long_arg.c_str(), 42), "<" + long_arg + ">42");
}

TEST_F(screen_test, busy_spinner_draws_every_thirtieth_call)
{
    // The X marks the cell as untouched: as long as it is still there, the spinner has not drawn.
    term_set_cell(2, 0, 'X', 0x07);
    for (int i = 1; i <= 29; ++i)
        busy_spinner(0, 2, 0x1F);
    EXPECT_EQ(screen_text(2, 0, 1), "X");
    const char expected[] = {'-', '|', '/', '-'};
    for (char glyph : expected) {
        // This is the thirtieth call since the last drawing, or since the start. The glyphs repeat
        // after three drawings, which the second '-' in the list confirms.
        busy_spinner(0, 2, 0x1F);
        EXPECT_EQ(screen_text(2, 0, 1), std::string(1, glyph));
        EXPECT_EQ(screen_attr(2, 0), 0x1F);
        term_set_cell(2, 0, 'X', 0x07);
        for (int i = 1; i <= 29; ++i)
            busy_spinner(0, 2, 0x1F);
        EXPECT_EQ(screen_text(2, 0, 1), "X");
    }
}

// What the spinner shows after `steps` steps taken one way or the other: the
// cell (an X before), then the calls until it draws again and what it draws.
std::string spinner_after(uint64_t steps, bool batched)
{
    // Both ways must start from the same count and glyph, or their results could not be compared.
    // For 31 steps the result is "- 29 |": the dash was drawn at call 30, one call has counted
    // towards the next drawing, and 29 more bring the bar.
    reset_busy_spinner();
    term_set_cell(2, 0, 'X', 0x07);
    if (batched)
        busy_spinner_steps(0, 2, 0x1F, steps);
    else
        for (uint64_t i = 0; i < steps; ++i) busy_spinner(0, 2, 0x1F);
    std::string seen = screen_text(2, 0, 1);
    term_set_cell(2, 0, 'X', 0x07);
    int calls = 0;
    // The limit of 100 ends the loop if the spinner never draws again, so that the test fails
    // instead of hanging.
    while (screen_text(2, 0, 1) == "X" && calls < 100) {
        busy_spinner(0, 2, 0x1F);
        ++calls;
    }
    return seen + " " + std::to_string(calls) + " " + screen_text(2, 0, 1);
}

TEST_F(screen_test, busy_spinner_steps_turn_it_as_that_many_calls)
{
    // Many of the counts lie on or next to a multiple of 30, where being off by one would change
    // whether the glyph is drawn.
    for (uint64_t steps : {0, 1, 29, 30, 31, 59, 60, 95, 29999, 30000, 30029, 30030, 30031, 60100, 90091})
        EXPECT_EQ(spinner_after(steps, true), spinner_after(steps, false)) << steps << " steps";
}

TEST_F(screen_test, busy_spinner_takes_the_column_first)
{
    // This means column 16, row 8, the reverse of screen_text's order. Swapped, the glyph would
    // land on row 16 and the checked cell would stay blank.
    for (int i = 0; i < 30; ++i)
        busy_spinner(16, 8, 0x1F);
    EXPECT_EQ(screen_text(8, 16, 1), "-");
}

TEST_F(screen_test, draw_box_frames_and_fills_with_the_background_colour)
{
    draw_box(box_single, 0x1E, 5, 15, 14, 65);
    EXPECT_EQ(term_get_cell(5, 15).ch, 218);
    EXPECT_EQ(term_get_cell(5, 65).ch, 191);
    EXPECT_EQ(term_get_cell(14, 15).ch, 192);
    EXPECT_EQ(term_get_cell(14, 65).ch, 217);
    EXPECT_EQ(term_get_cell(5, 40).ch, 196);
    EXPECT_EQ(term_get_cell(9, 15).ch, 179);
    EXPECT_EQ(term_get_cell(9, 65).ch, 179);
    EXPECT_EQ(screen_attr(5, 15), 0x1E);
    for (int r = 6; r <= 13; ++r)
        for (int c = 16; c <= 64; ++c) {
            ASSERT_EQ(term_get_cell(r, c).ch, 219) << r << "," << c;
            // The inside consists of solid blocks, which show the foreground colour. The
            // background of 0x1E, its high digit 1, therefore becomes the foreground of the fill:
            // 0x01.
            ASSERT_EQ(screen_attr(r, c), 0x01) << r << "," << c;
        }
    // One cell above and one cell to the right of the box must still be blank.
    EXPECT_EQ(screen_text(4, 15, 1), " ");
    EXPECT_EQ(screen_text(9, 66, 1), " ");
}

TEST_F(screen_test, box_styles_pick_their_frame_characters)
{
    struct style_case { int style; std::array<uint8_t, 6> chars; };  // TL TR BL BR vertical horizontal
    for (const style_case& s : std::vector<style_case>{
             {box_double, {201, 187, 200, 188, 186, 205}},
             {box_single, {218, 191, 192, 217, 179, 196}},
             {box_fill, {219, 219, 219, 219, 219, 219}},
             {box_list, {213, 184, 212, 190, 179, 205}}}) {
        // All the styles are drawn in the same place, so without clearing, a frame part that was
        // not drawn could pass as the one from the case before.
        term_clear();
        draw_box(s.style, 0x4E, 2, 3, 6, 9);
        EXPECT_EQ(term_get_cell(2, 3).ch, s.chars[0]) << s.style;
        EXPECT_EQ(term_get_cell(2, 9).ch, s.chars[1]) << s.style;
        EXPECT_EQ(term_get_cell(6, 3).ch, s.chars[2]) << s.style;
        EXPECT_EQ(term_get_cell(6, 9).ch, s.chars[3]) << s.style;
        EXPECT_EQ(term_get_cell(4, 3).ch, s.chars[4]) << s.style;
        EXPECT_EQ(term_get_cell(6, 5).ch, s.chars[5]) << s.style;
    }
}

TEST_F(screen_test, box_without_inside_keeps_its_frame)
{
    // Rows 3 and 4 are both frame, leaving no row to fill. A fill that did not allow for this
    // could overwrite an edge.
    draw_box(box_single, 0x70, 3, 10, 4, 20);
    EXPECT_EQ(term_get_cell(3, 15).ch, 196);
    EXPECT_EQ(term_get_cell(4, 15).ch, 196);
    EXPECT_EQ(screen_attr(4, 15), 0x70);
}

TEST_F(screen_test, save_and_restore_round_trip)
{
    fill_pattern();
    std::vector<screen_cell> before;
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c)
            before.push_back(term_get_cell(r, c));
    // A cell takes two bytes, so this rectangle of 7 rows by 56 columns needs 784 of them and fits
    // easily.
    std::vector<uint8_t> buffer(4010, 0);
    save_screen_rect(buffer, 8, 10, 14, 65);
    draw_box(box_double, 0x4E, 8, 10, 14, 65);
    restore_screen_rect(buffer, 8, 10, 14, 65);
    // Compares the whole screen and not just the rectangle, so a write outside it by the save, the
    // box or the restore is noticed too.
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c) {
            const screen_cell& b = before[static_cast<size_t>(r * screen_cols + c)];
            ASSERT_EQ(term_get_cell(r, c).ch, b.ch) << r << "," << c;
            ASSERT_EQ(term_get_cell(r, c).attr, b.attr) << r << "," << c;
        }
}

TEST_F(screen_test, rectangle_larger_than_buffer_saves_only_what_fits)
{
    fill_pattern();
    // Twenty bytes hold ten cells, character first and attribute second, so the last byte is the
    // attribute of column 9. The full screen would need 4000.
    std::vector<uint8_t> buffer(20, 0);
    save_screen_rect(buffer, 0, 0, 24, 79);
    ASSERT_EQ(buffer.size(), 20u);
    EXPECT_EQ(buffer[0], term_get_cell(0, 0).ch);
    EXPECT_EQ(buffer[19], term_get_cell(0, 9).attr);
    term_clear();
    // Restoring stops at the end of the buffer as well: column 9 comes back, while column 10 stays
    // as term_clear left it.
    restore_screen_rect(buffer, 0, 0, 24, 79);
    EXPECT_EQ(term_get_cell(0, 9).ch, static_cast<uint8_t>('A' + 9));
    EXPECT_EQ(screen_text(0, 10, 1), " ");
}

TEST_F(screen_test, print_at_wraps_and_cuts_at_89)
{
    std::string text(100, 'x');
    // Repeating digits make the position of each character visible, so a shifted wrap would not
    // pass.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('0' + i % 10);
    print_at(3, 0, 0x1E, "%s", text.c_str());
    EXPECT_EQ(screen_text(3), text.substr(0, 80));
    // Of the 89 characters kept, 80 fill row 3 and 9 go on to row 4. The blank after them shows
    // that the rest was dropped.
    EXPECT_EQ(screen_text(4, 0, 10), text.substr(80, 9) + " ");
    EXPECT_EQ(screen_attr(4, 8), 0x1E);

    print_at(6, 75, 0x07, "%s", "ABCDEFG");
    EXPECT_EQ(screen_text(6, 75, 5), "ABCDE");
    EXPECT_EQ(screen_text(7, 0, 3), "FG ");
}

TEST_F(screen_test, print_past_the_last_row_scrolls)
{
    print_text_at(1, 0, 0x07, "second row");
    // XYZ fills the last three columns of the last row. W wraps below it, so the screen moves up
    // by one: XYZ ends on row 23 and the text from row 1 on row 0.
    print_text_at(24, 77, 0x07, "XYZW");
    EXPECT_EQ(screen_text(0, 0, 10), "second row");
    EXPECT_EQ(screen_text(23, 77, 3), "XYZ");
    EXPECT_EQ(screen_text(24, 0, 2), "W ");
}

TEST_F(screen_test, control_characters_act)
{
    struct control_case {
        std::string text;
        int row, col;
        std::string expected;   // the row from the start column, as many cells as given
    };
    // A backspace steps back without erasing, so C replaces B. A tab moves on to column 8, a
    // carriage return goes back to column 0, and 0x0b and 0x0c take no cell. The B after 0x0c is a
    // separate literal because it would otherwise count as a hex digit.
    for (const control_case& c : std::vector<control_case>{
             {"AB\bC", 5, 0, "AC  "},
             {"A\tB", 5, 0, "A       B"},
             {"AB\rC", 5, 0, "CB"},
             {"A\x0b\x0c" "B", 5, 0, "AB "},
             {"\x18\x19", 5, 0, "\x18\x19"},
         }) {
        term_clear();
        print_text_at(c.row, c.col, 0x07, c.text);
        EXPECT_EQ(screen_text(c.row, c.col, static_cast<int>(c.expected.size())), c.expected) << c.text;
    }

    term_clear();
    // A line feed goes down one row but keeps the column. A at column 3 leaves the cursor at
    // column 4, so B appears there on row 6.
    print_text_at(5, 3, 0x07, "A\nB");
    EXPECT_EQ(screen_text(5, 3, 2), "A ");
    EXPECT_EQ(screen_text(6, 3, 2), " B");

    int bells = term_beep_count();
    term_clear();
    print_text_at(5, 0, 0x07, "A\aB");
    // The bell sounds once and takes no cell, so A and B end up side by side.
    EXPECT_EQ(term_beep_count(), bells + 1);
    EXPECT_EQ(screen_text(5, 0, 3), "AB ");
}

TEST_F(screen_test, glyph_writes_draw_every_byte_in_its_own_cell)
{
    struct glyph_case {
        std::string text;
        int col;
        std::string expected;   // the row from the start column, as many cells as given
    };
    // The blank at the end of most expected texts shows that nothing was drawn beyond the last
    // byte. The text with a zero byte is built with its length, as it would otherwise end after
    // the x.
    for (const glyph_case& c : std::vector<glyph_case>{
             {"A\tB", 0, "A\tB "},
             {"A\aB", 0, "A\aB "},
             {"\b\r\n\x0b\x0c", 2, "\b\r\n\x0b\x0c "},
             {std::string("x\0y", 3), 0, std::string("x\0y ", 4)},
             {"ABCDEFG", 75, "ABCDE"},   // cut at the row's end, nothing wraps
         }) {
        term_clear();
        const int bells = term_beep_count();
        print_glyphs_at(5, c.col, 0x1E, c.text);
        EXPECT_EQ(screen_text(5, c.col, static_cast<int>(c.expected.size())), c.expected) << c.text;
        EXPECT_EQ(screen_attr(5, c.col), 0x1E);
        // A wrap or an obeyed line feed would leave something on the next row.
        EXPECT_EQ(screen_text(6), std::string(80, ' ')) << c.text;
        EXPECT_EQ(term_beep_count(), bells) << c.text;
    }
    // Nothing scrolls on the last row either.
    term_clear();
    print_text_at(0, 0, 0x07, "top");
    // Ten of the twenty bytes fit between column 70 and the row's end. If one of them acted as a
    // line feed, the screen would scroll and "top" would leave row 0.
    print_glyphs_at(24, 70, 0x07, std::string(20, '\n'));
    EXPECT_EQ(screen_text(0, 0, 3), "top");
}

}  // namespace
