// Packets from a BBS that try to make the program read what is not theirs:
// a CONTROL.DAT or a message file that is a link (to /dev/zero, to a file of
// the user's), a member far over its limit, and names that unzip would take
// as wildcards.  All through the real program, unzip and zip.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

int sh(const std::string& command)
{
    return std::system(command.c_str());
}

const std::string other_control =
    "Other Board\r\nElsewhere\r\n555-0200\r\nSysop\r\n1,OTHERBBS\r\n01-01-1995,10:00:00\r\nSOMEONE\r\n"
    "\r\n0\r\n0\r\n0\r\n0\r\nElsewhere Talk\r\n";

class hostile_qwk_test : public program_dir_test {
protected:
    void SetUp() override
    {
        if (!have_tool("zip") || !have_tool("unzip"))
            GTEST_SKIP() << "zip or unzip missing";
        program_dir_test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::copy_file(std::string(TARVEK_SOURCE_DIR) + "/demo/DEMOBBS.TXT", dir + "FILES.TXT");
        fs::create_directory(dir + "src");
    }
    // Packs the files of src/ (links kept as links) into qwk/NAME.
    void pack(const std::string& name, const std::string& files)
    {
        ASSERT_EQ(sh("cd '" + dir + "src' && zip -q --symlinks '../qwk/" + name + "' " + files), 0);
        fs::remove_all(dir + "src");
        fs::create_directory(dir + "src");
    }
    // Starts the import, picks the only packet and waits for the refusal.
    void expect_refused(const std::string& words)
    {
        start(" FILES.TXT");
        ASSERT_TRUE(tmux_wait_for(session, "Tarvek is adding a new", 20)) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, words, 20)) << screen();
        EXPECT_TRUE(tmux_wait_for(session, "the packet is damaged", 2)) << screen();
        tmux_keys(session, {"Enter"});
        EXPECT_NE(tmux_wait_exit(session, 20), -1) << screen();
        // Nothing of the packet is left in the program folder.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "CONTROL.DAT")));
        EXPECT_FALSE(fs::exists(dir + "OTHERBBS.CNF"));
    }
};

TEST_F(hostile_qwk_test, a_control_dat_that_links_to_dev_zero_is_refused_at_once)
{
    fs::create_symlink("/dev/zero", dir + "src/CONTROL.DAT");
    pack("EVIL.QWK", "CONTROL.DAT");
    expect_refused("CONTROL.DAT in EVIL.QWK is not a regular file");
}

TEST_F(hostile_qwk_test, a_control_dat_that_links_to_a_file_of_the_user_is_refused)
{
    write_file(dir + "MINE.TXT", other_control);
    fs::create_symlink(dir + "MINE.TXT", dir + "src/CONTROL.DAT");
    pack("EVIL.QWK", "CONTROL.DAT");
    expect_refused("CONTROL.DAT in EVIL.QWK is not a regular file");
}

TEST_F(hostile_qwk_test, a_gigabyte_of_zeros_as_control_dat_is_refused_before_unpacking)
{
    ASSERT_EQ(sh("truncate -s 1G '" + dir + "src/CONTROL.DAT'"), 0);
    pack("BOMB.QWK", "CONTROL.DAT");
    ASSERT_LT(fs::file_size(dir + "qwk/BOMB.QWK"), 2u << 20);
    expect_refused("CONTROL.DAT in BOMB.QWK is larger than 1 MiB");
}

TEST_F(hostile_qwk_test, a_packet_named_with_brackets_is_opened_by_its_own_name)
{
    fs::copy_file(std::string(TARVEK_SOURCE_DIR) + "/demo/CONTROL.DAT", dir + "src/CONTROL.DAT");
    pack("[B].QWK", "CONTROL.DAT");
    write_file(dir + "src/CONTROL.DAT", other_control);
    pack("B.QWK", "CONTROL.DAT");
    start(" FILES.TXT");
    ASSERT_TRUE(tmux_wait_for(session, "Tarvek is adding a new", 20)) << screen();
    // B.QWK sorts first; [B].QWK is the second.
    tmux_keys(session, {"Down", "Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "Tarvek now knows about", 20)) << screen();
    EXPECT_NE(screen().find("   3  File Reque"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("Elsewhere"), std::string::npos) << screen();
}

class hostile_rep_test : public demo_requests_dir_test {};

TEST_F(hostile_rep_test, a_message_file_that_links_to_a_key_of_the_user_is_never_read)
{
    write_file(dir + "KEY", "my secret key");
    chmod((dir + "KEY").c_str(), 0600);
    fs::create_symlink(dir + "KEY", dir + "rep/DEMO.MSG");
    ASSERT_EQ(sh("cd '" + dir + "rep' && zip -q --symlinks DEMO.REP DEMO.MSG && rm DEMO.MSG"), 0);
    const std::string before = read_file(dir + "rep/DEMO.REP");
    start();
    ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "DEMO.MSG in DEMO.REP is not a regular file", 20)) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities")) << screen();
    // F10 tries the packet again and refuses it again, writing nothing.
    tmux_keys(session, {"F10"});
    ASSERT_TRUE(tmux_wait_for(session, "DEMO.MSG in DEMO.REP is not a regular file", 20)) << screen();
    tmux_keys(session, {"Enter"});
    tmux_keys(session, {"Escape"});
    ASSERT_NE(tmux_wait_exit(session, 20), -1) << screen();
    EXPECT_EQ(read_file(dir + "rep/DEMO.REP"), before);
    EXPECT_EQ(shell_output("ls -A '" + dir + "rep'"), "DEMO.REP\n");
    EXPECT_EQ(shell_output("grep -rl 'my secret key' '" + dir + "rep' || true"), "");
}

TEST_F(hostile_rep_test, a_message_file_over_its_limit_is_refused_before_unpacking)
{
    ASSERT_EQ(sh("truncate -s 65M '" + dir + "rep/DEMO.MSG' && cd '" + dir
                 + "rep' && zip -q -1 DEMO.REP DEMO.MSG && rm DEMO.MSG"),
              0);
    start();
    ASSERT_TRUE(tmux_wait_for(session, "Database File Lists")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "DEMO.MSG in DEMO.REP is larger than 64 MiB", 20)) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities")) << screen();
    tmux_keys(session, {"Escape"});
    ASSERT_NE(tmux_wait_exit(session, 20), -1) << screen();
    EXPECT_EQ(shell_output("ls -A '" + dir + "rep'"), "DEMO.REP\n");
}

}  // namespace
