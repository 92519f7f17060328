/*
 * Drives the pick lists through creation, filling, movement, letter jumps, sorting and slot reuse,
 * and compares both their fields and the cells on screen with what is expected. A list is
 * addressed by the slot number that pick_list_create returns, while home, end, sort and the
 * current text work on active_list. Most tests therefore create a list, add items, show it and
 * only then move the bar. The table-driven tests reset the shared state for each case, so that
 * every case starts with the same slots and a clean screen.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/run_state.h"
#include "platform/platform.h"
#include "screen/pick_list.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

class pick_list_test : public ::testing::Test {
protected:
    // Slot numbers, the active list and the screen are shared state. The creation test relies on
    // the reset when it expects its first list in slot 0.
    void SetUp() override { reset_test_state(); }

    // A list framed like the File Areas list (inner width 45, page of 7) with `n` items.
    int make_list(int n)
    {
        // The frame takes one cell on each side: columns 0 and 46 leave 45 inside, rows 2 and 10
        // leave 7.
        int slot = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
        for (int i = 0; i < n; ++i)
            pick_list_add(slot, "Item %02d", i);
        // Needed for the calls that take no slot, such as pick_list_home and pick_list_end.
        active_list = slot;
        pick_list_show(slot);
        return slot;
    }
};

// Builds the text that make_list gives item i, padded to the inner width of 45. The format and the
// width here have to stay in step with make_list.
std::string item_text(int i)
{
    std::string s = format_text("Item %02d", i);
    pad_right(s, 45);
    return s;
}

// The window on screen must show the items from top_index, blanks after the
// last one, and the bar on `current` only.
void expect_window(const pick_list& list)
{
    for (int row = 0; row < list_page_size(list); ++row) {
        int index = list.top_index + row;
        int screen_row = list.top_row + 1 + row;
        // With 20 items and top_index 14, rows 0 to 5 show items 14 to 19; row 6 gives index 20,
        // which is past the end and must be blank.
        std::string expected = index < list.count ? item_text(index) : std::string(45, ' ');
        EXPECT_EQ(screen_text(screen_row, 1, 45), expected) << "row " << screen_row;
        // In an empty list index 0 still equals current, so the first blank row is expected to
        // carry the bar.
        uint8_t attr = index == list.current ? run.colours.highlight : run.colours.window;
        EXPECT_EQ(screen_attr(screen_row, 1), attr) << "row " << screen_row;
        // Checking the first and last inner columns shows that the colour spans the whole row, not
        // just the text.
        EXPECT_EQ(screen_attr(screen_row, 45), attr) << "row " << screen_row;
    }
}

enum class move { down, up, page_down, page_up, home, end };

struct step {
    move what;
    int top, current;   // expected after the step
};

void apply(int slot, move m)
{
    switch (m) {
    case move::down: pick_list_line_down(slot); break;
    case move::up: pick_list_line_up(slot); break;
    case move::page_down: pick_list_page_down(slot); break;
    case move::page_up: pick_list_page_up(slot); break;
    // Home and end ignore the slot given to apply, so the list under test has to be the active
    // one.
    case move::home: pick_list_home(); break;
    case move::end: pick_list_end(); break;
    }
}

TEST_F(pick_list_test, movement)
{
    struct movement_case {
        const char* name;
        int items;
        std::vector<step> steps;
    };
    using m = move;
    // Paging keeps the bar on its screen row: from top 0 and bar 3, page down gives 7 and 10, then
    // 14 and 17. A further page would start at 21, past the last of 20 items, so the top stays at
    // 14 and the bar goes to 19. Page up mirrors this and ends on item 0. End puts the last item
    // on the top row, which is why the following up scrolls the window. Down scrolls only from the
    // bottom row: bar 6 with top 0 becomes bar 7 with top 1.
    const std::vector<movement_case> cases{
        {"paging 20 items",
         20,
         {{m::down, 0, 1}, {m::down, 0, 2}, {m::down, 0, 3},
          {m::page_down, 7, 10}, {m::page_down, 14, 17}, {m::page_down, 14, 19},
          {m::page_up, 7, 12}, {m::page_up, 0, 5}, {m::page_up, 0, 0}}},
        {"exactly one page", 7, {{m::page_down, 0, 6}, {m::page_down, 0, 6}, {m::page_up, 0, 0}}},
        {"empty list",
         0,
         {{m::down, 0, 0}, {m::up, 0, 0}, {m::page_up, 0, 0}, {m::home, 0, 0},
          {m::page_down, 0, 0}, {m::end, 0, 0}}},
        {"end then up", 20, {{m::end, 19, 19}, {m::up, 18, 18}, {m::up, 17, 17}, {m::down, 17, 18}}},
        {"no wrap-around",
         20,
         {{m::up, 0, 0}, {m::end, 19, 19}, {m::down, 19, 19}, {m::home, 0, 0}, {m::up, 0, 0}}},
        {"down scrolls at the bottom",
         9,
         {{m::page_down, 7, 7}, {m::page_up, 0, 0}, {m::down, 0, 1}, {m::down, 0, 2},
          {m::down, 0, 3}, {m::down, 0, 4}, {m::down, 0, 5}, {m::down, 0, 6},
          {m::down, 1, 7}, {m::down, 2, 8}, {m::down, 2, 8}}},
    };
    for (const movement_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_test_state();
        int slot = make_list(c.items);
        // Held as a reference, so each check reads what the latest step left in the list.
        const pick_list& list = list_at(slot);
        expect_window(list);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            apply(slot, c.steps[i].what);
            EXPECT_EQ(list.top_index, c.steps[i].top) << "step " << i;
            EXPECT_EQ(list.current, c.steps[i].current) << "step " << i;
            expect_window(list);
        }
    }
}

TEST_F(pick_list_test, create_draws_frame_title_hot_key_and_scroll_bar)
{
    int slot = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
    const pick_list& list = list_at(slot);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(next_list_slot, 1);
    EXPECT_EQ(list.count, 0);
    // Stops the test before items[0] is read from an empty vector.
    ASSERT_FALSE(list.items.empty());
    // A new list already holds one blank row although count is 0. The number of items is therefore
    // count, not items.size().
    EXPECT_EQ(list.items[0], std::string(45, ' '));
    EXPECT_EQ(term_get_cell(2, 0).ch, 213);
    EXPECT_EQ(term_get_cell(10, 0).ch, 212);
    EXPECT_EQ(screen_text(2, 2, 14), "\xB5 File Areas \xC6");
    EXPECT_EQ(screen_attr(2, 2), run.colours.border);
    // The hot key takes columns 42 to 45, directly before the right corner at column 46.
    EXPECT_EQ(screen_text(2, 42, 4), " F6 ");
    EXPECT_EQ(screen_attr(2, 43), run.colours.header);
    // The scroll bar replaces the right border between the corners: arrows on the first and last
    // inner rows, the track on the rows between.
    EXPECT_EQ(term_get_cell(3, 46).ch, 24);
    EXPECT_EQ(term_get_cell(9, 46).ch, 25);
    EXPECT_EQ(screen_attr(3, 46), run.colours.scroll_arrows);
    for (int r = 4; r <= 8; ++r) {
        EXPECT_EQ(term_get_cell(r, 46).ch, 176);
        EXPECT_EQ(screen_attr(r, 46), run.colours.scroll);
    }
    EXPECT_EQ(active_list, 0);

    // A title of 40 characters is cut to 34 in a frame this wide, which keeps it clear of the hot
    // key's place.
    int second = pick_list_create(12, 0, 20, 46, std::string(40, 'T'), "");
    EXPECT_EQ(second, 1);
    EXPECT_EQ(list_at(second).title, std::string(34, 'T'));
    EXPECT_EQ(list_at(second).hot_key, "");
    // Without a hot key the plain top border runs on where the hot key would be.
    EXPECT_EQ(term_get_cell(12, 43).ch, 205);
}

TEST_F(pick_list_test, empty_list_shows_a_highlighted_blank_bar)
{
    int slot = make_list(0);
    EXPECT_EQ(screen_text(3, 1, 45), std::string(45, ' '));
    EXPECT_EQ(screen_attr(3, 1), run.colours.highlight);
    EXPECT_EQ(screen_attr(4, 1), run.colours.window);
    EXPECT_EQ(pick_list_current_text(), std::string(45, ' '));
    // The first real item takes the place of the blank row instead of following it, so it ends up
    // at index 0.
    pick_list_add(slot, "first");
    EXPECT_EQ(list_at(slot).count, 1);
    EXPECT_EQ(list_at(slot).items[0].substr(0, 6), "first ");
}

TEST_F(pick_list_test, items_are_cut_and_padded_and_capped_at_2000)
{
    int slot = pick_list_create(4, 24, 19, 43, "Conferences", "");   // inner width 18
    // pick_list_add treats its first text argument as a format. Text that may contain a percent
    // sign has to go through "%s" or pick_list_add_text.
    pick_list_add(slot, "%s", "A text longer than the inner width");
    pick_list_add_text(slot, "short");
    const pick_list& list = list_at(slot);
    EXPECT_EQ(list.items[0], "A text longer than");
    EXPECT_EQ(list.items[1], "short             ");

    // Starts at 2 because two items exist already, so each number equals its index and item 1999
    // reads "1999".
    for (int i = 2; i < max_list_items; ++i)
        pick_list_add(slot, "%d", i);
    EXPECT_EQ(list.count, 2000);
    // Once the list is full, both ways of adding drop the new item and leave the stored ones as
    // they are.
    pick_list_add(slot, "one too many");
    pick_list_add_text(slot, "and another");
    EXPECT_EQ(list.count, 2000);
    EXPECT_EQ(list.items[1999].substr(0, 5), "1999 ");
    EXPECT_EQ(list.items.size(), 2000u);
}

constexpr jump_from first = jump_from::first_item;
constexpr jump_from after = jump_from::after_bar;

TEST_F(pick_list_test, first_letter_jump)
{
    // "\x82" and "clair" are separate literals because the c would otherwise be read as another
    // hex digit of the escape.
    const std::vector<std::string> texts{"Apple", "banana", "Cherry", "date", "\x82" "clair", "Egg", "apricot", "{brace}"};
    struct jump_case {
        uint8_t ch;
        int column;
        jump_from from;
        int expected;   // new current (and top_index), or -1 for no change
    };
    // Each case starts with the bar on item 2. Searching for 'a' after the bar passes over "Apple"
    // and finds "apricot" at 6, while searching from the first item finds "Apple" at 0. The '['
    // case matters because '{' is exactly 0x20 above it, the same distance as between a letter's
    // two cases.
    for (const jump_case& j : std::vector<jump_case>{
             {'b', 0, after, -1},      // only above the bar
             {'b', 0, first, 1},       // searching from the first item
             {'B', 0, first, 1},
             {'a', 0, after, 6},       // after the bar
             {'a', 0, first, 0},
             {'E', 0, after, 5},       // the accented letter is not an E
             {0x82, 0, first, 4},
             {0x90, 0, first, -1},     // an upper-case accented letter matches only itself
             {'R', 2, after, 6},       // compared at the given column: "apRicot"
             {'z', 0, first, -1},
             {'[', 0, first, -1},      // only a to z fold: "{" is not "["
         }) {
        reset_test_state();
        int slot = pick_list_create(4, 7, 19, 45, "QWK Packets", "");
        for (const std::string& t : texts)
            pick_list_add_text(slot, t);
        pick_list_show(slot);
        pick_list_line_down(slot);
        pick_list_line_down(slot);   // the bar on "Cherry"
        pick_list_jump(slot, j.ch, j.column, j.from);
        const pick_list& list = list_at(slot);
        // A hit puts the found item on the top row, so current and top_index are equal. A miss
        // must leave the bar on item 2 with the top at 0.
        int want = j.expected < 0 ? 2 : j.expected;
        int want_top = j.expected < 0 ? 0 : j.expected;
        EXPECT_EQ(list.current, want) << "key " << int(j.ch) << " from " << int(j.from);
        EXPECT_EQ(list.top_index, want_top) << "key " << int(j.ch) << " from " << int(j.from);
        // Row 5 is the first inner row. The bar is there after a hit, and on row 7 after a miss.
        EXPECT_EQ(screen_attr(5 + want - want_top, 8), run.colours.highlight);
    }
}

TEST_F(pick_list_test, jump_after_a_number_of_any_width)
{
    // The names start in different columns: 6 for "Main", 7 for "Files", 8 for "Big". A jump to
    // one fixed column could not find them all. "  42" has a number but no name, so neither its
    // digits nor the blanks after it may match.
    const std::vector<std::string> lines{"   0  Main",  "   7  general", "  -1  Negative", " 999  Zed",
                                         " 1001  Files", " 12345  Big",  "  42",           "Plain"};
    struct jump_case {
        uint8_t ch;
        jump_from from;
        int expected;   // new current, or -1 for no change
    };
    for (const jump_case& j : std::vector<jump_case>{
             {'f', after, 4},   // the name of a four-digit conference, in column 7
             {'B', after, 5},   // five digits
             {'n', first, 2},   // a sign before the digits
             {'z', after, 3},
             {'G', after, -1},  // only above the bar
             {'g', first, 1},
             {'p', first, 7},   // no number: the first letter itself
             {'4', first, -1},  // the digits are never compared
             {' ', first, -1},
         }) {
        reset_test_state();
        int slot = pick_list_create(4, 24, 19, 43, "Conferences", "");
        for (const std::string& line : lines)
            pick_list_add_text(slot, line);
        pick_list_show(slot);
        pick_list_line_down(slot);
        pick_list_line_down(slot);   // the bar on "-1"
        // Takes no column, since it has to work out for each item where the text after the number
        // begins.
        pick_list_jump_after_number(slot, j.ch, j.from);
        const int want = j.expected < 0 ? 2 : j.expected;
        EXPECT_EQ(list_at(slot).current, want) << "key " << j.ch << " from " << int(j.from);
        EXPECT_EQ(list_at(slot).top_index, j.expected < 0 ? 0 : j.expected) << "key " << j.ch;
    }
}

TEST_F(pick_list_test, a_title_from_the_users_files_is_drawn_as_glyphs)
{
    const int bells = term_beep_count();
    const int slot = pick_list_create(1, 0, 21, 79, "Tab\there\a bell", "");
    EXPECT_EQ(screen_text(1, 2, 18), "\xB5 Tab\there\a bell \xC6");
    pick_list_show(slot);
    // Repeated after showing the list, because the title has to survive that call as glyphs too.
    EXPECT_EQ(screen_text(1, 2, 18), "\xB5 Tab\there\a bell \xC6");
    // The tab and the bell took one cell each, so the title ends at column 19 and the border
    // resumes at column 20.
    EXPECT_EQ(screen_text(1, 20, 3), "\xCD\xCD\xCD");
    EXPECT_EQ(term_beep_count(), bells);
}

TEST_F(pick_list_test, sort_orders_by_unsigned_bytes)
{
    int slot = pick_list_create(4, 7, 19, 45, "QWK Packets", "");
    // As a signed char, 0x80 would be negative and sort before "A". Compared as unsigned bytes it
    // comes last.
    for (const char* t : {"b", "\x80x", "B", "ab", "a", "A"})
        pick_list_add_text(slot, t);
    // pick_list_sort takes no slot, and this list has not been shown, so it is made active by
    // hand.
    active_list = slot;
    pick_list_sort();
    std::vector<std::string> firsts;
    // Items are padded with blanks, so "a" is compared as "a " and comes before "ab".
    for (const std::string& item : list_at(slot).items)
        firsts.push_back(item.substr(0, 2));
    EXPECT_EQ(firsts, (std::vector<std::string>{"A ", "B ", "a ", "ab", "b ", "\x80x"}));
    EXPECT_EQ(list_at(slot).current, 0);
    EXPECT_EQ(list_at(slot).top_index, 0);
}

TEST_F(pick_list_test, show_moves_the_bar_from_one_list_to_another)
{
    int a = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
    pick_list_add(a, "area one");
    pick_list_add(a, "area two");
    int b = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    pick_list_add(b, "FILE.ZIP");
    pick_list_show(a);
    pick_list_line_down(a);
    EXPECT_EQ(active_list, a);
    EXPECT_EQ(screen_attr(4, 1), run.colours.highlight);

    // Showing the second list has to redraw the bar row of the list that was active until then, in
    // the plain window colour and with its text intact.
    pick_list_show(b);
    EXPECT_EQ(active_list, b);
    EXPECT_EQ(screen_text(4, 1, 8), "area two");
    EXPECT_EQ(screen_attr(4, 1), run.colours.window);
    EXPECT_EQ(screen_text(3, 1, 8), "area one");
    EXPECT_EQ(screen_text(3, 50, 8), "FILE.ZIP");
    EXPECT_EQ(screen_attr(3, 50), run.colours.highlight);
    // The inner width is 79 - 49 - 1 = 29, so the 8 characters of the name are followed by 21
    // blanks.
    EXPECT_EQ(pick_list_current_text(), "FILE.ZIP" + std::string(21, ' '));
}

TEST_F(pick_list_test, destroy_empties_the_slot_for_reuse)
{
    int a = make_list(3);
    pick_list_destroy(a);
    EXPECT_EQ(list_slots[static_cast<size_t>(a)], nullptr);
    // Creation takes the slot that next_list_slot names, so the test sets it back to the emptied
    // slot to have it used again.
    next_list_slot = a;
    int again = pick_list_create(1, 0, 21, 79, "Area", "");
    EXPECT_EQ(again, a);
    EXPECT_EQ(list_inner_width(list_at(again)), 78);
    EXPECT_EQ(list_page_size(list_at(again)), 19);
    EXPECT_EQ(list_at(again).count, 0);
}

}  // namespace
