// The list controllers: moving between the main screen's lists, the choices of
// the selection lists, the keys they ignore, and their help screens.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/browse.h"
#include "control/run_state.h"
#include "screen/pick_list.h"
#include "support/test_env.h"

namespace {

// Function keys carry character code 0, so the scan code alone tells them apart. The main lists
// have no use for F9, which makes it a key they must pass over.
constexpr key_press key_f9{67, 0};

// Row of a list's highlighted item.
int bar_row(int slot)
{
    const pick_list& l = list_at(slot);
    // The frame takes top_row, so the first visible item stands one row below it, and scrolled-off
    // items are subtracted. With top_row 2, current 1 and top_index 0 the bar is on row 4.
    return l.top_row + 1 + l.current - l.top_index;
}

// SetUp runs once per test, not once per table row, so tests that loop over cases call
// reset_test_state themselves before building their lists again.
class browse_test : public ::testing::Test {
protected:
    void SetUp() override { reset_test_state(); }

    // The three lists of the main screen with a few items each; File Areas has the focus.
    void make_main_lists()
    {
        run.magic_list = pick_list_create(12, 0, 20, 46, "Magic Requests", "F8");
        for (const char* m : {"//FILELIST", "//NEWFILES", "//HELP"})
            pick_list_add(run.magic_list, "%s", m);
        run.area_list = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
        // The format puts the name at column 4: a blank, two digits, a blank. Even numbers are
        // Games, so the items at indexes 1 and 3 are the ones a "g" can find.
        for (int a = 1; a <= 4; ++a)
            pick_list_add(run.area_list, " %2d %s", a, a % 2 ? "Utilities" : "Games");
        run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
        for (const char* t : {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"})
            pick_list_add(run.tagged_list, "%-12s %14s", t, "");
        // The order matters: File Areas is shown last and so keeps the focus. The magic list is
        // created but not shown here; a test that runs its controller directly must show it first.
        pick_list_show(run.tagged_list);
        pick_list_show(run.area_list);
    }

    // A single selection list with the given items, shown.
    int make_list(int top, int left, int bottom, int right, const char* title, const std::vector<std::string>& items)
    {
        // The slot number is handed back because these lists are not stored in the run state by
        // the helper.
        const int slot = pick_list_create(top, left, bottom, right, title, "");
        for (const std::string& i : items)
            pick_list_add_text(slot, i);
        pick_list_show(slot);
        return slot;
    }
};

TEST_F(browse_test, moves_between_the_main_lists)
{
    // Each list visited moves its bar one line with Down, so the order of visits shows
    // in where the bars stand; Esc is pressed in the list named last.
    struct route {
        std::string name;
        std::vector<key_press> keys;
        int area_current;
        int tagged_current;
        int magic_current;
        int ends_in;   // 0 areas, 1 tagged, 2 magic
    };
    // In "f8 then f7 skips file areas", F8 goes to the magic list, Down moves its bar to 1, F7
    // goes to the tagged list, Down moves that bar to 1 and Esc ends there. The File Areas bar
    // stays at 0, which shows that its controller took no Down on the way.
    const std::vector<route> routes = {
        {"tab three times", {key_tab, key_down, key_tab, key_down, key_tab, key_down, key_esc}, 1, 1, 1, 0},
        {"f7 then f6", {key_f7, key_down, key_f6, key_down, key_esc}, 1, 1, 0, 0},
        {"f8 then f7 skips file areas", {key_f8, key_down, key_f7, key_down, key_esc}, 0, 1, 1, 1},
        {"f8 from tagged", {key_tab, key_f8, key_down, key_esc}, 0, 0, 1, 2},
        {"f6 from magic", {key_f8, key_f6, key_down, key_esc}, 1, 0, 0, 0},
        {"tab from magic", {key_f8, key_down, key_down, key_tab, key_esc}, 0, 0, 2, 0},
        {"esc at once", {key_esc}, 0, 0, 0, 0},
    };
    for (const route& r : routes) {
        SCOPED_TRACE(r.name);
        reset_test_state();
        make_main_lists();
        for (const key_press& k : r.keys)
            term_push_key(k);
        browse_lists();
        // An empty queue proves that Esc, the last key, was reached and that no earlier key ended
        // the loop.
        EXPECT_EQ(term_pending_keys(), 0u);
        EXPECT_EQ(list_at(run.area_list).current, r.area_current);
        EXPECT_EQ(list_at(run.tagged_list).current, r.tagged_current);
        EXPECT_EQ(list_at(run.magic_list).current, r.magic_current);
        // The order must match the numbering of ends_in, which is used as an index into this
        // array.
        const int lists[] = {run.area_list, run.tagged_list, run.magic_list};
        EXPECT_EQ(active_list, lists[r.ends_in]);
        // Only the list that had the focus last shows the highlight bar.
        for (int slot : lists) {
            const pick_list& l = list_at(slot);
            // Column left_col + 1 is the first cell inside the frame, so the attribute read is
            // that of the item and not of the border.
            const uint8_t attr = screen_attr(bar_row(slot), l.left_col + 1);
            if (slot == lists[r.ends_in])
                EXPECT_EQ(attr, run.colours.highlight);
            else
                EXPECT_EQ(attr, run.colours.window);
        }
    }
}

TEST_F(browse_test, main_lists_give_their_browse_codes)
{
    struct code_case {
        int list;   // 0 areas, 1 tagged, 2 magic
        key_press key;
        int code;
    };
    // Each list has four ways out: Esc, Tab and the function keys of the two other lists. Its own
    // function key is missing here because it is sent as one of the keys to ignore.
    const std::vector<code_case> cases = {
        {0, key_esc, browse_leave}, {0, key_tab, browse_cycle}, {0, key_f7, browse_tagged}, {0, key_f8, browse_magic},
        {1, key_esc, browse_leave}, {1, key_tab, browse_cycle}, {1, key_f6, browse_areas}, {1, key_f8, browse_magic},
        {2, key_esc, browse_leave}, {2, key_tab, browse_cycle}, {2, key_f6, browse_areas}, {2, key_f7, browse_tagged},
    };
    for (const code_case& c : cases) {
        // The scan code is a uint8_t and would be printed as a character without the conversion to
        // int.
        SCOPED_TRACE(testing::Message() << "list " << c.list << " scan " << int(c.key.scan));
        reset_test_state();
        make_main_lists();
        // A key of another list, and keys no list knows, are ignored without a sound.
        push_keys({key_f9, {1, 0}, {15, 0}, {0, 9}, c.list == 0 ? key_f6 : (c.list == 1 ? key_f7 : key_f8), c.key});
        // The count is compared before and after the run, so the check does not depend on where
        // the counter starts.
        const int beeps = term_beep_count();
        int code = -1;
        if (c.list == 0) {
            code = run_area_list();
        } else if (c.list == 1) {
            // make_main_lists leaves the focus on File Areas, so this list has to be shown again
            // before its controller runs.
            pick_list_show(run.tagged_list);
            code = run_tagged_list();
        } else {
            pick_list_show(run.magic_list);
            code = run_magic_list();
        }
        EXPECT_EQ(code, c.code);
        // Six keys were queued and the last one is the way out; none left over means the five
        // before it did not end the controller.
        EXPECT_EQ(term_pending_keys(), 0u);
        EXPECT_EQ(term_beep_count(), beeps);
    }
}

TEST_F(browse_test, letter_jump_in_the_main_lists)
{
    make_main_lists();
    // File Areas compare column 4 (the area name), from the item after the bar.
    push_keys({{34, 'g'}, {34, 'g'}, {34, 'g'}, key_esc});
    run_area_list();
    // The first "g" goes from index 0 to 1 and the second to 3. The third finds no later match and
    // does not wrap round to index 1.
    EXPECT_EQ(list_at(run.area_list).current, 3);

    // Tagged Files compare column 0; a letter no later item starts with changes nothing.
    pick_list_show(run.tagged_list);
    // "T" moves from ONE.ZIP to TWO.ZIP and "t" on to THREE.ZIP, so case does not matter. "o"
    // would match ONE.ZIP, but that lies before the bar.
    push_keys({{20, 'T'}, {20, 't'}, {48, 'o'}, key_esc});
    run_tagged_list();
    EXPECT_EQ(list_at(run.tagged_list).current, 2);
}

TEST_F(browse_test, packet_list_takes_the_name_under_the_bar)
{
    make_list(4, 7, 19, 45, "QWK Packets",
              {"ALPHA.QWK    01/02/94 10:00", "BETA.QWK     02/02/94 11:00", "BRAVO.QWK    03/02/94 12:00"});
    push_keys({{48, 'b'}, key_down, key_enter, key_esc});
    run_packet_list();
    // "b" moves to BETA.QWK, Down to BRAVO.QWK, and Enter keeps the text before the first blank,
    // without date and time.
    EXPECT_EQ(run.packet_name, "BRAVO.QWK");
    EXPECT_EQ(term_pending_keys(), 1u);   // Enter ended the list

    reset_test_state();
    make_list(4, 7, 19, 45, "QWK Packets", {"ALPHA.QWK    01/02/94 10:00"});
    push_keys({key_esc});
    run_packet_list();
    EXPECT_EQ(run.packet_name, "");
}

TEST_F(browse_test, conference_list_takes_the_whole_number)
{
    // The numbers grow past their four-character field, so the name does not start at a fixed
    // column. A reader that took a fixed width would cut 65535 short.
    const std::vector<std::string> confs = {"   0  Main", "   7  Files", " 123  Requests", " 1234  Big",
                                            " 65535  Last"};
    struct conf_case {
        std::vector<key_press> keys;
        // Conference 0 is a valid choice, so leaving with Esc needs a state of its own: no value.
        std::optional<uint16_t> chosen;
    };
    const std::vector<conf_case> cases = {
        {{key_enter}, 0},
        {{key_down, key_enter}, 7},
        {{{19, 'r'}, key_enter}, 123},
        {{key_end, key_up, key_enter}, 1234},
        {{key_end, key_enter}, 65535},
        {{key_down, key_esc}, std::nullopt},
    };
    for (const conf_case& c : cases) {
        reset_test_state();
        make_list(4, 24, 19, 43, "Conferences", confs);
        for (const key_press& k : c.keys)
            term_push_key(k);
        run_conference_list();
        EXPECT_EQ(run.chosen_conf, c.chosen);
        EXPECT_EQ(term_pending_keys(), 0u);
    }
}

TEST_F(browse_test, database_list_takes_the_id)
{
    // LONGNAME fills all eight characters of the id, leaving one blank before the date; the
    // leading blank must not become part of the id.
    const std::vector<std::string> dbs = {" ALPHA    01/02/94 10:00", " BETA     02/02/94 11:00",
                                          " BRAVO    03/02/94 12:00", " LONGNAME 04/02/94 13:00"};
    struct db_case {
        std::vector<key_press> keys;
        std::string id;
    };
    // PgDn reaches the last item because four items fit in the window. In the row with End, the
    // bar goes through 3, 2, 1, 0 and 1, which is BETA. Esc takes nothing, though the bar has
    // moved.
    const std::vector<db_case> cases = {
        {{key_enter}, "ALPHA"},
        {{{48, 'b'}, {48, 'B'}, key_enter}, "BRAVO"},
        {{{48, 'b'}, {44, 'z'}, {30, 'a'}, key_enter}, "BETA"},   // no later match leaves the bar
        {{key_pgdn, key_enter}, "LONGNAME"},
        {{key_end, key_up, key_up, key_home, key_down, key_enter}, "BETA"},
        {{key_down, key_esc}, ""},
    };
    for (const db_case& c : cases) {
        reset_test_state();
        make_list(4, 7, 19, 33, "Database File Lists", dbs);
        for (const key_press& k : c.keys)
            term_push_key(k);
        run_database_list();
        EXPECT_EQ(run.database_id, c.id);
        EXPECT_EQ(term_pending_keys(), 0u);
    }
}

TEST_F(browse_test, enter_space_and_del_on_an_empty_list_do_nothing)
{
    // The controller stays in its loop after them: only Esc ends it.
    make_list(4, 24, 19, 43, "Conferences", {});
    push_keys({key_enter, key_space, key_esc});
    run_conference_list();
    EXPECT_FALSE(run.chosen_conf.has_value());

    reset_test_state();
    make_list(4, 7, 19, 33, "Database File Lists", {});
    push_keys({key_enter, key_esc});
    run_database_list();
    EXPECT_EQ(run.database_id, "");
    // Had Enter ended the controller, Esc would still be waiting in the queue.
    EXPECT_EQ(term_pending_keys(), 0u);

    reset_test_state();
    make_list(4, 7, 19, 45, "QWK Packets", {});
    push_keys({key_enter, key_esc});
    run_packet_list();
    EXPECT_EQ(term_pending_keys(), 0u);

    reset_test_state();
    const int files = make_list(1, 0, 21, 79, "Area", {});
    push_keys({key_enter, key_space, key_esc});
    run_file_list();
    // The focus is still on the empty list, so neither Enter nor Space opened another list over
    // it.
    EXPECT_EQ(active_list, files);
    EXPECT_EQ(term_pending_keys(), 0u);
}

TEST_F(browse_test, f1_shows_the_help_of_the_own_list)
{
    // The help screen waits for a key; with none queued the screen shows it.
    struct help_case {
        std::string name;
        // The lambdas drop the browse codes some controllers return, so that they all fit one
        // function type without a result.
        std::function<void()> controller;
        int row;
        std::string description;
    };
    const std::vector<help_case> cases = {
        {"areas", [] { run_area_list(); }, 13, "- Move to Tagged list"},
        {"tagged", [] { run_tagged_list(); }, 13, "- Move to Magic Requests list"},
        {"magic", [] { run_magic_list(); }, 13, "- Move to File Areas list"},
        {"files", [] { run_file_list(); }, 14, "- View more file details"},
        {"search", [] { run_search_results(); }, 12, "- View more file details"},
        {"packets", [] { run_packet_list(); }, 11, "- Select QWK packet for file requests"},
        {"conferences", [] { run_conference_list(); }, 11, "- Select Conference for file requests"},
        {"databases", [] { run_database_list(); }, 11, "- Select file list to browse"},
    };
    for (const help_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_test_state();
        // One plain list serves for each controller, because the help text is chosen by the
        // controller that runs and not by the list's title or items.
        make_list(4, 7, 19, 33, "List", {" ITEM"});
        push_keys({key_f1});
        // F1 is the sole key queued. The help screen then asks for another, the test terminal
        // throws on the empty queue, and the box is left on the screen to be read below.
        EXPECT_THROW(c.controller(), std::runtime_error);
        EXPECT_EQ(screen_text(5, 17, 14), " Context Help ");
        // Just as many cells are read as the description has characters, so the rest of the row
        // does not matter.
        EXPECT_EQ(screen_text(c.row, 27, static_cast<int>(c.description.size())), c.description);
    }
}

TEST_F(browse_test, f2_shows_the_about_box)
{
    make_list(4, 7, 19, 33, "Database File Lists", {" ITEM"});
    push_keys({key_f2});
    EXPECT_THROW(run_database_list(), std::runtime_error);
    // The about box has its title in the same 14 cells as the help screen, so the text tells which
    // of the two was opened.
    EXPECT_EQ(screen_text(5, 17, 14), " About Tarvek ");
}

}  // namespace
