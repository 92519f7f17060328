// TARVEK.XRF and the database choice.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <climits>
#include <csignal>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "control/errors.h"
#include "control/run_state.h"
#include "filedb/xrf.h"
#include "platform/platform.h"
#include "screen/pick_list.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Only whole records are unpacked: the loop ends as soon as fewer bytes than a record remain. A
// cut tail therefore goes unseen here, and a test that cares about one has to compare the raw
// bytes or the file size.
std::vector<xrf_record> read_xrf()
{
    const std::string bytes = read_file("TARVEK.XRF");
    std::vector<xrf_record> out;
    for (size_t at = 0; at + xrf_record_size <= bytes.size(); at += xrf_record_size)
        out.push_back(unpack_xrf(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    return out;
}

// The tail goes behind the packed records as raw bytes, to stand for a last record that was cut
// short.
void write_xrf(const std::vector<xrf_record>& records, const std::string& tail = "")
{
    std::string bytes;
    for (const xrf_record& rec : records) {
        const auto packed = pack_xrf(rec);
        bytes.append(packed.begin(), packed.end());
    }
    write_file("TARVEK.XRF", bytes + tail);
}

// Names in a directory that are temporaries of a running copy (lock files stay by design).
std::vector<std::string> temporaries_in(const std::string& path)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        // With a start position of 0, rfind can match only at the beginning of the name, so this
        // is a prefix test.
        if (name.rfind(".tarvek-", 0) == 0 && entry.path().extension() != ".lock")
            out.push_back(name);
    }
    return out;
}

// Rows are joined with line breaks, so a search finds a text only if it stands on one row. A
// message that wraps has to be looked for in pieces.
std::string whole_screen_text()
{
    std::string out;
    for (int r = 0; r < screen_rows; ++r)
        out += screen_text(r) + "\n";
    return out;
}

TEST(xrf_record_test, fields_sit_at_their_offsets_zero_filled)
{
    const auto bytes = pack_xrf({"FILES.TXT", "MYBBS", "JOHN DOE", 258});
    // Starting from all NULs makes the comparison below cover the padding behind each text as well
    // as the texts themselves.
    std::string expected(xrf_record_size, '\0');
    expected.replace(0, 9, "FILES.TXT");
    expected.replace(13, 5, "MYBBS");
    expected.replace(22, 8, "JOHN DOE");
    // 258 is 1 * 256 + 2, and the low byte comes first: 2 at offset 48, 1 at offset 49.
    expected[48] = 2;
    expected[49] = 1;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    // Texts of full length keep their NUL in the field's last byte.
    const xrf_record full{"ABCDEFGH.TXT", "ABCDEFGH", std::string(25, 'N'), 65533};
    // The texts have 12, 8 and 25 letters in fields of 13, 9 and 26 bytes that start at 0, 13 and
    // 22. That leaves one byte in each, at 12, 21 and 47.
    const auto packed = pack_xrf(full);
    EXPECT_EQ(packed[12], 0);
    EXPECT_EQ(packed[21], 0);
    EXPECT_EQ(packed[47], 0);
    const xrf_record back = unpack_xrf(packed.data());
    EXPECT_EQ(back.file_id, full.file_id);
    EXPECT_EQ(back.bbs_id, full.bbs_id);
    EXPECT_EQ(back.user_name, full.user_name);
    // 65533 does not fit a signed 16-bit number, so this fails if the two bytes are read back as
    // signed.
    EXPECT_EQ(back.request_conf, 65533);
}

class xrf_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        run.bbs_id = "MYBBS";
        run.user_name = "JOHN DOE";
        run.request_conf = 12;
    }
};

TEST_F(xrf_test, a_new_list_is_announced_and_recorded)
{
    struct name_case {
        std::string path, file_id;
    };
    // The file id is what follows the last slash or backslash, in capitals and cut to 12
    // characters. The last case has neither separator, so its drive prefix stays and takes two of
    // the 12: "C:" plus "AVERYVERYL".
    const std::vector<name_case> cases = {
        {"C:\\LISTS\\files.lst", "FILES.LST"},
        {"lists/sub/allfiles.txt", "ALLFILES.TXT"},
        {"plain.txt", "PLAIN.TXT"},
        {"C:averyverylongname.txt", "C:AVERYVERYL"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case needs an absent file, or the count of one record below would include those of
        // earlier cases.
        fs::remove("TARVEK.XRF");
        run.file_list_name = c.path;
        push_keys({key_enter, key_enter});
        apply_file_list();
        const std::vector<xrf_record> records = read_xrf();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].file_id, c.file_id);
        EXPECT_EQ(records[0].bbs_id, "MYBBS");
        EXPECT_EQ(records[0].user_name, "JOHN DOE");
        EXPECT_EQ(records[0].request_conf, 12);
        EXPECT_EQ(term_pending_keys(), 0u) << "both message boxes wait for a key";
    }
}

TEST_F(xrf_test, the_two_messages_name_the_list_and_the_bbs)
{
    run.file_list_name = "files.lst";
    // One key answers the first box, so the call gets as far as the second before the keys run
    // out.
    push_keys({key_enter});
    // The second box waits for a key that is not there: it is still on screen.
    EXPECT_THROW(apply_file_list(), std::runtime_error);
    EXPECT_NE(whole_screen_text().find("The filelist FILES.LST will be applied to BBS MYBBS"),
              std::string::npos);
}

TEST_F(xrf_test, the_same_list_for_the_same_bbs_adds_nothing)
{
    // The match is the second record, so the search has to go past the first. Its BBS id differs
    // in case and its user name and number differ from those of the run; none of this makes it a
    // new list.
    write_xrf({{"OTHER.TXT", "ABC", "X", 1}, {"FILES.LST", "mybbs", "OLD NAME", 3}});
    const std::string before = read_file("TARVEK.XRF");
    run.file_list_name = "D:\\dl\\Files.Lst";
    apply_file_list();  // no key queued: a message box would stop the test
    // Comparing raw bytes also shows that the old name and number in the matching record were not
    // updated.
    EXPECT_EQ(read_file("TARVEK.XRF"), before);
}

TEST_F(xrf_test, the_same_list_name_for_another_bbs_gets_its_own_record)
{
    // The file id alone matches here, which is not enough to count as applied before.
    write_xrf({{"FILES.LST", "OTHERBBS", "SOMEONE", 3}});
    run.file_list_name = "files.lst";
    push_keys({key_enter, key_enter});
    apply_file_list();
    const std::vector<xrf_record> records = read_xrf();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].bbs_id, "OTHERBBS");
    EXPECT_EQ(records[1].bbs_id, "MYBBS");
    EXPECT_EQ(records[1].user_name, "JOHN DOE");
}

TEST_F(xrf_test, a_cut_last_record_is_dropped_before_the_new_one_is_added)
{
    // The cut record names this very list and BBS: it must neither count as
    // applied before nor stand in front of the new record.
    for (const std::string& tail : {std::string("FILES.LST\0\0\0\0MYB", 16), std::string(49, 'x')}) {
        // The 16-byte tail fills the 13 bytes of the file id and ends inside the BBS id; its
        // length is given because the literal holds NULs. The 49-byte tail lacks just the byte at
        // offset 49, the nearest a cut record comes to a whole one.
        SCOPED_TRACE(tail.size());
        write_xrf({{"A.TXT", "ABC", "X", 1}}, tail);
        const std::string first = read_file("TARVEK.XRF").substr(0, xrf_record_size);
        run.file_list_name = "files.lst";
        push_keys({key_enter, key_enter});
        apply_file_list();
        const std::string bytes = read_file("TARVEK.XRF");
        // Exactly two records means the tail is gone. Left in place, it would shift the new record
        // off its record boundary and make it unreadable.
        ASSERT_EQ(bytes.size(), 2 * xrf_record_size);
        EXPECT_EQ(bytes.substr(0, xrf_record_size), first);
        const xrf_record added = unpack_xrf(reinterpret_cast<const uint8_t*>(bytes.data()) + xrf_record_size);
        EXPECT_EQ(added.file_id, "FILES.LST");
        EXPECT_EQ(added.bbs_id, "MYBBS");
        EXPECT_EQ(added.user_name, "JOHN DOE");
        EXPECT_EQ(added.request_conf, 12);
    }
    EXPECT_TRUE(temporaries_in(dir).empty());
}

TEST_F(xrf_test, a_full_disk_leaves_the_old_file_whole_and_is_error_10)
{
    write_xrf({{"A.TXT", "ABC", "X", 1}, {"B.TXT", "DEF", "Y", 2}}, "cut");
    const std::string before = read_file("TARVEK.XRF");
    // A child process whose files may not grow past a few bytes more than the
    // old file stands for a disk that fills up during the write: every write
    // beyond that fails (SIGXFSZ ignored, as the program does).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        // The old file is two records and 3 bytes, so the limit is two records and 23 bytes. Three
        // records of at least 50 bytes each cannot fit, and the write must fail partway.
        const rlim_t room = before.size() + 20;
        const rlimit limit{room, room};
        setrlimit(RLIMIT_FSIZE, &limit);
        run.file_list_name = "files.lst";
        // Two keys are for the message boxes and the third is for the error message.
        push_keys({key_enter, key_enter, key_enter});
        // 99 remains if the call returns normally, and also if it throws something other than
        // program_ended.
        int code = 99;
        try {
            apply_file_list();
        } catch (const program_ended& end) {
            const bool shown = last_fatal_number() == 10
                && last_fatal_message() == "Unsuccesful write to disk. Please check!";
            code = shown ? end.code : 98;
        } catch (...) {
        }
        // _exit leaves at once, without running the fixture's teardown or the remaining tests in
        // the child, which would disturb the directory the parent still has to check.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10) << "98: error 10 not shown; 99: the append went through";
    EXPECT_EQ(read_file(dir + "TARVEK.XRF"), before);
    EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
}

TEST_F(xrf_test, a_record_another_copy_adds_meanwhile_is_kept)
{
    write_xrf({{"A.TXT", "ABC", "X", 1}});
    // The pipe holds this copy back until the other one has its lock and its watch in place.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The other copy holds the lock.  Once this one has read TARVEK.XRF (and
    // closed it) it adds its record, while this one shows its two boxes and
    // waits for the lock; only then does it let the lock go.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        const file_lock lock = try_lock("", "XRF");
        const int watch = inotify_init1(IN_CLOEXEC);
        // IN_CLOSE also reports the closing of a file opened just for reading. The watch has to
        // exist before the mark is sent, or the close could be missed and the read below would
        // wait forever.
        const bool watching = watch >= 0 && inotify_add_watch(watch, "TARVEK.XRF", IN_CLOSE) >= 0;
        const char mark = lock && watching ? 'y' : 'n';
        if (write(ready[1], &mark, 1) != 1 || mark != 'y')
            _exit(1);
        // Blocks until this test's copy has closed the file it read.
        alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
        if (read(watch, events, sizeof events) <= 0)
            _exit(1);
        const auto packed = pack_xrf({"OTHER.LST", "OTHERBBS", "SOMEONE", 3});
        data_file xrf = open_file("TARVEK.XRF", "ab");
        const bool written = xrf && std::fwrite(packed.data(), 1, packed.size(), xrf.fp) == packed.size();
        // _exit flushes no stdio buffers, so the file must be closed first for the record to reach
        // it. It runs no destructors either, so the lock is held until the process ends, after the
        // record is written.
        _exit(close_file(xrf) && written ? 0 : 1);
    }
    char mark = 0;
    ASSERT_EQ(read(ready[0], &mark, 1), 1);
    ASSERT_EQ(mark, 'y');
    run.file_list_name = "files.lst";
    push_keys({key_enter, key_enter});
    apply_file_list();
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(status, 0);
    close(ready[0]);
    close(ready[1]);
    std::vector<std::string> ids;
    for (const xrf_record& rec : read_xrf())
        ids.push_back(rec.file_id + " " + rec.bbs_id);
    // The other copy's record stands before this one's: the new record was added to the file as it
    // stood after the wait, not to the contents read earlier.
    EXPECT_EQ(ids, (std::vector<std::string>{"A.TXT ABC", "OTHER.LST OTHERBBS", "FILES.LST MYBBS"}));
}

TEST_F(xrf_test, an_xrf_that_cannot_be_opened_is_fatal)
{
    // A directory of that name exists but cannot be opened for writing as a file.
    fs::create_directory("TARVEK.XRF");
    run.file_list_name = "files.lst";
    push_keys({key_enter});
    EXPECT_THROW(apply_file_list(), program_ended);
    EXPECT_EQ(last_fatal_number(), 9);
    EXPECT_EQ(last_fatal_message(), "Cannot open TARVEK.XRF for read/write");

    reset_test_state();
    fs::remove("TARVEK.XRF");
    run.database_id = "MYBBS";
    push_keys({key_enter});
    EXPECT_THROW(lookup_xrf(), program_ended);
    EXPECT_EQ(last_fatal_number(), 9);
    EXPECT_EQ(last_fatal_message(), "Can't open TARVEK.XRF for read");
}

TEST_F(xrf_test, lookup_matches_the_whole_id_ignoring_case)
{
    // ABCD stands before ABC, so a comparison by prefix would return LONGER ID for "ABC". Two
    // records share the id ABC, and the first of them wins. The cut tail must not disturb the
    // lookup.
    write_xrf({{"ONE.TXT", "ABCD", "LONGER ID", 4},
               {"TWO.TXT", "ABC", "RIGHT ONE", 5},
               {"TRE.TXT", "ABC", "SECOND RECORD", 6}},
              "partial");
    struct lookup_case {
        std::string id;
        bool forced;
        std::string name;
        int conf;
    };
    const std::vector<lookup_case> cases = {
        {"ABC", false, "RIGHT ONE", 5},
        {"abc", false, "RIGHT ONE", 5},
        {"AbCd", false, "LONGER ID", 4},
        {"ABC", true, "RIGHT ONE", 99},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.id);
        run.database_id = c.id;
        run.conf_forced = c.forced;
        // 99 is in no record, so it shows whether the lookup replaced the number: it stays when
        // conf_forced is set and gives way to the record's 4 or 5 otherwise. The name is taken
        // from the record either way.
        run.request_conf = 99;
        run.user_name.clear();
        lookup_xrf();
        EXPECT_EQ(run.user_name, c.name);
        EXPECT_EQ(run.request_conf, c.conf);
    }
}

TEST_F(xrf_test, no_record_for_the_bbs_shows_why_and_ends_orderly)
{
    write_xrf({{"ONE.TXT", "ABCD", "NOT YOURS", 4}});
    run.database_id = "ABC";
    // No key is queued, so the wait at the message throws and leaves the text on screen to be
    // checked.
    EXPECT_THROW(lookup_xrf(), std::runtime_error);
    // The message is wider than the box, so it stands on two rows.
    EXPECT_NE(whole_screen_text().find("No caller name is known for BBS ABC. Import one of its file"),
              std::string::npos);
    EXPECT_NE(whole_screen_text().find("lists again."), std::string::npos);

    reset_test_state();
    run.start_dir = old_dir + "/";
    run.database_id = "ABC";
    push_keys({key_enter});
    try {
        lookup_xrf();
        ADD_FAILURE() << "the program went on";
    } catch (const program_ended& end) {
        EXPECT_EQ(end.code, 0);
    }
    // The near match ABCD must leave nothing behind: neither its name nor its number 4 may reach
    // the run.
    EXPECT_TRUE(run.user_name.empty());
    EXPECT_EQ(run.request_conf, 0);
}

class database_list_test : public scratch_dir_test { };

TEST_F(database_list_test, lists_each_database_with_its_date)
{
    write_file("MYBBS.ARX", "x");
    // The extension counts in either case, and the name is listed as it is spelled on disk.
    write_file("abc.arx", "x");
    write_file("MYBBS.DAT", "x");
    write_file("NOTES.TXT", "x");
    write_file("NINECHARS.ARX", "x");  // longer than any BBS id
    fs::create_directory("DIR.ARX");
    // Day and month differ in both dates, so the expected texts prove that the day comes first: 5
    // March 1994 becomes 05/03/94.
    set_mtime("MYBBS.ARX", 1994, 3, 5, 9, 7);
    set_mtime("abc.arx", 2026, 12, 21, 18, 30);
    choose_database();
    ASSERT_GE(run.database_list, 0);
    const pick_list& list = list_at(run.database_list);
    EXPECT_EQ(list.title, "Database File Lists");
    ASSERT_EQ(list.count, 2);
    std::vector<std::string> items(list.items.begin(), list.items.begin() + 2);
    for (std::string& item : items)
        trim_right(item);
    // Directory order is not defined, so the rows are sorted before comparing. Capitals sort
    // before small letters, which puts MYBBS ahead of abc.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{" MYBBS    05/03/94 09:07", " abc      21/12/26 18:30"}));
    EXPECT_EQ(active_list, run.database_list);
}

TEST_F(database_list_test, no_database_shows_the_tip_and_ends_with_zero)
{
    write_file("CONTROL.DAT", "left over");
    write_file("NOTES.TXT", "x");
    // The tip waits for a key that is not there: it is still on screen.
    EXPECT_THROW(choose_database(), std::runtime_error);
    EXPECT_NE(whole_screen_text().find("Tarvek did not find any BBS filelist databases"), std::string::npos);

    reset_test_state();
    run.start_dir = old_dir + "/";
    push_keys({key_enter});
    try {
        choose_database();
        ADD_FAILURE() << "the program went on";
    } catch (const program_ended& end) {
        EXPECT_EQ(end.code, 0);
    }
    // Ending the program changes back to start_dir, so these paths need the scratch directory in
    // front. The leftover CONTROL.DAT is removed on the way out, while an unrelated file stays.
    EXPECT_FALSE(fs::exists(dir + "CONTROL.DAT"));
    EXPECT_TRUE(fs::exists(dir + "NOTES.TXT"));
    EXPECT_EQ(current_dir(), run.start_dir);
}

}  // namespace
