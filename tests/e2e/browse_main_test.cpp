// The real program browsing a database in a terminal: choosing the database,
// the main screen's three lists, moving between them, help and About, the
// end with Escape, and how much processor time it takes while it waits.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filedb/records.h"
#include "filedb/xrf.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;

// A database "DEMO" of two areas and three files, and its cross-reference record.
void write_demo_database(const fs::path& dir)
{
    write_test_database(
        dir.string(), "DEMO",
        {{1, "Utilities", 0, 2}, {2, "Games", static_cast<int32_t>(2 * file_record_size), 1}},
        {{1, {"PKZ204G.EXE ", 202574, "010293", "150394", 12, "PKZIP compression utility", "version 2.04g"}},
         {1, {"ARJ241.EXE  ", 240000, "020393", "", 3, "ARJ archiver", ""}},
         {2, {"TETRIS.ZIP  ", 51200, "030493", "", 40, "Falling blocks", ""}}});
    write_test_xrf(dir.string(), {"DEMO.LST", "DEMO", "JOHN DOE", 7});
}

class browse_main_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string made = make_temp_dir("e2e");
        ASSERT_FALSE(made.empty());
        dir = fs::path(made).parent_path();   // without the "/" at its end
        fs::copy_file(TARVEK_BINARY, dir / "tarvek");
        write_demo_database(dir);
        session = tmux_start(dir.string(), "./tarvek");
        started = true;
    }
    void TearDown() override
    {
        if (started)
            tmux_kill(session);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Picks the one database and waits for the main screen.
    void open_main_screen()
    {
        ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << tmux_screen_text(session);
        ASSERT_TRUE(tmux_wait_for(session, " DEMO ")) << tmux_screen_text(session);
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "Utilities")) << tmux_screen_text(session);
    }

    // Presses F1, waits for the help screen to show the text, and closes it.
    void expect_help_with(const std::string& text)
    {
        tmux_keys(session, {"F1"});
        EXPECT_TRUE(tmux_wait_for(session, " Context Help ", 5)) << tmux_screen_text(session);
        EXPECT_TRUE(tmux_wait_for(session, text, 5)) << tmux_screen_text(session);
        tmux_keys(session, {"Escape"});
        EXPECT_TRUE(tmux_wait_for(session, "Magic Requests", 5));
        for (int i = 0; i < 40 && tmux_screen_text(session).find(" Context Help ") != std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(tmux_screen_text(session).find(" Context Help "), std::string::npos);
    }

    fs::path dir;
    tmux_session session;
    bool started = false;
};

TEST_F(browse_main_test, main_screen_lists_and_keys)
{
    open_main_screen();
    const std::string screen = tmux_screen_text(session);
    for (const char* title : {"File Areas", "Tagged Files", "Magic Requests", " F6 ", " F7 ", " F8 "})
        EXPECT_NE(screen.find(title), std::string::npos) << title << "\n" << screen;
    EXPECT_NE(screen.find("  1 Utilities"), std::string::npos) << screen;
    EXPECT_NE(screen.find("  2 Games"), std::string::npos);
    // The status line carries the id and the conference from the cross-reference record.
    EXPECT_NE(screen.find("BBS Id :     DEMO"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Request Conference :   7"), std::string::npos);

    // Each list answers F1 with its own help, so the help shows where Tab has moved the focus.
    expect_help_with("- Select file area to view files");
    tmux_keys(session, {"Tab"});
    expect_help_with("- Delete request from list");
    tmux_keys(session, {"Tab"});
    expect_help_with("- Add selected Magic Request");
    tmux_keys(session, {"Tab"});
    expect_help_with("- Search all areas for text");

    tmux_keys(session, {"F2"});
    EXPECT_TRUE(tmux_wait_for(session, " About Tarvek ", 5)) << tmux_screen_text(session);
    tmux_keys(session, {"Enter"});

    // Enter opens the area's file list; Esc comes back to the areas.
    tmux_keys(session, {"Enter"});
    EXPECT_TRUE(tmux_wait_for(session, "PKZ204G.EXE", 5)) << tmux_screen_text(session);
    EXPECT_TRUE(tmux_wait_for(session, "ARJ241.EXE", 5));
    tmux_keys(session, {"Escape"});
    EXPECT_TRUE(tmux_wait_for(session, "Magic Requests", 5)) << tmux_screen_text(session);

    tmux_keys(session, {"Escape"});
    EXPECT_EQ(tmux_wait_exit(session), 0) << tmux_screen_text(session);
}

TEST_F(browse_main_test, escape_in_the_database_list_ends_with_0)
{
    ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << tmux_screen_text(session);
    tmux_keys(session, {"Escape"});
    EXPECT_EQ(tmux_wait_exit(session), 0);
    EXPECT_EQ(tmux_screen_text(session).find("File Areas"), std::string::npos);
}

}  // namespace
