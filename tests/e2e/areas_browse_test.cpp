// Browsing a database through the real program in a terminal: an area's file
// list, the details box, and the search with both answers and with Escape.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filedb/records.h"
#include "filedb/xrf.h"
#include "screen/screen.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

file_record file(const std::string& name, int32_t size, const std::string& desc1, const std::string& desc2)
{
    file_record rec;
    rec.file_name = name;
    pad_right(rec.file_name, 12);
    rec.file_size = size;
    rec.file_date = "050194";
    rec.last_dl_date = "170394";
    rec.downloads = 42;
    rec.desc_line1 = desc1;
    rec.desc_line2 = desc2;
    return rec;
}

// A program directory with the binary, the mail reader configuration and
// the database DEMO: two areas and three files, recorded in TARVEK.XRF.
class areas_browse_test : public program_dir_test {
protected:
    void SetUp() override
    {
        program_dir_test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        write_test_database(dir, "DEMO",
                            {area_record{1, "Utilities", 0, 2},
                             area_record{2, "Games", static_cast<int32_t>(2 * file_record_size), 1}},
                            {{1, file("PKZ204G.EXE", 202574, "PKZIP compression utility", "Version 2.04g")},
                             {1, file("ARJ241.EXE", 250000, "ARJ archiver", "by Robert Jung")},
                             {2, file("DOOM.ZIP", 2048000, "Doom shareware", "Episode one")}});
        write_test_xrf(dir, {"DEMO.TXT", "DEMO", "Jane Caller", 5});
    }
    // Starts the program without arguments and chooses DEMO from the database list.
    void start_on_main_screen()
    {
        start();
        ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "  2 Games")) << screen();
    }

    // Leaves the browse loop; nothing was tagged, so the program ends at once.
    void leave()
    {
        tmux_keys(session, {"Escape"});
        EXPECT_EQ(tmux_wait_exit(session), 0) << screen();
    }

};

}  // namespace

TEST_F(areas_browse_test, an_area_opens_its_files_and_space_shows_details)
{
    start_on_main_screen();
    EXPECT_NE(screen().find("  1 Utilities                             2"), std::string::npos) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, " PKZ204G.EXE     197k 05-Jan-94 PKZIP compression utility")) << screen();
    EXPECT_NE(screen().find(" ARJ241.EXE      244k 05-Jan-94 ARJ archiver"), std::string::npos);
    EXPECT_EQ(screen().find("DOOM.ZIP"), std::string::npos);

    tmux_keys(session, {"Down", "Space"});
    ASSERT_TRUE(tmux_wait_for(session, "Press any key to return to picklist")) << screen();
    const std::string box = screen();
    EXPECT_NE(box.find("Area      : Utilities"), std::string::npos) << box;
    EXPECT_NE(box.find("File Name : ARJ241.EXE"), std::string::npos);
    EXPECT_NE(box.find("File Size : 244k         Downloads : 42"), std::string::npos);
    EXPECT_NE(box.find("File Date : 05-Jan-94    Last DL'd : 17-Mar-94"), std::string::npos);
    EXPECT_NE(box.find("by Robert Jung"), std::string::npos);

    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, " PKZ204G.EXE     197k")) << screen();
    EXPECT_EQ(screen().find("Press any key to return"), std::string::npos);
    // Escape leaves the file list for the main screen.
    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, "  2 Games")) << screen();
    EXPECT_EQ(screen().find("PKZ204G.EXE"), std::string::npos);
    leave();
}

TEST_F(areas_browse_test, alt_s_searches_names_or_full_text)
{
    start_on_main_screen();
    // Yes: names only.  ".exe" is in two names.
    tmux_keys(session, {"M-s"});
    ASSERT_TRUE(tmux_wait_for(session, "Search just the filenames (much faster) ?")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "Enter Search String :")) << screen();
    tmux_text(session, ".exe");
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "Search : \".EXE\"")) << screen();
    ASSERT_TRUE(tmux_wait_for(session, "   1 ARJ241.EXE      244k 05-Jan-94 ARJ archiver")) << screen();
    EXPECT_NE(screen().find("   1 PKZ204G.EXE     197k"), std::string::npos);
    // Space on a result shows the area by number.
    tmux_keys(session, {"Space"});
    ASSERT_TRUE(tmux_wait_for(session, "Press any key to return to picklist")) << screen();
    EXPECT_NE(screen().find("Area      :   1"), std::string::npos) << screen();
    EXPECT_NE(screen().find("File Name : PKZ204G.EXE"), std::string::npos) << screen();
    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, "Search : \".EXE\"")) << screen();
    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, "  2 Games")) << screen();

    // No: full text, which reads the descriptions too.
    tmux_keys(session, {"M-s"});
    ASSERT_TRUE(tmux_wait_for(session, "Search just the filenames (much faster) ?")) << screen();
    tmux_keys(session, {"n"});
    ASSERT_TRUE(tmux_wait_for(session, "Enter Search String :")) << screen();
    tmux_text(session, "episode");
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "   2 DOOM.ZIP       2000k 05-Jan-94 Doom shareware")) << screen();
    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, "  2 Games")) << screen();
    leave();
}

TEST_F(areas_browse_test, escape_at_the_question_returns_to_the_areas)
{
    start_on_main_screen();
    tmux_keys(session, {"M-s"});
    ASSERT_TRUE(tmux_wait_for(session, "Search just the filenames (much faster) ?")) << screen();
    tmux_keys(session, {"Escape"});
    // The question is gone and the File Areas list takes keys again: Enter opens an area.
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, " PKZ204G.EXE")) << screen();
    EXPECT_EQ(screen().find("Search just the filenames"), std::string::npos);
    EXPECT_EQ(screen().find("Enter Search String"), std::string::npos);
    tmux_keys(session, {"Escape"});
    ASSERT_TRUE(tmux_wait_for(session, "  2 Games")) << screen();
    leave();
}
