/*
 * Exercises path lookup, file operations and folder choice against real files in a scratch
 * directory. Most paths are given DOS style, with backslashes and upper case, and must land on the
 * mixed-case names the fixture creates. The later tests follow locate_program_dir as it picks
 * between the program's own folder and the user's data folder. Environment variables and modes
 * belong to the whole process or disk, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "platform/platform.h"
#include "support/test_env.h"

namespace {

// Gives each test the tree home/Me/qwk/Tele.qwk, whose mixed case makes an upper-case lookup
// differ from an exact one.
class files : public scratch_dir_test {
protected:
    void SetUp() override
    {
        // The base class goes first because dir is used on the next line. TARVEK_DRIVE_C is
        // cleared before and after, since a value left in the environment would change what "C:"
        // means.
        scratch_dir_test::SetUp();
        ASSERT_TRUE(make_dirs(dir + "home/Me/qwk"));
        write_file("home/Me/qwk/Tele.qwk", "x");
        unsetenv("TARVEK_DRIVE_C");
    }
    void TearDown() override
    {
        unsetenv("TARVEK_DRIVE_C");
        scratch_dir_test::TearDown();
    }
    // The scratch directory without its trailing "/", as an absolute path.
    std::string root() const { return dir.substr(0, dir.size() - 1); }
};

TEST_F(files, upper_cased_paths_find_mixed_case_names)
{
    EXPECT_EQ(resolve_path("HOME\\ME\\QWK\\TELE.QWK"), "home/Me/qwk/Tele.qwk");
    // A trailing backslash comes back as a trailing slash, so a folder path can still have a name
    // appended.
    EXPECT_EQ(resolve_path("HOME/ME/QWK\\"), "home/Me/qwk/");
    EXPECT_EQ(resolve_path(root() + "\\HOME\\ME\\QWK\\"), dir + "home/Me/qwk/");
    EXPECT_TRUE(file_exists("home\\ME\\qwk\\tele.QWK"));
    EXPECT_FALSE(file_exists("HOME\\ME\\QWK"));   // a directory, not a file
}

TEST_F(files, missing_components_keep_their_spelling)
{
    EXPECT_EQ(resolve_path("HOME\\ME\\QWK\\NEW.REP"), "home/Me/qwk/NEW.REP");
    // A missing component does not stop the walk: HOME is matched to home, then NOPE and what
    // follows it are kept as given.
    EXPECT_EQ(resolve_path("HOME\\NOPE\\TELE.QWK"), "home/NOPE/TELE.QWK");
    EXPECT_EQ(resolve_path("TARVEK.XRF"), "TARVEK.XRF");
    // Opening for writing uses the same lookup, so the new file lands in the existing home/Me/qwk
    // and no HOME tree is needed.
    data_file f = open_file("HOME\\ME\\QWK\\NEW.REP", "wb");
    ASSERT_TRUE(f);
    EXPECT_TRUE(close_file(f));
    EXPECT_EQ(read_file("home/Me/qwk/NEW.REP"), "");
}

TEST_F(files, exact_match_is_preferred)
{
    // Now two names differ only in case, which needs a case-sensitive file system. Each spelling
    // must find its own file.
    write_file("home/Me/qwk/TELE.QWK", "upper");
    EXPECT_EQ(resolve_path("HOME\\ME\\QWK\\TELE.QWK"), "home/Me/qwk/TELE.QWK");
    EXPECT_EQ(resolve_path("HOME\\ME\\QWK\\Tele.qwk"), "home/Me/qwk/Tele.qwk");
}

TEST_F(files, drive_letters)
{
    // Without a separator after the colon the path stays relative to the current directory; with
    // one, as in C:\TMP, it starts at the root.
    EXPECT_EQ(resolve_path("C:HOME\\ME"), "home/Me");
    EXPECT_EQ(resolve_path("C:\\TMP"), "/tmp");
    // The variable's folder stands in for the root of C:, so C:\ME becomes home/Me under the
    // scratch directory. The drive letter may be in either case.
    setenv("TARVEK_DRIVE_C", (root() + "/home").c_str(), 1);
    EXPECT_EQ(resolve_path("C:\\ME\\QWK\\TELE.QWK"), dir + "home/Me/qwk/Tele.qwk");
    EXPECT_EQ(resolve_path("c:\\me\\"), dir + "home/Me/");
    // Only the C: variable is set, so D: still means the root.
    EXPECT_EQ(resolve_path("D:\\TMP"), "/tmp");
}

TEST_F(files, file_operations)
{
    write_file("A.TXT", "one");
    EXPECT_TRUE(rename_file("a.txt", "B.TXT"));
    // This also proves that the source was found as A.TXT although it was named a.txt.
    EXPECT_FALSE(file_exists("A.TXT"));
    EXPECT_EQ(read_file("B.TXT"), "one");
    write_file("C.TXT", "two");
    // The target is looked up without regard to case as well; otherwise a second file b.txt would
    // appear beside B.TXT.
    EXPECT_TRUE(rename_file("C.TXT", "b.txt"));   // replaces B.TXT
    EXPECT_EQ(read_file("B.TXT"), "two");
    EXPECT_TRUE(delete_file("b.TXT"));
    EXPECT_FALSE(delete_file("B.TXT"));
    EXPECT_FALSE(rename_file("MISSING", "X"));
    EXPECT_TRUE(dir_is_writable("HOME\\ME"));
    EXPECT_FALSE(dir_is_writable("NOWHERE"));
    // Kept near the end because it moves the current directory, from which the relative paths in
    // this test are resolved.
    EXPECT_TRUE(change_dir("HOME\\ME\\"));
    EXPECT_EQ(current_dir(), dir + "home/Me/");
    EXPECT_FALSE(change_dir("NOWHERE"));
    EXPECT_FALSE(open_file("NOWHERE\\X", "rb"));
}

TEST_F(files, close_reports_a_failed_write)
{
    data_file f = open_file("/dev/full", "wb");
    ASSERT_TRUE(f);
    // The short text normally stays in the stdio buffer, so the write to /dev/full fails only when
    // closing flushes it. That is why the result of close_file matters.
    std::fputs("data that cannot land", f.fp);
    EXPECT_FALSE(close_file(f));
    // The handle is emptied even when the close fails, so it cannot be closed twice.
    EXPECT_FALSE(f);
}

TEST(dos_names, wildcard_matching)
{
    struct match_case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The less obvious rules: "*.*" also takes a name without a dot, "?" may match nothing at the
    // end of the stem (A?.TXT takes A.TXT), and "X*" refuses XY.Z although a bare "*" takes A.B.
    const match_case cases[] = {
        {"*.Q*", "A.QWK", true},   {"*.Q*", "tele.q01", true}, {"*.Q*", "QWK", false},
        {"*.Q*", "A.REP", false},  {"*.ARX", "bbs.arx", true}, {"*.ARX", "bbs.arx.bak", false},
        {"*.*", "NOEXT", true},    {"*", "A.B", true},         {"A?.TXT", "AB.TXT", true},
        {"A?.TXT", "A.TXT", true}, {"A?.TXT", "ABC.TXT", false}, {"CONTROL.DAT", "control.dat", true},
        {"X*", "XY", true},        {"X*", "XY.Z", false},      {"*.", "NOEXT", true},
    };
    for (const match_case& c : cases)
        EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(dos_names, date_and_time_words)
{
    struct tm tm {};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;   // March
    tm.tm_mday = 15;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31;
    // Minus one lets mktime decide about daylight saving, so the local hour stays 13 in any time
    // zone.
    tm.tm_isdst = -1;
    uint16_t date = 0, time = 0;
    dos_date_time(static_cast<long long>(mktime(&tm)), date, time);
    // The year is counted from 1980, so 2024 gives 44; the month and day fill the lower nine bits.
    EXPECT_EQ(date, (44 << 9) | (3 << 5) | 15);
    // Seconds are stored in units of two, so 31 becomes 15 and the odd second is lost.
    EXPECT_EQ(time, (13 << 11) | (45 << 5) | 15);
}

TEST_F(files, find_files_lists_matching_ordinary_files_sorted)
{
    write_file("home/Me/qwk/alpha.Q01", "12345");
    write_file("home/Me/qwk/ZED.QWK", "");
    // The hidden file and the folder sub.qwk have names that look like matches, but neither may be
    // listed.
    write_file("home/Me/qwk/.hidden.qwk", "x");
    write_file("home/Me/qwk/notes.txt", "x");
    ASSERT_TRUE(make_dirs(dir + "home/Me/qwk/sub.qwk"));
    struct tm tm {};
    tm.tm_year = 1999 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
    tm.tm_isdst = -1;
    // A fixed modification time makes the date and time words of alpha.Q01 predictable.
    struct utimbuf times {mktime(&tm), mktime(&tm)};
    ASSERT_EQ(utime("home/Me/qwk/alpha.Q01", &times), 0);

    std::vector<dir_entry> found = find_files("HOME\\ME\\QWK\\*.Q*");
    ASSERT_EQ(found.size(), 3u);
    // The order ignores case: sorting by byte value would put alpha.Q01 last, after ZED.QWK.
    EXPECT_EQ(found[0].name, "alpha.Q01");
    EXPECT_EQ(found[1].name, "Tele.qwk");
    EXPECT_EQ(found[2].name, "ZED.QWK");
    EXPECT_EQ(found[0].size, 5u);
    EXPECT_EQ(found[1].size, 1u);
    EXPECT_EQ(found[0].dos_date, (19 << 9) | (12 << 5) | 31);
    EXPECT_EQ(found[0].dos_time, (23 << 11) | (59 << 5) | 29);

    EXPECT_TRUE(find_files("HOME\\ME\\QWK\\*.ARX").empty());
    EXPECT_TRUE(find_files("NOWHERE\\*.*").empty());
    write_file("TARVEK.XRF", "");
    ASSERT_EQ(find_files("*.XRF").size(), 1u);
}

TEST_F(files, program_directory_is_the_real_files_folder)
{
    namespace fs = std::filesystem;
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    ASSERT_TRUE(make_dirs(dir + "tarvek") && make_dirs(dir + "bin") && make_dirs(dir + "links") &&
                make_dirs(dir + "sub/bin") && make_dirs(dir + "robin"));
    write_file("tarvek/tarvek", "x");
    // The name robin merely ends in "bin". It guards against a suffix test that would take it for
    // a shared bin folder.
    write_file("robin/tarvek", "x");
    fs::create_symlink(dir + "tarvek/tarvek", dir + "links/tarvek");
    fs::create_symlink(dir + "tarvek/tarvek", dir + "bin/tarvek");
    write_file("sub/bin/tarvek", "x");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir + "tarvek/tarvek", dir + "tarvek/"},
        {"HOME\\ME\\tarvek", dir + "home/Me/"},
        // A link leads to the real file's folder, even from a shared bin folder.
        {dir + "links/tarvek", dir + "tarvek/"},
        {dir + "bin/tarvek", dir + "tarvek/"},
        {dir + "links/../tarvek/tarvek", dir + "tarvek/"},
        // A copy in a shared bin folder keeps its files in the user's data folder.
        {dir + "sub/bin/tarvek", dir + "data/tarvek/"},
        {dir + "robin/tarvek", dir + "robin/"},
        // A folder that is gone: the user's data folder too.
        {dir + "gone/tarvek", dir + "data/tarvek/"},
    };
    for (const auto& [file, folder] : cases) {
        SCOPED_TRACE(file);
        // Clearing the data folder makes each case start without it, so a result cannot lean on a
        // folder made by an earlier case.
        fs::remove_all(dir + "data");
        EXPECT_EQ(locate_program_dir(file), folder);
    }
    // The last case answered with this folder after it had been removed, so locate_program_dir
    // must have created it.
    EXPECT_TRUE(dir_is_writable(dir + "data/tarvek"));

    // Without XDG_DATA_HOME (or with a relative one): ~/.local/share/tarvek.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(user_data_dir(), home_dir() + "/.local/share/tarvek/");
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(files, the_running_program_is_found_however_it_was_named)
{
    // Whatever argv[0] says, the file running is the one named.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    for (const char* argv0 : {"tarvek", "./no/such/tarvek", "", "-bash"})
        EXPECT_EQ(running_program_file(argv0), self) << argv0;
}

TEST_F(files, a_program_folder_that_cannot_be_written_is_kept_only_when_it_holds_tarvek_files)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    ASSERT_TRUE(make_dirs(dir + "data"));
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // The forked child may run as user 65534, which has to pass through the scratch directory and
    // create tarvek inside data.
    ASSERT_EQ(chmod((dir + "data").c_str(), 0777), 0);
    struct folder_case {
        const char* folder;
        const char* file;   // held by the folder, or none
        bool kept;
    };
    const folder_case cases[] = {
        {"empty", nullptr, false},
        {"xrf", "TARVEK.XRF", true},
        {"database", "mybbs.arx", true},
        {"other", "NOTES.TXT", false},
    };
    for (const folder_case& c : cases) {
        ASSERT_TRUE(make_dirs(dir + c.folder));
        if (c.file)
            write_file(dir + c.folder + "/" + c.file, "x");
        // Readable and searchable but not writable. It is set after the file is written, since the
        // folder then takes no new entries.
        ASSERT_EQ(chmod((dir + c.folder).c_str(), 0555), 0);
    }
    // In a process of its own, as a user other than root (who may write anywhere).
    pid_t child = fork();
    // The child reports through its exit status and leaves by _exit, so it never returns into the
    // test runner.
    if (child == 0) {
        // Groups are dropped before the user id, because a process that has given up root may no
        // longer change them.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0))
            _exit(100);
        if (access((dir + "data").c_str(), W_OK | X_OK) != 0)
            _exit(77);   // the scratch folder's parents keep that user out
        // Bit i marks case i, so a fault in case 2 alone exits with 4. Four cases reach at most
        // 15, clear of the special codes 77 and 100; from seven cases on, the sum could equal 77.
        int wrong = 0;
        for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            const std::string folder = dir + cases[i].folder + "/";
            const std::string expected = cases[i].kept ? folder : dir + "data/tarvek/";
            if (locate_program_dir(folder + "tarvek") != expected)
                wrong |= 1 << i;
        }
        _exit(wrong);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Write permission comes back before any assertion can leave the test, so that the folders can
    // be emptied at cleanup.
    for (const folder_case& c : cases) chmod((dir + c.folder).c_str(), 0755);
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the scratch folder cannot be reached by another user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bit i: case i placed wrongly";
}

TEST_F(files, home_and_paths_that_exist)
{
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    setenv("HOME", (dir + "home").c_str(), 1);
    EXPECT_EQ(home_dir(), dir + "home");
    // Without HOME (or with a relative one) the password database's entry.
    unsetenv("HOME");
    // Remembered so that the relative HOME below can be shown to give the same fallback.
    const std::string from_passwd = home_dir();
    EXPECT_FALSE(from_passwd.empty());
    EXPECT_EQ(from_passwd.front(), '/');
    setenv("HOME", "relative", 1);
    EXPECT_EQ(home_dir(), from_passwd);
    setenv("HOME", saved.c_str(), 1);

    EXPECT_TRUE(path_exists(dir + "home/Me"));
    EXPECT_TRUE(path_exists("HOME\\ME\\QWK\\TELE.QWK"));
    EXPECT_FALSE(path_exists(dir + "home/nobody"));
}

TEST(file_arg, guards_leading_dash)
{
    // A name with a leading dash could be taken for an option by another program; "./" keeps its
    // meaning as a path. Names that start otherwise pass unchanged.
    EXPECT_EQ(file_arg("-x"), "./-x");
    EXPECT_EQ(file_arg("A.QWK"), "A.QWK");
    EXPECT_EQ(file_arg("/tmp/-x"), "/tmp/-x");
}

TEST(base_name, is_what_follows_the_last_separator_of_either_kind)
{
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"MYBBS.MSG", "MYBBS.MSG"}, {"/tmp/w/mybbs.msg", "mybbs.msg"}, {"QWK\\CONTROL.DAT", "CONTROL.DAT"},
             {"a/b\\Control.Dat", "Control.Dat"}, {"dir/", ""}, {"", ""}})
        EXPECT_EQ(base_name(path), name) << path;
}

}  // namespace
