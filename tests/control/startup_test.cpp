// The start-up paths run in-process on the memory screen: the mail reader
// start with and without a database, the database choice, the main screen
// and the normal end.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/startup.h"
#include "control/text_helpers.h"
#include "filedb/records.h"
#include "filedb/xrf.h"
#include "screen/pick_list.h"
#include "support/test_env.h"

namespace {

std::string bytes_of(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

// A database "DEMO" of two areas and its cross-reference record (conference 7).
void write_demo_database()
{
    std::vector<uint8_t> arx(2 * area_record_size);
    pack_area({1, "Utilities", 0, 1}, arx.data());
    pack_area({2, "Games", static_cast<int32_t>(file_record_size), 1}, arx.data() + area_record_size);
    std::vector<uint8_t> dat(2 * file_record_size);
    pack_file({"PKZ204G.EXE ", 202574, "010293", "", 1, "PKZIP", ""}, dat.data());
    pack_file({"TETRIS.ZIP  ", 51200, "030493", "", 2, "Blocks", ""}, dat.data() + file_record_size);
    std::vector<uint8_t> idx(2 * index_entry_size);
    pack_index({1, "PKZ204G.EXE ", 0}, idx.data());
    pack_index({2, "TETRIS.ZIP  ", static_cast<int32_t>(file_record_size)}, idx.data() + index_entry_size);
    write_file("DEMO.ARX", bytes_of(arx));
    write_file("DEMO.DAT", bytes_of(dat));
    write_file("DEMO.IDX", bytes_of(idx));
    const auto xrf = pack_xrf({"DEMO.LST", "DEMO", "JOHN DOE", 7});
    write_file("TARVEK.XRF", std::string(xrf.begin(), xrf.end()));
}

class startup_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        unsetenv("TARVEK");
        unsetenv("MMAIL");
        saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
        // A home of its own, so that no configuration of the user's is read.
        std::filesystem::create_directory(dir + "home");
        setenv("HOME", (dir + "home").c_str(), 1);
        // The program lives in the scratch directory and is started from a directory below it.
        std::filesystem::create_directory(dir + "from");
        ASSERT_EQ(chdir((dir + "from").c_str()), 0);
    }

    // Runs the program with the arguments; gives its exit code.
    int run_program_with(const std::vector<std::string>& args)
    {
        const std::string program = dir + "tarvek";
        std::vector<const char*> argv{program.c_str()};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        testing::internal::CaptureStdout();
        int code = -1;
        try {
            tarvek_main(static_cast<int>(argv.size()), argv.data(), program);
        } catch (const program_ended& e) {
            code = e.code;
        }
        output = testing::internal::GetCapturedStdout();
        return code;
    }

    void TearDown() override
    {
        setenv("HOME", saved_home.c_str(), 1);
        scratch_dir_test::TearDown();
    }

    std::string output;
    std::string saved_home;
};

TEST_F(startup_test, mail_reader_start_without_database_ends_at_once)
{
    EXPECT_EQ(run_program_with({"/m:NOSUCH"}), 0);
    EXPECT_EQ(output.rfind("Tarvek 1.0", 0), 0u);
    EXPECT_EQ(run.program_dir, dir);
    EXPECT_EQ(current_dir(), dir + "from/");
    EXPECT_EQ(term_pending_keys(), 0u);
}

TEST_F(startup_test, mail_reader_start_declined)
{
    write_file(dir + "demo.arx", "");
    for (const key_press answer : {key_enter, key_esc, key_press{49, 'n'}}) {
        SCOPED_TRACE(int(answer.ch));
        reset_test_state();
        push_keys({answer});
        EXPECT_EQ(run_program_with({"/m:demo"}), 0);
        EXPECT_EQ(run.database_id, "DEMO");
        EXPECT_EQ(current_dir(), dir + "from/");
        for (const auto& slot : list_slots)
            EXPECT_EQ(slot, nullptr);
    }
}

TEST_F(startup_test, mail_reader_start_browses_the_named_database)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_demo_database();
    write_file("CONTROL.DAT", "left from an import");
    ASSERT_EQ(chdir((dir + "from").c_str()), 0);

    push_keys({{21, 'y'}, key_esc});
    EXPECT_EQ(run_program_with({"/m:C:\\SLMR\\DEMO.QWK"}), 0);
    EXPECT_EQ(run.bbs_id, "DEMO");
    EXPECT_EQ(run.user_name, "JOHN DOE");
    EXPECT_EQ(run.request_conf, 7);
    EXPECT_FALSE(std::filesystem::exists(dir + "CONTROL.DAT"));
    EXPECT_EQ(current_dir(), dir + "from/");
}

TEST_F(startup_test, normal_start_builds_the_main_screen)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_demo_database();
    ASSERT_EQ(chdir((dir + "from").c_str()), 0);

    // The key queue runs dry at the File Areas list, so the main screen stays to be looked at.
    push_keys({key_enter});
    EXPECT_THROW(run_program_with({"/c:3"}), std::runtime_error);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.database_id, "DEMO");
    EXPECT_EQ(run.request_conf, 3);   // fixed on the command line
    EXPECT_EQ(run.user_name, "JOHN DOE");

    // The database list is gone and the main screen's lists start again from slot 0.
    EXPECT_EQ(run.magic_list, 0);
    EXPECT_EQ(run.area_list, 1);
    EXPECT_EQ(run.tagged_list, 2);
    EXPECT_EQ(list_slots[3], nullptr);
    EXPECT_EQ(active_list, run.area_list);
    EXPECT_EQ(list_at(run.area_list).count, 2);
    EXPECT_NE(screen_text(2, 0, 47).find("File Areas"), std::string::npos);
    EXPECT_NE(screen_text(12, 0, 47).find("Magic Requests"), std::string::npos);
    EXPECT_NE(screen_text(2, 49, 31).find("Tagged Files"), std::string::npos);
    EXPECT_NE(screen_text(3, 1, 45).find("Utilities"), std::string::npos);
    EXPECT_EQ(screen_attr(3, 1), run.colours.highlight);
    EXPECT_EQ(screen_text(0, 0, 12), " Tarvek 1.0 ");
}

TEST_F(startup_test, normal_start_without_a_choice_ends_with_0)
{
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_demo_database();
    ASSERT_EQ(chdir((dir + "from").c_str()), 0);
    push_keys({key_esc});
    EXPECT_EQ(run_program_with({}), 0);
    EXPECT_EQ(run.database_id, "");
    EXPECT_EQ(run.area_list, -1);
    EXPECT_EQ(current_dir(), dir + "from/");
}

TEST_F(startup_test, a_file_list_that_cannot_be_read_is_refused_before_anything_is_chosen)
{
    // A packet that could be chosen, and a database the user could browse.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    write_demo_database();
    write_file("DEMO.QWK", "PK\x03\x04");
    write_file("CONFIG.OLX", "QWK=" + dir + "\n");
    write_file(dir + "from/NOTALIST.TXT", "Just some text\n");
    ASSERT_EQ(chdir((dir + "from").c_str()), 0);

    struct refusal {
        std::string arg;
        std::string message;
    };
    std::string upper_path = dir + "gone/nope.txt";
    upper_ascii(upper_path);
    const std::vector<refusal> cases = {
        {"NOSUCH.TXT", "Cannot open input file list: NOSUCH.TXT"},
        {"notalist.txt", "The input file list is not in the correct format"},
        {dir + "from", "The input file list is not in the correct format"},
        // An absolute path that names nothing, though it begins with "/".
        {dir + "gone/nope.txt", "Cannot open input file list: " + upper_path},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.arg);
        reset_test_state();
        push_keys({key_enter});   // the error box's key, and nothing for any list
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_program_with({c.arg}), 2);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(last_fatal_message(), c.message);
        EXPECT_EQ(run.packet_list, -1);
        EXPECT_EQ(run.packet_name, "");
        EXPECT_FALSE(std::filesystem::exists(dir + "CONTROL.DAT"));
        EXPECT_FALSE(std::filesystem::exists(dir + "DEMO.CNF"));
        EXPECT_EQ(current_dir(), dir + "from/");
    }
}

TEST_F(startup_test, an_empty_packet_list_says_where_it_looked_and_ends)
{
    // Only MultiMail's configuration, naming an empty packet folder, then one that does not exist.
    std::filesystem::create_directories(dir + "home/mmail/down");
    std::filesystem::copy_file(std::string(TARVEK_SOURCE_DIR) + "/demo/DEMOBBS.TXT", dir + "from/FILES.TXT");
    const struct {
        const char* folder;
        std::string text;
    } cases[] = {
        {"down", "No QWK packets were found in " + dir + "home/mmail/down (PacketDir in ~/.mmailrc)."},
        {"gone", "No QWK packets were found: the folder " + dir + "home/mmail/gone (PacketDir in ~/.mmailrc) does not exist."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        reset_test_state();
        output.clear();
        write_file(dir + "home/.mmailrc", std::string("PacketDir: ~/mmail/") + c.folder + "\n");
        // The key dismisses the message; the program then ends as Escape in the list would.
        push_keys({key_enter});
        EXPECT_EQ(run_program_with({"FILES.TXT"}), 0);
        EXPECT_NE(output.find(c.text + "\n"), std::string::npos) << output;
        EXPECT_EQ(term_pending_keys(), 0u);
        EXPECT_EQ(current_dir(), dir + "from/");
        EXPECT_FALSE(std::filesystem::exists(dir + "TARVEK.XRF"));
    }
}

TEST_F(startup_test, the_empty_packet_list_message_is_shown_in_the_box)
{
    std::filesystem::copy_file(std::string(TARVEK_SOURCE_DIR) + "/demo/DEMOBBS.TXT", dir + "from/FILES.TXT");
    // No key: the box is on screen when the key is waited for.
    EXPECT_THROW(run_program_with({"FILES.TXT"}), std::runtime_error);
    testing::internal::GetCapturedStdout();
    // A long text goes on the box's two rows (where it breaks depends on the folder's length).
    const auto inside = [](int row) {
        std::string text = screen_text(row, 6, 63);
        text.erase(0, text.find_first_not_of(" \xDB"));   // the box's blank inside
        text.erase(text.find_last_not_of(" \xDB") + 1);
        return text;
    };
    const std::string shown = inside(12) + " " + inside(13);
    EXPECT_NE(shown.find("No QWK packets were found in " + dir.substr(0, dir.size() - 1) + " (no"), std::string::npos)
        << shown;
    EXPECT_FALSE(inside(13).empty()) << shown;
    EXPECT_EQ(screen_text(14, 31, 15), " Press any key ");
    EXPECT_EQ(list_at(run.packet_list).title, "QWK Packets");
}

}  // namespace
