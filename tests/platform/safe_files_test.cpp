/*
 * Runs the platform layer's file helpers in a scratch directory and checks what they leave behind:
 * temporaries, locks, synced and copied files, page blocks and removed trees. Temporary names
 * carry their owner's pid and start time, and much of the code here arranges owners that are
 * running, ended, or ended but not reaped. Questions that need a second process go to a forked
 * child, which answers through its exit status and leaves with _exit, so the test framework's exit
 * handlers do not run in it. A final table checks the parsing of the names themselves.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <cstdint>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/test_env.h"

namespace {

using safe_files = scratch_dir_test;

// The pid of a process that has ended (reaped), so its number names no running copy.
long ended_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    int status = 0;
    // Reaping is what frees the number: until this wait the child would still be listed as a
    // zombie under its pid.
    waitpid(pid, &status, 0);
    return static_cast<long>(pid);
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is gone still counts as existing.
    // Any failure, not just a missing entry, reads as absent.
    return lstat(path.c_str(), &st) == 0;
}

TEST_F(safe_files, stale_temporaries_go_and_live_ones_stay)
{
    const std::string mine = private_temp_name("", "DA$");
    write_file(mine, "mine");
    const std::string dead_file = ".tarvek-" + std::to_string(ended_pid()) + "-1-DA$";
    write_file(dead_file, "dead");
    // The parent is running, but a start time that is not its own means its pid was reused.
    const std::string reused = ".tarvek-" + std::to_string(static_cast<long>(getppid())) + "-1-REP";
    write_file(reused, "reused");
    // This process makes the directory, so its name first belongs to a live owner; the rename
    // below hands it to an ended one. The path ends in a separator: MEMBER is appended directly,
    // and the last character is cut off for the rename.
    const std::string dead_dir = make_private_temp_dir("", "unpack");
    ASSERT_FALSE(dead_dir.empty());
    // A member makes the directory non-empty, so the sweep has to remove a tree and not just an
    // empty folder.
    write_file(dead_dir + "MEMBER", "x");
    const std::string renamed_dead_dir = dir + ".tarvek-" + std::to_string(ended_pid()) + "-7-unpack-abc";
    ASSERT_EQ(std::rename(dead_dir.substr(0, dead_dir.size() - 1).c_str(), renamed_dead_dir.c_str()), 0);
    // None of these has the full form of prefix, pid, start time and tag: "x" is no number, the
    // lock has no pid, and ".tarvek-12" stops after the pid. The sweep must leave them alone.
    for (const char* other : {".tarvek-x-DA$", ".tarvek-MYBBS.lock", "TARVEK.XRF", ".tarvek-12"})
        write_file(other, "keep");
    // A copy that has ended but is not yet reaped (where nothing reaps orphans)
    // has ended all the same; its name carries its true start time.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t zombie = fork();
    if (zombie == 0) {
        char c;
        // The child has to drop its own copy of the write end, or its read would never see end of
        // file when the parent closes the other copy.
        close(gate[1]);
        (void)read(gate[0], &c, 1);
        _exit(0);
    }
    close(gate[0]);
    const std::string stat_path = "/proc/" + std::to_string(static_cast<long>(zombie)) + "/stat";
    std::string stat = read_file(stat_path);
    ASSERT_NE(stat.rfind(')'), std::string::npos);
    // The command name stands in parentheses and may itself hold spaces or parentheses, so
    // counting begins after the last one. Skipping ") " lands on field 3, the state letter.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string start;
    // Each round overwrites the same string, so after 20 reads it holds field 22, the start time.
    for (int field = 3; field <= 22; ++field)
        fields >> start;
    const std::string zombie_file = ".tarvek-" + std::to_string(static_cast<long>(zombie)) + "-" + start + "-DA$";
    write_file(zombie_file, "zombie");
    // First sweep, with the child still blocked on the pipe: its pid and start time both match a
    // running process, so its file must stay.
    remove_stale_temps("");
    EXPECT_TRUE(exists(zombie_file)) << "removed while its owner ran";
    close(gate[1]);
    bool ended = false;
    // Waits at most 400 times 5 ms, about two seconds, for the state letter after the command name
    // to become Z.
    for (int i = 0; i < 400 && !ended; ++i) {
        ended = read_file(stat_path).find(") Z ") != std::string::npos;
        if (!ended)
            usleep(5000);
    }
    ASSERT_TRUE(ended) << "the child never became a zombie";

    // The second sweep must come before the waitpid. The zombie still has its /proc entry with the
    // matching start time, so only its state shows that it has ended.
    remove_stale_temps("");
    int status = 0;
    waitpid(zombie, &status, 0);

    EXPECT_TRUE(exists(mine));
    EXPECT_FALSE(exists(dead_file));
    EXPECT_FALSE(exists(reused));
    EXPECT_FALSE(exists(renamed_dead_dir));
    EXPECT_FALSE(exists(zombie_file));
    for (const char* other : {".tarvek-x-DA$", ".tarvek-MYBBS.lock", "TARVEK.XRF", ".tarvek-12"})
        EXPECT_TRUE(exists(other)) << other;
}

TEST_F(safe_files, private_names_differ_by_tag_and_live_in_the_directory)
{
    ASSERT_TRUE(make_dirs(dir + "rep"));
    const std::string a = private_temp_name("rep\\", "MSG");
    EXPECT_NE(a, private_temp_name("rep\\", "REP"));
    write_file(resolve_path(a), "x");
    // The search drops the DOS folder part "rep\", leaving the bare file name to look for under
    // the real directory.
    EXPECT_TRUE(exists(dir + "rep/" + a.substr(a.find(".tarvek-"))));
    // "rep\" is four characters, so the prefix starts at index 4; for pid 4711 the name begins
    // "rep\.tarvek-4711-".
    EXPECT_EQ(a.find(".tarvek-" + std::to_string(static_cast<long>(getpid())) + "-"), 4u);
}

TEST_F(safe_files, a_lock_is_held_by_one_holder_at_a_time)
{
    file_lock first = try_lock("", "MYBBS");
    ASSERT_TRUE(first);
    // Refused even within one process. A lock owned by the process as a whole, such as a plain
    // fcntl record lock, would be granted again here.
    EXPECT_FALSE(try_lock("", "MYBBS"));
    EXPECT_TRUE(try_lock("", "OTHER"));

    // Another process is refused too while the lock is held.
    pid_t child = fork();
    // The exit status is 1 when the child got the lock, so 0 means it was refused.
    if (child == 0)
        _exit(try_lock("", "MYBBS") ? 1 : 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Assigning an empty lock lets go of the held one, after which the same name can be locked
    // again.
    first = file_lock();
    EXPECT_TRUE(try_lock("", "MYBBS"));
}

// Whether another process could take the lock in `mode`: what it was told.
lock_outcome outcome_in_another_process(lock_mode mode)
{
    pid_t child = fork();
    if (child == 0) {
        lock_outcome outcome = lock_outcome::no_lock_file;
        const file_lock lock = try_mode_lock("", "MYBBS.db", mode, outcome);
        // The outcome travels as the exit status, which carries only eight bits. The child holds
        // whatever it took until this point, and its end gives it up.
        _exit(static_cast<int>(outcome));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal is reported as no_lock_file, an outcome that no caller here
    // expects, so it shows up as a failure.
    return WIFEXITED(status) ? static_cast<lock_outcome>(WEXITSTATUS(status)) : lock_outcome::no_lock_file;
}

TEST_F(safe_files, a_mode_lock_is_shared_by_readers_and_held_alone_by_a_writer)
{
    lock_outcome outcome = lock_outcome::no_lock_file;
    file_lock reader = try_mode_lock("", "MYBBS.db", lock_mode::shared, outcome);
    ASSERT_TRUE(reader);
    EXPECT_EQ(outcome_in_another_process(lock_mode::shared), lock_outcome::taken);
    EXPECT_EQ(outcome_in_another_process(lock_mode::exclusive), lock_outcome::held_shared);
    // A second open in the same process is another holder too.
    EXPECT_FALSE(try_mode_lock("", "MYBBS.db", lock_mode::exclusive, outcome));
    EXPECT_EQ(outcome, lock_outcome::held_shared);

    // The one reader becomes the writer, then a reader again.
    EXPECT_EQ(change_lock_mode(reader, lock_mode::exclusive), lock_outcome::taken);
    EXPECT_EQ(outcome_in_another_process(lock_mode::shared), lock_outcome::held_exclusive);
    EXPECT_EQ(outcome_in_another_process(lock_mode::exclusive), lock_outcome::held_exclusive);
    // A second handle is the same lock: closing it gives nothing up, changing it changes the lock.
    file_lock handle = dup_lock(reader);
    ASSERT_TRUE(handle);
    EXPECT_EQ(change_lock_mode(handle, lock_mode::shared), lock_outcome::taken);
    handle = file_lock();
    EXPECT_EQ(outcome_in_another_process(lock_mode::shared), lock_outcome::taken);
    EXPECT_EQ(outcome_in_another_process(lock_mode::exclusive), lock_outcome::held_shared);

    // The last handle goes, and only now can another process have the lock for itself.
    reader = file_lock();
    EXPECT_EQ(outcome_in_another_process(lock_mode::exclusive), lock_outcome::taken);
}

TEST_F(safe_files, a_folder_that_cannot_be_written_still_takes_a_shared_lock_on_an_existing_file)
{
    ASSERT_TRUE(make_dirs(dir + "ro"));
    lock_outcome outcome = lock_outcome::no_lock_file;
    // Taking the lock while the folder is still writable creates the lock file whose mode is
    // changed below.
    EXPECT_TRUE(try_mode_lock("ro", "A.db", lock_mode::shared, outcome));
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir + "ro").c_str(), 0555), 0);
    ASSERT_EQ(chmod((dir + "ro/.tarvek-A.db.lock").c_str(), 0444), 0);
    // In a process of its own, as a user other than root (who may write anywhere).
    pid_t child = fork();
    if (child == 0) {
        // Groups go first and the user id last, because without root's rights the groups could no
        // longer be changed. The real id changes too, which matters to access() below, since it
        // judges by the real user.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                               setresuid(65534, 65534, 65534) != 0))
            _exit(10);
        if (access((dir + "ro").c_str(), X_OK) != 0)
            _exit(77);   // the scratch folder's parents keep that user out
        // Each check that fails adds its own power of two, so the sum tells which failed: 6 means
        // the second and third. Sums stay within 0 to 7 and cannot be mistaken for exit codes 10
        // or 77.
        int failures = 0;
        failures += try_mode_lock("ro", "A.db", lock_mode::shared, outcome) && outcome == lock_outcome::taken ? 0 : 1;
        failures += !try_mode_lock("ro", "B.db", lock_mode::shared, outcome) && outcome == lock_outcome::no_lock_file ? 0 : 2;
        failures += !try_mode_lock("ro", "A.db", lock_mode::exclusive, outcome) ? 0 : 4;
        _exit(failures);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Without write permission on the folder an ordinary user could not unlink the entries in it.
    chmod((dir + "ro").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the scratch folder cannot be reached by another user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no shared lock on the file there, 2: a lock file made, 4: an exclusive lock";
}

TEST_F(safe_files, syncing_reports_failures)
{
    data_file f = open_file("NEW.DAT", "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite("abc", 1, 3, f.fp), 3u);
    EXPECT_TRUE(sync_file(f));
    EXPECT_TRUE(close_file(f));
    // After the close there is no open file left to sync, and the call has to say so by returning
    // false.
    EXPECT_FALSE(sync_file(f));
    EXPECT_TRUE(sync_dir(""));
    EXPECT_FALSE(sync_dir("NO\\SUCH\\DIR"));
    EXPECT_EQ(read_file("NEW.DAT"), "abc");
}

TEST_F(safe_files, a_whole_file_copy_is_byte_for_byte_and_reports_failures)
{
    // More than one buffer's worth, with every byte value.
    std::string bytes;
    // 7 and 256 share no factor, so every run of 256 steps gives each byte value once; i = 37
    // gives 259 % 256 = 3.
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(i * 7 % 256);
    write_file("SOURCE.REP", bytes);
    EXPECT_TRUE(copy_whole_file("SOURCE.REP", "COPY.REP"));
    EXPECT_EQ(read_file("COPY.REP"), bytes);
    write_file("EMPTY.REP", "");
    // COPY.REP holds 200000 bytes at this point, so an empty copy also shows that the old content
    // is cut off.
    EXPECT_TRUE(copy_whole_file("EMPTY.REP", "COPY.REP"));
    EXPECT_EQ(read_file("COPY.REP"), "");

    EXPECT_FALSE(copy_whole_file("MISSING.REP", "OTHER.REP"));
    EXPECT_FALSE(copy_whole_file("SOURCE.REP", "NO\\SUCH\\DIR\\COPY.REP"));
    // Opening /dev/full works but writing to it fails with a full disk, so the error appears only
    // when data is written or flushed.
    EXPECT_FALSE(copy_whole_file("SOURCE.REP", "/dev/full"));
}

TEST_F(safe_files, page_blocks_start_on_a_page_and_are_zeroed)
{
    page_block block(100000);
    ASSERT_NE(block.data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    EXPECT_EQ(block.size, 100000u);
    // A step of 997 takes 101 samples, from 0 to 99700, at shifting offsets within the pages.
    for (size_t i = 0; i < block.size; i += 997)
        EXPECT_EQ(block.data[i], 0);
    // The moved-from block must hold null, or two objects would own the same memory.
    page_block moved = std::move(block);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_NE(moved.data, nullptr);
}

TEST_F(safe_files, remove_tree_does_not_follow_links)
{
    ASSERT_TRUE(make_dirs(dir + "outside"));
    write_file("outside/KEEP", "keep");
    ASSERT_TRUE(make_dirs(dir + "tree/sub"));
    write_file("tree/sub/A", "a");
    // The link leads out of the tree. Removal has to unlink it and not descend, or KEEP would be
    // lost.
    ASSERT_EQ(symlink((dir + "outside").c_str(), (dir + "tree/link").c_str()), 0);
    EXPECT_TRUE(remove_tree(dir + "tree/"));
    EXPECT_FALSE(exists(dir + "tree"));
    EXPECT_EQ(read_file("outside/KEEP"), "keep");
}

}  // namespace

namespace {

TEST(temp_names, only_names_of_the_exact_form_parse)
{
    struct named {
        const char* name;
        bool ok;
        long pid;
        unsigned long long start;
    };
    // Numbers must be written in the one plain way, without sign, space or leading zero. The upper
    // bounds are tried on both sides: 2147483647 passes and 2147483648 does not, and the start
    // time may fill 64 bits but not exceed them. A tag may contain hyphens, but no slash or space.
    const named cases[] = {
        {".tarvek-12-345-msg", true, 12, 345},
        {".tarvek-1-0-unpack-Ab9xYz", true, 1, 0},
        {".tarvek-4194304-18446744073709551615-DA$", true, 4194304, 18446744073709551615ULL},
        {".tarvek-12-345-", false, 0, 0},         // no tag
        {".tarvek-12-345", false, 0, 0},
        {".tarvek-012-345-msg", false, 0, 0},     // leading zero
        {".tarvek-12-0345-msg", false, 0, 0},
        {".tarvek-+12-345-msg", false, 0, 0},     // what strtol would take
        {".tarvek- 12-345-msg", false, 0, 0},
        {".tarvek-0-345-msg", false, 0, 0},       // no process 0
        {".tarvek-2147483647-1-msg", true, 2147483647, 1},
        {".tarvek-2147483648-1-msg", false, 0, 0},  // past any process id
        {".tarvek-12-18446744073709551616-msg", false, 0, 0},
        {".tarvek-12-345-a/b", false, 0, 0},
        {".tarvek-12-345-a b", false, 0, 0},
        {".tarvek-MYBBS.lock", false, 0, 0},
        {".tarvek-db-MYBBS.DAT", false, 0, 0},
        {"tarvek-12-345-msg", false, 0, 0},
    };
    for (const named& c : cases) {
        long pid = 0;
        unsigned long long start = 0;
        EXPECT_EQ(parse_temp_name(c.name, pid, start), c.ok) << c.name;
        // The numbers are compared only for names that parse, so nothing is fixed about what a
        // refused name leaves in them.
        if (c.ok) {
            EXPECT_EQ(pid, c.pid) << c.name;
            EXPECT_EQ(start, c.start) << c.name;
        }
    }
    // This copy's own names parse, and never count as ended.
    const std::string mine = private_temp_name("", "msg");
    long pid = 0;
    unsigned long long start = 0;
    EXPECT_TRUE(parse_temp_name(mine, pid, start));
    EXPECT_EQ(pid, static_cast<long>(getpid()));
    EXPECT_FALSE(owner_has_ended(mine));
}

}  // namespace
