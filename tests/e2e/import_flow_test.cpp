// The import path and the database choice, driven through the real program
// in a terminal: packet list, conference list, the XRF record and the
// database on disk; Escape in the packet list; a start without databases.
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "filedb/xrf.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// Waits (at most 20 s) until the file exists.
bool wait_for_file(const std::string& path)
{
    for (int i = 0; i < 400 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

const std::string other_control =
    "Other Board\r\nElsewhere\r\n555-0200\r\nSysop\r\n1,OTHERBBS\r\n01-01-1995,10:00:00\r\nSOMEONE\r\n"
    "\r\n0\r\n0\r\n0\r\n0\r\nMain\r\n";

// A program directory of its own: the binary, the mail reader configuration,
// a QWK directory with two packets, and the file list to import.
class import_flow_test : public program_dir_test {
protected:
    void SetUp() override {
        if (!have_tool("zip") || !have_tool("unzip")) GTEST_SKIP() << "zip missing";
        program_dir_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directory(dir + "src");
        fs::copy_file(std::string(TARVEK_SOURCE_DIR) + "/demo/DEMOBBS.TXT", dir + "FILES.TXT");

        fs::copy_file(std::string(TARVEK_SOURCE_DIR) + "/demo/CONTROL.DAT", dir + "src/CONTROL.DAT");
        ASSERT_EQ(std::system(("cd '" + dir + "src' && zip -q ../qwk/DEMOBBS.QWK CONTROL.DAT").c_str()), 0);
        write_file(dir + "src/CONTROL.DAT", other_control);
        ASSERT_EQ(std::system(("cd '" + dir + "src' && zip -q ../qwk/OTHER.QWK CONTROL.DAT").c_str()), 0);
        fs::remove_all(dir + "src");
        set_mtime(dir + "qwk/DEMOBBS.QWK", 2026, 12, 21, 9, 7);
        set_mtime(dir + "qwk/OTHER.QWK", 1994, 3, 5, 23, 59);
    }

    // Imports FILES.TXT for the first of the packets, listed by these lines in
    // this order (the DEMOBBS packet), to conference 3; checks the database and the XRF record.
    void import_first_packet(const std::vector<std::string>& packet_lines) {
        start(" FILES.TXT");
        ASSERT_TRUE(tmux_wait_for(session, "QWK Packets")) << screen();
        ASSERT_TRUE(tmux_wait_for(session, "Tarvek is adding a new")) << screen();
        const std::string packets = screen();
        size_t before = 0;
        for (const std::string& line : packet_lines) {
            const size_t at = packets.find(line);
            ASSERT_NE(at, std::string::npos) << line << "\n" << packets;
            EXPECT_LE(before, at) << "sorted by the name shown: " << line;
            before = at;
        }

        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "Conferences")) << screen();
        ASSERT_TRUE(tmux_wait_for(session, "Tarvek now knows about")) << screen();
        const std::string confs = screen();
        EXPECT_NE(confs.find("   3  File Reque"), std::string::npos) << confs;
        EXPECT_NE(confs.find(" 1001  AutoReq Ro"), std::string::npos) << confs;

        tmux_keys(session, {"Down", "Down", "Down", "Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "FILES.TXT has not been applied before.")) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "The filelist FILES.TXT will be applied to BBS DEMOBBS")) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "File Areas", 20)) << screen();
        ASSERT_TRUE(tmux_wait_for(session, "General Utilities", 20)) << screen();

        // The new files are put in place while the list is already shown.
        for (const char* name : {"DEMOBBS.ARX", "DEMOBBS.DAT", "DEMOBBS.IDX", "DEMOBBS.CNF"})
            EXPECT_TRUE(wait_for_file(dir + name)) << name;
        const std::string xrf = read_file(dir + "TARVEK.XRF");
        ASSERT_EQ(xrf.size(), xrf_record_size);
        const xrf_record rec = unpack_xrf(reinterpret_cast<const uint8_t*>(xrf.data()));
        EXPECT_EQ(rec.file_id, "FILES.TXT");
        EXPECT_EQ(rec.bbs_id, "DEMOBBS");
        EXPECT_EQ(rec.user_name, "DEMO CALLER");
        EXPECT_EQ(rec.request_conf, 3);

        tmux_keys(session, {"Escape"});
        EXPECT_EQ(tmux_wait_exit(session), 0) << screen();
        EXPECT_FALSE(fs::exists(dir + "CONTROL.DAT"));
    }
};

TEST_F(import_flow_test, importing_a_list_records_the_bbs_and_builds_its_database) {
    import_first_packet({"DEMOBBS.QWK     1k  21/12/26 09:07", "OTHER.QWK       1k  05/03/94 23:59"});
}

// Copy A: imports FILES.TXT for the first time through the DEMOBBS packet, up to its main screen.
void first_import(const tmux_session& copy)
{
    ASSERT_TRUE(tmux_wait_for(copy, "DEMOBBS.QWK")) << tmux_screen_text(copy);
    tmux_keys(copy, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(copy, "Conferences")) << tmux_screen_text(copy);
    tmux_keys(copy, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(copy, "FILES.TXT has not been applied before.")) << tmux_screen_text(copy);
    tmux_keys(copy, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(copy, "will be applied to BBS DEMOBBS")) << tmux_screen_text(copy);
    tmux_keys(copy, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(copy, "General Utilities", 20)) << tmux_screen_text(copy);
}

// Imports FILES.TXT through the DEMOBBS packet in a copy of its own, up to the message that refuses it.
void import_until_refused(const tmux_session& copy, const std::string& refusal)
{
    ASSERT_TRUE(tmux_wait_for(copy, "DEMOBBS.QWK")) << tmux_screen_text(copy);
    tmux_keys(copy, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(copy, refusal)) << tmux_screen_text(copy);
    tmux_keys(copy, {"Enter"});
    EXPECT_EQ(tmux_wait_exit(copy), 0) << tmux_screen_text(copy);
}

TEST_F(import_flow_test, a_copy_browsing_a_bbs_keeps_another_copys_import_of_it_out) {
    // Copy A imports the list and browses the new database.
    start(" FILES.TXT");
    first_import(session);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_for_file(dir + "DEMOBBS.DAT"));
    const std::string data = read_file(dir + "DEMOBBS.DAT"), xrf = read_file(dir + "TARVEK.XRF");
    ASSERT_FALSE(data.empty());

    std::vector<tmux_session> others;
    auto other_copy = [&](const std::string& args) {
        others.push_back(tmux_start(dir, "./tarvek" + args, {"TARVEK=" + dir}));
        return others.back();
    };
    // A's import has ended: it only browses now, and so keeps copy B's import out
    // (not as a writer) before anything of the database is written.
    {
        SCOPED_TRACE("B imports while A browses");
        import_until_refused(other_copy(" FILES.TXT"),
                             "Tarvek is browsing the database of DEMOBBS in another copy;");
    }
    EXPECT_EQ(read_file(dir + "DEMOBBS.DAT"), data);
    EXPECT_EQ(read_file(dir + "TARVEK.XRF"), xrf);

    // Copy C browses the same BBS beside A.
    {
        SCOPED_TRACE("C browses beside A");
        const tmux_session c = other_copy("");
        ASSERT_TRUE(tmux_wait_for(c, "Database File Lists")) << tmux_screen_text(c);
        tmux_keys(c, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(c, "General Utilities")) << tmux_screen_text(c);
        // With C still browsing after A has gone, an import is still kept out.
        tmux_keys(session, {"Escape"});
        EXPECT_EQ(tmux_wait_exit(session), 0) << screen();
        import_until_refused(other_copy(" FILES.TXT"),
                             "Tarvek is browsing the database of DEMOBBS in another copy;");
        tmux_keys(c, {"Escape"});
        EXPECT_EQ(tmux_wait_exit(c), 0) << tmux_screen_text(c);
    }

    // Nobody browses: the import goes ahead.
    {
        SCOPED_TRACE("D imports alone");
        const tmux_session d = other_copy(" FILES.TXT");
        ASSERT_TRUE(tmux_wait_for(d, "DEMOBBS.QWK")) << tmux_screen_text(d);
        tmux_keys(d, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(d, "Conferences")) << tmux_screen_text(d);
        tmux_keys(d, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(d, "General Utilities", 20)) << tmux_screen_text(d);
        tmux_keys(d, {"Escape"});
        EXPECT_EQ(tmux_wait_exit(d), 0) << tmux_screen_text(d);
    }
    for (const tmux_session& s : others) tmux_kill(s);
}

TEST_F(import_flow_test, a_program_folder_that_cannot_be_written_is_browsed_and_refuses_an_import) {
    // The database is imported while the folder can be written.
    start(" FILES.TXT");
    first_import(session);
    if (HasFatalFailure()) return;
    tmux_keys(session, {"Escape"});
    ASSERT_EQ(tmux_wait_exit(session), 0) << screen();
    tmux_kill(session);

    // Then it is made read-only, and the program runs as a user who cannot
    // write it (root could), with a REP folder of that user's.
    const std::string as_user = "exec setpriv --reuid=65534 --regid=65534 --clear-groups ./tarvek";
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir + "rep").c_str(), 0777), 0);
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) chmod(entry.path().c_str(), 0644);
    chmod((dir + "tarvek").c_str(), 0755);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    if (!have_tool("setpriv") || std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups test -r '" + dir +
                                               "TARVEK.XRF'").c_str()) != 0) {
        chmod(dir.c_str(), 0755);
        GTEST_SKIP() << "no other user can reach the scratch folder";
    }
    const std::vector<std::string> env = {"TARVEK=" + dir, "HOME=" + dir + "rep", "XDG_DATA_HOME=" + dir + "rep/data"};

    const tmux_session browse = tmux_start(dir, as_user, env);
    EXPECT_TRUE(tmux_wait_for(browse, "Database File Lists")) << tmux_screen_text(browse);
    EXPECT_TRUE(tmux_wait_for(browse, "DEMOBBS")) << tmux_screen_text(browse);
    tmux_keys(browse, {"Enter"});
    EXPECT_TRUE(tmux_wait_for(browse, "General Utilities")) << tmux_screen_text(browse);
    tmux_keys(browse, {"Escape"});
    EXPECT_EQ(tmux_wait_exit(browse), 0) << tmux_screen_text(browse);
    tmux_kill(browse);

    const tmux_session import = tmux_start(dir, as_user + " FILES.TXT", env);
    EXPECT_TRUE(tmux_wait_for(import, "Tarvek cannot write in its folder")) << tmux_screen_text(import);
    EXPECT_TRUE(tmux_wait_for(import, "it cannot import a list there.")) << tmux_screen_text(import);
    const std::string folder = fs::path(dir).filename().string().empty() ? fs::path(dir).parent_path().filename().string()
                                                                          : fs::path(dir).filename().string();
    EXPECT_NE(tmux_screen_text(import).find(folder), std::string::npos) << "the folder is named\n"
                                                                        << tmux_screen_text(import);
    tmux_keys(import, {"Enter"});
    EXPECT_EQ(tmux_wait_exit(import), 0) << tmux_screen_text(import);
    tmux_kill(import);
    chmod(dir.c_str(), 0755);
}

TEST_F(import_flow_test, a_packet_with_a_long_name_is_listed_cut_and_imported_by_its_whole_name) {
    // As a browser saves a second download, and as a BBS dates its packets.
    fs::rename(dir + "qwk/DEMOBBS.QWK", dir + "qwk/MYBBS (1).QWK");
    fs::rename(dir + "qwk/OTHER.QWK", dir + "qwk/mybbs-20261226.qwk");
    import_first_packet({"MYBBS (1).Q~    1k  21/12/26 09:07", "mybbs-20261~    1k  05/03/94 23:59"});
    EXPECT_TRUE(fs::exists(dir + "qwk/MYBBS (1).QWK"));
}

TEST_F(import_flow_test, escape_in_the_packet_list_ends_without_writing_anything) {
    start(" FILES.TXT");
    ASSERT_TRUE(tmux_wait_for(session, "DEMOBBS.QWK")) << screen();
    tmux_keys(session, {"Escape"});
    EXPECT_EQ(tmux_wait_exit(session), 0) << screen();
    for (const char* name : {"TARVEK.XRF", "DEMOBBS.ARX", "DEMOBBS.DAT", "DEMOBBS.IDX", "DEMOBBS.CNF", "CONTROL.DAT"})
        EXPECT_FALSE(fs::exists(dir + name)) << name;
}

TEST_F(import_flow_test, a_normal_start_without_databases_shows_the_tip_and_ends) {
    start("");
    ASSERT_TRUE(tmux_wait_for(session, "Tarvek did not find any BBS filelist databases")) << screen();
    tmux_keys(session, {"Enter"});
    EXPECT_EQ(tmux_wait_exit(session), 0) << screen();
    EXPECT_FALSE(fs::exists(dir + "TARVEK.XRF"));
}

TEST_F(import_flow_test, quitting_right_after_a_large_reimport_leaves_none_of_the_old_files) {
    // Areas of 500 files, each file on two lines in the list's columns.
    std::string list = "File listing date: 22-12-94\r\n";
    char line[128];
    for (int i = 0; i < 200000; ++i) {
        if (i % 500 == 0) list += "**** Area " + std::to_string(i / 500 + 1) + "\r\n";
        std::snprintf(line, sizeof line, "F%07d.ZIP%10d  01-02-93 | file %d\r\n       %5d            01-03-94 | more\r\n", i,
                      i * 7 + 1, i, i % 999);
        list += line;
    }
    write_file(dir + "FILES.TXT", list);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        start(" FILES.TXT");
        ASSERT_TRUE(tmux_wait_for(session, "QWK Packets")) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "Conferences")) << screen();
        tmux_keys(session, {"Down", "Down", "Down", "Enter"});
        if (run == 0) {   // the first import of the list asks twice; the one over it goes straight on
            ASSERT_TRUE(tmux_wait_for(session, "FILES.TXT has not been applied before.")) << screen();
            tmux_keys(session, {"Enter"});
            ASSERT_TRUE(tmux_wait_for(session, "will be applied to BBS DEMOBBS")) << screen();
            tmux_keys(session, {"Enter"});
        }
        ASSERT_TRUE(tmux_wait_for(session, "File Areas", 60)) << screen();
        tmux_keys(session, {"Escape"});
        EXPECT_EQ(tmux_wait_exit(session, 60), 0) << screen();
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind(".tarvek-", 0) != 0 || name.ends_with(".lock")) << name;
        }
        EXPECT_EQ(fs::file_size(dir + "DEMOBBS.DAT"), 200000u * 121);
    }
}

}  // namespace
