// A REP folder shared with another user (mode 1777): the start-up sweep of
// temporaries removes only the user's own, follows no link, and leaves the
// other user's look-alike names alone however they are swapped meanwhile.
// The other user is made for the test with useradd and run with setpriv,
// which needs root; the test is skipped otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_env.h"
#include "support/tmux.h"

namespace fs = std::filesystem;

namespace {

// Swaps each ".tarvek-1-1-xN/d" between a folder and a link to the victim's
// folder as fast as it can, until the file STOP appears.
constexpr const char* attacker_script = R"(
my ($rep, $victim) = @ARGV;
my @names = map { "$rep/.tarvek-1-1-x$_" } 0 .. 63;
for my $n (@names) { mkdir $n; mkdir "$n/d"; }
open(my $own, '>', "$rep/.tarvek-1-1-own") or die; close $own;
open(my $ready, '>', "$rep/READY") or die; close $ready;
until (-e "$rep/STOP") {
    for my $n (@names) {
        rmdir "$n/d"; symlink $victim, "$n/d"; unlink "$n/d"; mkdir "$n/d";
    }
}
)";

class shared_rep_folder_test : public demo_requests_dir_test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make a second user (useradd) and run as it (setpriv)";
        if (!have_tool("useradd") || !have_tool("userdel") || !have_tool("setpriv") || !have_tool("perl"))
            GTEST_SKIP() << "useradd, userdel, setpriv or perl missing";
        demo_requests_dir_test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        user = "tarvek-e2e-" + std::to_string(static_cast<long>(getpid()));
        ASSERT_EQ(std::system(("useradd -M -N -r -s /usr/sbin/nologin " + user + " 2>/dev/null").c_str()), 0);
        made_user = true;
    }
    void TearDown() override
    {
        if (!dir.empty())
            write_file(dir + "rep/STOP", "");
        if (attacker_started)
            std::system(("for i in $(seq 1 100); do [ -e '" + dir + "DONE' ] && break; sleep 0.1; done").c_str());
        if (made_user)
            std::system(("userdel " + user + " 2>/dev/null").c_str());
        demo_requests_dir_test::TearDown();
    }

    std::string user;
    bool made_user = false;
    bool attacker_started = false;
};

}  // namespace

TEST_F(shared_rep_folder_test, the_sweep_touches_nothing_of_another_user_even_through_swapped_links)
{
    // The victim's own folder, out of the other user's reach.
    const std::string victim = dir + "victim/";
    fs::create_directories(victim + "sub");
    write_file(victim + "KEY", "secret");
    write_file(victim + "sub/NOTES", "notes");
    chmod(victim.c_str(), 0700);
    chmod(dir.c_str(), 0711);
    chmod((dir + "rep").c_str(), 01777);
    write_file(dir + "attack.pl", attacker_script);
    const std::string attacker = "setpriv --reuid=" + user + " --regid=$(id -g " + user + ") --clear-groups perl '" + dir
        + "attack.pl' '" + dir + "rep' '" + victim.substr(0, victim.size() - 1) + "'; touch '" + dir + "DONE'";
    ASSERT_EQ(std::system(("(" + attacker + ") >/dev/null 2>&1 &").c_str()), 0);
    attacker_started = true;
    ASSERT_EQ(std::system(("for i in $(seq 1 100); do [ -e '" + dir + "rep/READY' ] && exit 0; sleep 0.1; done; exit 1")
                              .c_str()),
              0)
        << "the other user's script did not start";

    // Each start sweeps the REP folder while the names are being swapped.
    for (int round = 0; round < 4; ++round) {
        start();
        ASSERT_TRUE(tmux_wait_for(session, "Database File Lists", 20)) << screen();
        tmux_keys(session, {"Enter"});
        ASSERT_TRUE(tmux_wait_for(session, "  1 Utilities", 20)) << screen();
        // Nothing is tagged: Escape ends the program at once.
        tmux_keys(session, {"Escape"});
        ASSERT_EQ(tmux_wait_exit(session, 20), 0) << screen();
        tmux_kill(session);
        started = false;
    }
    write_file(dir + "rep/STOP", "");

    EXPECT_EQ(read_file(victim + "KEY"), "secret");
    EXPECT_EQ(read_file(victim + "sub/NOTES"), "notes");
    // Names like ours that belong to the other user stay where they are.
    EXPECT_TRUE(fs::exists(dir + "rep/.tarvek-1-1-own"));
    EXPECT_TRUE(fs::exists(dir + "rep/.tarvek-1-1-x0"));
}
