/*
 * Checks the help, about and tip boxes and the title and status lines by reading characters and
 * attributes back from the screen. With no key queued, the boxes that wait for a key end in
 * std::runtime_error and stay drawn, which is how the layout tests get to look at an open box.
 * With a key queued first, the same calls return normally, and a snapshot taken before the box
 * opened is compared with the screen afterwards. The colours expected come from run.colours, which
 * the drawing code and the tests share.
 */
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/run_state.h"
#include "platform/platform.h"
#include "screen/help.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

class help_test : public ::testing::Test {
protected:
    // The tests change run, the key queue and the screen, which outlive a single test, so
    // leftovers would otherwise reach the next one.
    void SetUp() override { reset_test_state(); }
};

// Each returned string holds the 80 characters of a row followed by its 80 attribute bytes, so
// comparing two snapshots also catches a box that restores the text but not the colours.
std::vector<std::string> snapshot_rows()
{
    std::vector<std::string> rows;
    for (int r = 0; r < screen_rows; ++r) {
        std::string row = screen_text(r);
        for (int c = 0; c < screen_cols; ++c)
            row += static_cast<char>(screen_attr(r, c));
        rows.push_back(row);
    }
    return rows;
}

TEST_F(help_test, status_line_text)
{
    run.bbs_id = "ABCDE";
    run.request_conf = 7;
    show_status_line();
    EXPECT_EQ(screen_text(23),
              " F1 - Help \xB3 F2 - About Tarvek \xB3 BBS Id :    ABCDE \xB3 Request Conference :   7   ");
    EXPECT_EQ(screen_attr(23, 0), run.colours.status);
    EXPECT_EQ(screen_attr(23, 79), run.colours.status);

    // A four-digit conference is cut at the row's end; nothing spills onto row 24.
    term_clear();
    run.bbs_id = "LONGBBS1";
    run.request_conf = 1234;
    show_status_line();
    // The id has a field of eight from column 42: "ABCDE" gets three leading blanks, "LONGBBS1"
    // fills it. The number starts at column 74 and takes at least three columns, so 1234 ends at
    // column 77 and leaves room for two of the three trailing blanks.
    EXPECT_EQ(screen_text(23, 42, 38), "LONGBBS1 \xB3 Request Conference : 1234  ");
    EXPECT_EQ(screen_text(24), std::string(80, ' '));
    EXPECT_EQ(screen_text(0), std::string(80, ' '));
}

TEST_F(help_test, title_line_fills_row_0)
{
    show_title_line();
    std::string row = screen_text(0);
    EXPECT_EQ(row.substr(0, 61), " Tarvek 1.0  - Offline File & Information Requester" + std::string(10, ' '));
    // The last 19 columns only have to hold something, so this test does not pin their exact text.
    EXPECT_NE(row.substr(61), std::string(19, ' '));
    EXPECT_EQ(screen_attr(0, 0), run.colours.status);
    EXPECT_EQ(screen_attr(0, 79), run.colours.status);
    EXPECT_EQ(screen_text(1), std::string(80, ' '));
}

TEST_F(help_test, context_help_layout)
{
    struct help_case {
        help_screen screen;
        std::vector<std::pair<std::string, std::string>> first_and_last;   // entries 0 and n-1
        int entries;
    };
    const std::vector<help_case> cases{
        {help_screen::file_areas, {{" F1 ", "- Display this help screen"}, {" ESC ", "- Quit Tarvek"}}, 10},
        {help_screen::qwk_packets, {{" F1 ", "- Display this help screen"}, {" ESC ", "- Quit Tarvek"}}, 4},
        {help_screen::conferences,
         {{" F2 ", "- Details about Tarvek"}, {" ENTER ", "- Select Conference for file requests"}}, 4},
        {help_screen::databases, {{" ENTER ", "- Select file list to browse"}, {" ESC ", "- Quit Tarvek"}}, 4},
        {help_screen::area_files,
         {{" ALT & E ", "- Manually enter request filename"}, {" ESC ", "- Return to file areas list"}}, 7},
        {help_screen::search_results,
         {{" ENTER ", "- Tag file for download"}, {" ESC ", "- Return to file areas list"}}, 5},
        {help_screen::tagged_files, {{" TAB ", "- Move to Magic Requests list"}, {" ESC ", "- Quit Tarvek"}}, 9},
        {help_screen::magic_requests, {{" TAB ", "- Move to File Areas list"}, {" ESC ", "- Quit Tarvek"}}, 9},
    };
    // The entry rows of the first pair: entry 0, except where the pair names a later one.
    auto entry_row = [](const help_case& c, const std::string& label) {
        // Entry i sits on row 9 + i, so this scans the rows for the label. The -1 for a missing
        // label fails the ASSERT_GE below, before it could be used as a row.
        for (int i = 0; i < c.entries; ++i)
            if (screen_text(9 + i, 17, static_cast<int>(label.size())) == label)
                return 9 + i;
        return -1;
    };
    for (const help_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.screen));
        // The exception leaves the previous box on the screen. Without a reset, the ten-entry box
        // ending on row 20 would still show below a four-entry box ending on row 14, and the check
        // for a blank under the corner would fail.
        reset_test_state();
        EXPECT_THROW(show_context_help(c.screen), std::runtime_error);
        // Ten entries take rows 9 to 18, row 19 stays empty inside the box, and the bottom frame
        // lands on row 20.
        int bottom = 10 + c.entries;
        const colour_scheme& col = run.colours;
        EXPECT_EQ(term_get_cell(5, 15).ch, 218);
        EXPECT_EQ(term_get_cell(bottom, 15).ch, 192);
        EXPECT_EQ(term_get_cell(bottom, 65).ch, 217);
        EXPECT_EQ(term_get_cell(bottom + 1, 15).ch, ' ');
        EXPECT_EQ(screen_text(5, 17, 14), " Context Help ");
        EXPECT_EQ(screen_text(bottom, 28, 24), " Press ESC to exit Help ");
        EXPECT_EQ(screen_text(7, 17, 38), "The following keys are available here;");
        EXPECT_EQ(screen_attr(7, 17), col.help);
        for (const auto& [label, description] : c.first_and_last) {
            int row = entry_row(c, label);
            ASSERT_GE(row, 9) << label;
            EXPECT_EQ(screen_attr(row, 17), col.help_keys);
            EXPECT_EQ(screen_text(row, 27, static_cast<int>(description.size())), description);
            EXPECT_EQ(screen_attr(row, 27), col.help);
        }
        // Checked for every screen, because the conferences case above looks up F2 and would not
        // notice a missing first entry.
        EXPECT_EQ(screen_text(9, 17, 4), " F1 ");
        // The inside of a box is filled with character 219 (0xDB), so that byte marks a cell
        // without text. The last entry's row must have a description, and the row after it must
        // still be filler.
        EXPECT_NE(screen_text(8 + c.entries, 27, 1), "\xDB");
        EXPECT_EQ(term_get_cell(9 + c.entries, 27).ch, 219);
    }
}

TEST_F(help_test, help_screens_close_on_any_key_and_give_row_23_back)
{
    run.bbs_id = "ABCDE";
    show_status_line();
    print_text_at(3, 2, 0x1E, "under the help box");
    // Taken after the status line and the sample text are drawn, so the boxes have to put back
    // real content and not just blanks.
    std::vector<std::string> before = snapshot_rows();
    const key_press keys[] = {key_esc, key_for_char('x'), key_f10};
    for (const key_press& k : keys) {
        // The key must be queued before the call, since the box reads it while open. The pending
        // count of zero afterwards shows that closing used it up.
        term_push_key(k);
        show_context_help(help_screen::file_areas);
        EXPECT_EQ(term_pending_keys(), 0u);
        EXPECT_EQ(snapshot_rows(), before);
    }
    term_push_key(key_for_char('q'));
    show_about();
    EXPECT_EQ(snapshot_rows(), before);
    term_push_key(key_enter);
    show_no_database_tip();
    EXPECT_EQ(snapshot_rows(), before);
}

TEST_F(help_test, about_box)
{
    EXPECT_THROW(show_about(), std::runtime_error);
    EXPECT_EQ(screen_text(5, 17, 14), " About Tarvek ");
    EXPECT_EQ(screen_text(17, 28, 25), " Press ESC to exit About ");
    EXPECT_EQ(term_get_cell(17, 65).ch, 217);
    EXPECT_EQ(screen_text(9, 17, 47), "Support requests and comments to;              ");
    EXPECT_NE(screen_text(7, 17, 48).find("1.0"), std::string::npos);
    // A row inside the box that got no text would be 48 filler characters, so this asks for some
    // text without fixing the words.
    for (int row : {7, 8, 11, 12, 13, 14})
        EXPECT_NE(screen_text(row, 17, 48), std::string(48, '\xDB')) << row;
    std::string version = screen_text(16, 17, 46);
    // The match must cover all 46 characters: 26 of fixed text, 11 of date, a blank and 8 of time.
    // The class [ 123] accepts a blank before a one-digit day, as __DATE__ writes it.
    EXPECT_TRUE(std::regex_match(version, std::regex(
        "Version 1\\.0 compile date: [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << version;
    EXPECT_EQ(screen_attr(16, 17), run.colours.help);
}

TEST_F(help_test, no_database_tip)
{
    EXPECT_THROW(show_no_database_tip(), std::runtime_error);
    EXPECT_EQ(screen_text(5, 17, 14), " Context Help ");
    EXPECT_EQ(screen_text(13, 31, 19), " Press ESC to exit ");
    EXPECT_EQ(term_get_cell(13, 15).ch, 192);
    EXPECT_EQ(screen_text(7, 17, 46), "Tarvek did not find any BBS filelist databases");
    // The filler right after the full stop shows that the line is drawn at its own length and not
    // padded.
    EXPECT_EQ(screen_text(11, 17, 10), "database.\xDB");
    EXPECT_EQ(screen_attr(10, 17), run.colours.help);
}

TEST_F(help_test, tip_panel_draws_beside_the_list_and_waits_for_nothing)
{
    std::vector<std::string_view> lines(9, "Choose the conference   ");
    lines[8] = "last line";
    // No key is queued here, so a panel that waited for one would throw. Line i goes on row 8 + i,
    // which puts the ninth on row 16.
    tip_panel(lines);
    EXPECT_EQ(term_get_cell(6, 48).ch, 218);
    EXPECT_EQ(term_get_cell(18, 75).ch, 217);
    EXPECT_EQ(screen_text(6, 50, 14), " Tarvek Tip ! ");
    EXPECT_EQ(screen_text(18, 53, 19), " Press ESC to exit ");
    EXPECT_EQ(screen_text(8, 50, 24), "Choose the conference   ");
    EXPECT_EQ(screen_text(16, 50, 10), "last line\xDB");
    EXPECT_EQ(screen_attr(16, 50), run.colours.help);
    EXPECT_EQ(term_get_cell(19, 48).ch, ' ');
}

}  // namespace
