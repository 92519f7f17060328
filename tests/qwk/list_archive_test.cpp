// File lists that come as ZIP or ARJ archives, made with the real zip and
// arj: the list inside is found and read, bad archives are refused plainly,
// and nothing is written outside the private folder or left behind.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/errors.h"
#include "control/run_state.h"
#include "filedb/xrf.h"
#include "filedb/import.h"
#include "platform/platform.h"
#include "qwk/list_archive.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// The first line is what marks a file as a list, so text added at the end by the tests does not
// change how it is recognized.
const std::string list_text = "File listing date: 01-01-95\r\n**** Utilities\r\n";

int sh(const std::string& command)
{
    return std::system(command.c_str());
}

// zip is needed to make the archives, unzip to let the program open them, and arj for both.
bool have_archivers()
{
    return have_tool("zip") && have_tool("unzip") && have_tool("arj");
}

// Every name under a directory, folders included, relative to it; the
// archivers' own output log is left out.
std::vector<std::string> tree(const std::string& path)
{
    std::vector<std::string> out;
    // The log is skipped by file name at any depth, so the tests can ask for an empty tree after
    // an archiver has run.
    for (const auto& entry : fs::recursive_directory_iterator(path))
        if (entry.path().filename() != "TARVEK.LOG")
            out.push_back(fs::relative(entry.path(), path).string());
    // The iterator gives names in no fixed order, so they are sorted before a test compares them
    // with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

class pick_list_member_test : public scratch_dir_test { };

TEST_F(pick_list_member_test, takes_the_file_that_begins_as_a_list_and_of_several_the_largest)
{
    // This text is over 9000 bytes, far more than the lists, so a choice by size alone would take
    // it.
    const std::string info = "Welcome to the BBS\r\n" + std::string(9000, 'i');
    struct member_case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string picked;
    };
    // Content decides before size: BIG.DOC is the largest file of its case but does not begin as a
    // list, and b.TxT beats a.lst by four bytes. Of two lists of equal size also.TXT is expected,
    // although it is written second. An empty result means that no file qualified.
    const std::vector<member_case> cases = {
        {{}, ""},
        {{{"ANYTHING.BIN", list_text}}, "ANYTHING.BIN"},
        {{{"BBSINFO.TXT", info}, {"ALLFILES.LST", list_text}}, "ALLFILES.LST"},
        {{{"README.DOC", info}, {"FILES", list_text}}, "FILES"},
        {{{"a.lst", list_text}, {"BIG.DOC", info}, {"b.TxT", list_text + "more"}}, "b.TxT"},
        {{{"same.TXT", list_text}, {"also.TXT", list_text}}, "also.TXT"},
        // Only the first line counts, and only its exact words, after the CRs are dropped.
        {{{"LATE.TXT", "\r\nFile listing date:\r\n"}, {"CASE.TXT", "file listing date:\r\n"},
          {"CR.TXT", "\rFile\r listing date:\n"}},
         "CR.TXT"},
        {{{"BBSINFO.TXT", info}, {"EMPTY.LST", ""}}, ""},
    };
    int n = 0;
    for (const member_case& c : cases) {
        SCOPED_TRACE(c.picked);
        // Each case gets its own folder, so files of earlier cases are not found. The closing
        // slash is needed because names and the pattern are appended directly.
        const std::string folder = dir + "case" + std::to_string(++n) + "/";
        fs::create_directory(folder);
        for (const auto& [name, text] : c.files) write_file(folder + name, text);
        // The pattern has to find names without a dot too, since one case expects FILES.
        EXPECT_EQ(pick_list_member(folder, find_files(folder + "*.*")), c.picked);
    }
}

class list_archive_test : public scratch_dir_test {
protected:
    // Members are prepared in work/src, the archives go to work, and the tests run in work/prog.
    // That folder starts empty, so whatever tree(".") shows there was left by the code under test
    // or written by the test itself.
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        fs::create_directories("work/src");
        fs::create_directories("work/prog");
        fs::current_path("work/prog");
        run.start_dir = dir;
    }
    // Makes ../ARCHIVE with the tool from the files given (name, text) in ../src.
    void make_archive(const std::string& tool, const std::string& archive,
                      const std::vector<std::pair<std::string, std::string>>& members,
                      const std::string& options = "")
    {
        // Members of an earlier archive are removed first, so the folder holds just the files of
        // this one.
        fs::remove_all("../src");
        std::string names;
        for (const auto& [name, text] : members) {
            // A member such as lists/MyBbs.txt needs its folder before it can be written.
            fs::create_directories(fs::path("../src/" + name).parent_path());
            write_file("../src/" + name, text);
            // The quotes keep the shell from splitting or expanding a name. A name that holds a
            // single quote itself would break the command.
            names += " '" + name + "'";
        }
        // The archivers would add to an existing archive instead of starting a new one.
        fs::remove("../" + archive);
        // The ../ in front of the archive keeps a name like -dash.zip from being read as an
        // option. A failed ASSERT returns only from this helper, and the calling test goes on.
        if (tool == "zip")
            ASSERT_EQ(sh("cd ../src && zip -q " + options + " ../" + archive + names), 0);
        else
            ASSERT_EQ(sh("cd ../src && arj a -y " + options + " ../" + archive + names + " >/dev/null"), 0);
    }
};

TEST_F(list_archive_test, the_list_inside_a_zip_or_arj_archive_is_read)
{
    if (!have_archivers())
        GTEST_SKIP() << "zip, unzip or arj is not installed";
    struct archive_case {
        std::string tool, archive;
        std::vector<std::pair<std::string, std::string>> members;
        std::string expected;
    };
    // Most of the expected texts have an ending of their own, so a list left from another case
    // would be noticed. The larger files beside the lists have no list header and must be passed
    // over, and the list may lie in a folder or have no extension.
    const std::vector<archive_case> cases = {
        {"zip", "FILES.ZIP", {{"FILES.TXT", list_text}}, list_text},
        {"arj", "allfiles.arj", {{"ALLFILES.LST", list_text + "arj"}}, list_text + "arj"},
        {"zip", "-dash.zip", {{"README.DOC", std::string(5000, 'r')}, {"lists/MyBbs.txt", list_text + "x"}},
         list_text + "x"},
        {"arj", "LISTS.ARJ", {{"NOTES", "n"}, {"FILES", list_text + "big"}}, list_text + "big"},
        // A bigger text file beside the list.
        {"zip", "ALLFILES.ZIP", {{"BBSINFO.TXT", std::string(20000, 'b')}, {"ALLFILES.LST", list_text}}, list_text},
        {"arj", "ALLFILES.ARJ", {{"ALLFILES.LST", list_text + "a"}, {"BBSINFO.TXT", std::string(20000, 'b')}},
         list_text + "a"},
    };
    for (const archive_case& c : cases) {
        SCOPED_TRACE(c.archive);
        reset_test_state();
        make_archive(c.tool, c.archive, c.members);
        run.file_list_name = "../" + c.archive;
        unpack_list_archive();
        ASSERT_FALSE(run.file_list_path.empty());
        // The name stays that of the archive and only the path leads to the unpacked file, so
        // later steps can still name what the user gave.
        EXPECT_EQ(run.file_list_name, "../" + c.archive);
        EXPECT_EQ(read_file(run.file_list_path), c.expected);
        // This has to come before the folder is removed, as the unpacked file is gone afterwards.
        check_file_list();  // the list's header is read through file_list_path
        // The list lies directly in a folder made in the current one, even when the archive held
        // it as lists/MyBbs.txt.
        EXPECT_EQ(fs::path(run.file_list_path).parent_path().parent_path(), fs::current_path());
        remove_list_archive_dir();
        EXPECT_EQ(tree("."), std::vector<std::string>{});
    }
}

TEST_F(list_archive_test, a_plain_list_or_an_unreadable_one_is_left_to_the_check)
{
    // Besides a plain list these are files too short to show an archive's mark: nothing, PK alone,
    // and the first byte of the ARJ mark without its second. Each must leave file_list_path empty,
    // which means that nothing was unpacked.
    for (const std::string& bytes : {list_text, std::string(), std::string("PK", 2), std::string("\x60", 1)}) {
        reset_test_state();
        write_file("FILES.TXT", bytes);
        run.file_list_name = "FILES.TXT";
        unpack_list_archive();
        EXPECT_TRUE(run.file_list_path.empty());
    }
    // A missing file is no error at this stage. The call returns and the path stays empty.
    run.file_list_name = "MISSING.ZIP";
    unpack_list_archive();
    EXPECT_TRUE(run.file_list_path.empty());
    // The one file left is the test's own, so no private folder was made or it was removed again.
    EXPECT_EQ(tree("."), std::vector<std::string>{"FILES.TXT"});
}

TEST_F(list_archive_test, bad_archives_are_refused_plainly_and_leave_nothing)
{
    if (!have_archivers())
        GTEST_SKIP() << "zip, unzip or arj is not installed";
    struct bad_case {
        std::string what;
        std::string archive;
        std::string message;
        // Empty means that only the first message is accepted. The default lets the other cases
        // leave this field out.
        std::string or_message = "";   // what the same archive may also give
    };
    make_archive("zip", "ENC.ZIP", {{"FILES.TXT", list_text}}, "-P secret");
    make_archive("arj", "ENC.ARJ", {{"FILES.TXT", list_text}}, "-gsecret");
    // The only file is .keep, and it is not counted as a candidate, so the message for this
    // archive names no files.
    make_archive("zip", "DIRS.ZIP", {{"only/a/dir/.keep", ""}});
    // BBSINFO.TXT begins with just a part of the header words, which is not enough. The message
    // lists the names in sorted order, though README.DOC was packed first.
    make_archive("zip", "NOLIST.ZIP", {{"README.DOC", "r"}, {"BBSINFO.TXT", "File listing"}});
    std::vector<std::pair<std::string, std::string>> many;
    // The loop makes ten files, A.TXT to J.TXT. The message names five of them and counts the
    // other five.
    for (char c = 'A'; c <= 'J'; ++c) many.push_back({std::string(1, c) + ".TXT", "text"});
    make_archive("arj", "MANY.ARJ", many);
    // The right first bytes make the file pass as an archive, and the filler after them makes the
    // unpacker fail. A file without the mark would be left alone as a plain list.
    write_file("../DAMAGED.ZIP", std::string("PK\x03\x04", 4) + std::string(300, '\x11'));
    write_file("../DAMAGED.ARJ", std::string("\x60\xEA", 2) + std::string(300, '\x22'));
    const std::vector<bad_case> cases = {
        // unzip checks the empty password against one byte of the member's
        // random encryption header: now and then it passes, and the member
        // then fails to inflate (seen once on a two-core run).
        {"encrypted zip", "ENC.ZIP", "ENC.ZIP is damaged or encrypted (unzip code 82)",
         "ENC.ZIP is damaged or encrypted (unzip code 2)"},
        {"encrypted arj", "ENC.ARJ", "ENC.ARJ is damaged or encrypted (arj code 1)"},
        {"damaged zip", "DAMAGED.ZIP", "DAMAGED.ZIP is damaged or encrypted (unzip code 9)"},
        {"damaged arj", "DAMAGED.ARJ", "DAMAGED.ARJ is damaged or encrypted (arj code 9)"},
        {"no file in it", "DIRS.ZIP", "DIRS.ZIP holds no file list"},
        {"no file that begins as a list", "NOLIST.ZIP", "NOLIST.ZIP holds no file list, only BBSINFO.TXT, README.DOC"},
        {"more files than the message holds", "MANY.ARJ",
         "MANY.ARJ holds no file list, only A.TXT, B.TXT, C.TXT, D.TXT, E.TXT and 5 more"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_test_state();
        run.start_dir = dir;
        // The name is a DOS path that does not exist here, while the path below leads to the real
        // archive. The archive must be opened by the path, and the message must show only the last
        // part of the name.
        run.file_list_name = "C:\\DL\\" + c.archive;
        run.file_list_path = fs::absolute("../" + c.archive).string();
        push_keys({key_enter});
        EXPECT_THROW(unpack_list_archive(), program_ended);
        EXPECT_EQ(last_fatal_number(), 2);
        // The second message is accepted only where a case has one. Any other text is compared
        // with the first, so a failure prints the usual message as the expected one.
        if (c.or_message.empty() || last_fatal_message() != c.or_message) {
            EXPECT_EQ(last_fatal_message(), c.message);
        }
        // A fatal ending may leave another current folder, so the test goes back before it looks
        // for remains.
        fs::current_path(dir + "work/prog");
        EXPECT_EQ(tree("."), std::vector<std::string>{});
    }
}

TEST_F(list_archive_test, members_with_paths_land_inside_the_private_folder)
{
    if (!have_tool("unzip") || !have_tool("python3"))
        GTEST_SKIP() << "unzip or python3 is not installed";
    // zip itself will not store such names; a hand-made archive holds them.  The
    // absolute one names a place in this test's own folder, never a shared one.
    const std::string absolute = dir + "ABSOLUTE.TXT";
    // The members climb two levels up, name an absolute place, and climb out through a folder. The
    // header is cut to 27 characters to drop its CR and LF, which would break the quoted Python
    // text. Repeated 20 times, it is one line of 540 characters that still begins as a list.
    ASSERT_EQ(sh("python3 -c \"import zipfile; z = zipfile.ZipFile('../EVIL.ZIP', 'w'); "
                 "z.writestr('../../ESCAPED.TXT', 'x'); z.writestr('" + absolute + "', 'y'); "
                 "z.writestr('deep/../../FILES.TXT', '" + list_text.substr(0, 27) + "' * 20); z.close()\""),
              0);
    // The picture is taken after the archive was made, so EVIL.ZIP is part of it and only the
    // unpacking can add names.
    const std::vector<std::string> outside_before = tree(dir);
    run.file_list_name = "../EVIL.ZIP";
    unpack_list_archive();
    ASSERT_FALSE(run.file_list_path.empty());
    EXPECT_EQ(fs::path(run.file_list_path).filename(), "FILES.TXT");
    // The name of the private folder is not known beforehand, so it is taken from the path of the
    // list.
    const std::string unpacked = fs::path(run.file_list_path).parent_path().filename().string();
    std::vector<std::string> expected = outside_before;
    // The empty name stands for the folder itself. The three files lie side by side in it under
    // their bare names, and no folder deep is expected.
    for (const char* name : {"", "/ABSOLUTE.TXT", "/ESCAPED.TXT", "/FILES.TXT"})
        expected.push_back("work/prog/" + unpacked + name);
    std::sort(expected.begin(), expected.end());
    // The whole scratch folder is compared, so a file written anywhere else in it would show up as
    // an extra name.
    EXPECT_EQ(tree(dir), expected);
    EXPECT_FALSE(fs::exists(absolute));
    remove_list_archive_dir();
}

TEST_F(list_archive_test, a_missing_unpacker_says_which_and_how_to_get_it)
{
    if (!have_tool("zip"))
        GTEST_SKIP() << "zip is not installed";
    // The archive is made while the old PATH is still set, because the shell has to find zip.
    make_archive("zip", "FILES.ZIP", {{"FILES.TXT", list_text}});
    fs::create_directory("../empty");
    const char* old_path = std::getenv("PATH");
    // The value is copied because setenv may make the pointer from getenv invalid.
    const std::string saved = old_path ? old_path : "";
    // With only an empty folder to search, unzip is missing for the program even on a machine that
    // has it.
    setenv("PATH", fs::absolute("../empty").c_str(), 1);
    run.file_list_name = "../FILES.ZIP";
    push_keys({key_enter});
    EXPECT_THROW(unpack_list_archive(), program_ended);
    // The old PATH is put back before the other checks. EXPECT_THROW does not end the test when it
    // fails, so this line is reached then too, and later tests find their tools.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(last_fatal_number(), 2);
    EXPECT_EQ(last_fatal_message(), "unzip was not found. Install it (apt-get install unzip) and try again.");
    fs::current_path(dir + "work/prog");
    EXPECT_EQ(tree("."), std::vector<std::string>{});
}

// The real program in a terminal: an ARJ packet whose control file is named
// Control.Dat names the BBS, and the list is imported from FILES.ZIP, where
// ALLFILES.LST lies beside a bigger BBSINFO.TXT and README.DOC.
class list_archive_flow_test : public program_dir_test {
protected:
    void SetUp() override
    {
        if (!have_archivers())
            GTEST_SKIP() << "zip, unzip or arj is not installed";
        program_dir_test::SetUp();
        // A skip or a fatal failure in the base class returns only from its own SetUp, so it has
        // to be asked for here before the files are made.
        if (IsSkipped() || HasFatalFailure())
            return;
        const std::string demo = std::string(TARVEK_SOURCE_DIR) + "/demo/";
        fs::create_directory(dir + "src");
        // The copy gets mixed case, so the flow also depends on finding the control file whatever
        // its letter case.
        fs::copy_file(demo + "CONTROL.DAT", dir + "src/Control.Dat");
        fs::copy_file(demo + "DEMOBBS.TXT", dir + "src/ALLFILES.LST");
        write_file(dir + "src/README.DOC", std::string(20000, 'r'));
        // The filler is three times as long as the list, so the list cannot be picked by its size.
        write_file(dir + "src/BBSINFO.TXT", "Welcome to the Demo BBS\r\n" + std::string(3 * fs::file_size(demo + "DEMOBBS.TXT"), 'i'));
        ASSERT_EQ(sh("cd '" + dir + "src' && arj a -y ../qwk/DEMOBBS.QWK Control.Dat >/dev/null"), 0);
        ASSERT_EQ(sh("cd '" + dir + "src' && zip -q ../FILES.ZIP README.DOC BBSINFO.TXT ALLFILES.LST"), 0);
        // With the loose files gone, the program can get the list and the control file only from
        // the archives.
        fs::remove_all(dir + "src");
    }
};

TEST_F(list_archive_flow_test, a_zipped_list_is_imported_under_the_archives_name)
{
    start(" FILES.ZIP");
    // Each key is sent only after the text of its screen has appeared, since a key sent too early
    // could reach the wrong screen. The screens come in a fixed order: packet, conference, the
    // notice about the list, and the confirmation.
    ASSERT_TRUE(tmux_wait_for(session, "DEMOBBS.QWK")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "Tarvek now knows about")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "FILES.ZIP has not been applied before.")) << screen();
    tmux_keys(session, {"Enter"});
    ASSERT_TRUE(tmux_wait_for(session, "The filelist FILES.ZIP will be applied to BBS DEMOBBS")) << screen();
    tmux_keys(session, {"Enter"});
    // The import runs before this text appears, so the wait gets a limit of its own.
    ASSERT_TRUE(tmux_wait_for(session, "General Utilities", 20)) << screen();

    const std::string xrf = read_file(dir + "TARVEK.XRF");
    // The file must hold exactly one record, so the import was noted once, and it can be unpacked
    // from the first byte.
    ASSERT_EQ(xrf.size(), xrf_record_size);
    const xrf_record rec = unpack_xrf(reinterpret_cast<const uint8_t*>(xrf.data()));
    // The record keeps the name of the archive and not ALLFILES.LST, the name of the member that
    // was read.
    EXPECT_EQ(rec.file_id, "FILES.ZIP");
    EXPECT_EQ(rec.bbs_id, "DEMOBBS");
    // The import is over: the unpacked list is gone while the program runs on.
    std::vector<std::string> private_folders;
    // This looks while the program is still running, so the folder must have been removed after
    // the import and not only at the exit.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_directory() && entry.path().filename().string().rfind(".tarvek-", 0) == 0)
            private_folders.push_back(entry.path().filename().string());
    EXPECT_EQ(private_folders, std::vector<std::string>{});
    // Escape ends the program, and the exit code 0 shows that it left in the normal way.
    tmux_keys(session, {"Escape"});
    EXPECT_EQ(tmux_wait_exit(session), 0) << screen();
}

}  // namespace
