// The permissions of the files the program makes: a file that takes another's
// place keeps that one's permission bits (never set-user-id, set-group-id or
// sticky) and a new one gets 0666 under the umask; temporaries are made
// afresh with mode 0600, never through a link left at their name; TARVEK.LOG
// is never written through a link; the per-user data folder is made 0700.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/test_env.h"

namespace {

using file_modes = scratch_dir_test;

unsigned mode_of(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xFFFFu;
}

// Sets the umask for the length of a scope.
struct with_umask {
    mode_t old;
    explicit with_umask(mode_t mask) : old(umask(mask)) {}
    ~with_umask() { umask(old); }
};

TEST_F(file_modes, a_file_in_another_place_takes_its_permission_bits_and_a_new_one_the_umask)
{
    const struct {
        unsigned old_mode;   // 0 for none
        mode_t mask;
        unsigned expected;
    } cases[] = {
        {0644, 022, 0644}, {0600, 022, 0600}, {0664, 077, 0664},
        {04755, 022, 0755},   // set-user-id dropped
        {02770, 022, 0770},   // set-group-id dropped
        {01777, 022, 0777},   // sticky dropped
        {0, 022, 0644},       {0, 002, 0664}, {0, 077, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.old_mode) + " under " + std::to_string(c.mask));
        const with_umask mask(c.mask);
        delete_file("OLD.REP");
        if (c.old_mode != 0) {
            write_file("OLD.REP", "old");
            ASSERT_EQ(chmod("OLD.REP", c.old_mode), 0);
        }
        write_file("NEW.REP", "new");
        ASSERT_EQ(chmod("NEW.REP", 0600), 0);
        ASSERT_TRUE(match_file_mode("OLD.REP", "NEW.REP"));
        EXPECT_EQ(mode_of("NEW.REP"), c.expected);

        // A file replaced whole ends the same way.
        ASSERT_TRUE(replace_file("OLD.REP", "replaced", "TEST"));
        EXPECT_EQ(read_file("OLD.REP"), "replaced");
        EXPECT_EQ(mode_of("OLD.REP"), c.expected);
    }
}

TEST_F(file_modes, temporaries_are_made_afresh_owner_only_and_never_through_a_link)
{
    write_file("OUTSIDE", "keep");
    const with_umask mask(0);
    // A link left where the temporary goes is removed, not written through.
    ASSERT_EQ(symlink((dir + "OUTSIDE").c_str(), ".tarvek-db-MYBBS.DAT"), 0);
    data_file made = create_private_file(".tarvek-db-MYBBS.DAT");
    ASSERT_TRUE(made);
    EXPECT_EQ(mode_of(".tarvek-db-MYBBS.DAT"), 0600u);
    ASSERT_GE(std::fputs("new", made.fp), 0);
    ASSERT_TRUE(close_file(made));
    EXPECT_EQ(read_file("OUTSIDE"), "keep");
    EXPECT_EQ(read_file(".tarvek-db-MYBBS.DAT"), "new");

    // replace_file's temporary likewise: a link at its name leaves the file it points to alone.
    const std::string temp = private_temp_name("", "XRF");
    ASSERT_EQ(symlink((dir + "OUTSIDE").c_str(), temp.c_str()), 0);
    ASSERT_TRUE(replace_file("TARVEK.XRF", "record", "XRF"));
    EXPECT_EQ(read_file("OUTSIDE"), "keep");
    EXPECT_EQ(read_file("TARVEK.XRF"), "record");
    EXPECT_EQ(mode_of("TARVEK.XRF"), 0666u);
}

TEST_F(file_modes, the_log_is_never_written_through_a_link)
{
    write_file("OUTSIDE", "keep");
    ASSERT_EQ(symlink((dir + "OUTSIDE").c_str(), "TARVEK.LOG"), 0);
    EXPECT_EQ(run_program({"sh", "-c", "echo written"}), 0);
    EXPECT_EQ(read_file("OUTSIDE"), "keep");
}

TEST_F(file_modes, the_user_data_folder_is_made_owner_only)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    const with_umask mask(0);
    // A copy in a shared bin folder keeps its files in the data folder.
    ASSERT_TRUE(make_dirs(dir + "bin"));
    EXPECT_EQ(locate_program_dir(dir + "bin/tarvek"), dir + "data/tarvek/");
    EXPECT_EQ(mode_of(dir + "data/tarvek"), 0700u);
    EXPECT_EQ(mode_of(dir + "data"), 0700u);
    // One that belongs to someone else is not taken.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((dir + "data/tarvek").c_str(), 65534, 65534), 0);
        EXPECT_EQ(locate_program_dir(dir + "bin/tarvek"), "");
    }
    // Without HOME, the home of the user's passwd entry; never the shared temporary folder.
    unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    unsetenv("HOME");
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(user_data_dir(), std::string(pw->pw_dir) + "/.local/share/tarvek/");
    if (home)
        setenv("HOME", saved_home.c_str(), 1);
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
