/*
 * Runs text file lists through the import and checks the three files it writes, TEST.DAT, TEST.IDX
 * and TEST.ARX, as well as what becomes of an old database when the import fails. The path is to
 * write LIST.TXT, name it in the run state, then call check_file_list, build_database and
 * wait_for_import_commit in that order, and only then read the files back. Expected results come
 * either from strings written out by hand or from a plain line-by-line import that serves as the
 * reference. Failures are provoked by folders standing where files should go, by a file size limit
 * in a child process and by locks held by the test. The run state, the parse settings, the queued
 * keys and the working directory are shared by the whole process, so tests that disturb them put
 * them back.
 */
#include <unistd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>

#include <algorithm>
#include <csignal>

#include "control/errors.h"
#include "control/run_state.h"
#include "filedb/commit.h"
#include "filedb/database_lock.h"
#include "filedb/import.h"
#include "filedb/list_chunks.h"
#include "filedb/records.h"
#include "platform/threads.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

// The text is 27 characters before its line feed, which is as much of a first line as
// reference_import keeps, so nothing of it is cut off.
const std::string head = "File listing date: 01-01-95\n";

// A file's first line in the list's fixed columns.
std::string file_line(const char* name, const char* size, const char* date, const char* desc)
{
    // The widths put the name in columns 0-11, the size in 12-21, the date in 24-31, the bar in 33
    // and the description from 35 on. The bar in column 33 is what makes it a file line, so a name
    // or size too long for its field would push the bar away and change the line's kind.
    return format_text("%-12s%10s  %-8s | %s\n", name, size, date, desc);
}

// A file's second line: downloads at 7-11, last download date at 24-31.
std::string second_line(const char* downloads, const char* date, const char* desc)
{
    // The bar stands in column 33 here too, so a second line that has lost its file line is itself
    // read as the start of an entry.
    return format_text("       %5s            %-8s | %s\n", downloads, date, desc);
}

// Takes off the last character whatever it is, so the line must not be empty and should still have
// its line feed.
std::string without_lf(std::string line)
{
    line.pop_back();
    return line;
}

// The line with each '?' turned into a NUL byte.
std::string with_nul(std::string line)
{
    // The replacement is made on the finished line because a NUL inside a C string argument would
    // end that argument early and shift the columns after it.
    std::replace(line.begin(), line.end(), '?', '\0');
    return line;
}

// Puts a data record and its index entry into one string: area@offset name|size|date|last
// download|downloads|first description|second description. The first file of area 1 reads "1@0
// PKZ204G.EXE |202574|010293|150394|17|PKZIP archiver|version 2.04g". Names keep the blanks that
// fill their 12 columns, and the size is cast to unsigned so that 4294967295 does not print as -1.
std::string describe(const file_record& f, const index_entry& x)
{
    return format_text("%d@%d %s|%u|%s|%s|%d|%s|%s", x.area_number, x.data_offset, f.file_name.c_str(),
                       static_cast<uint32_t>(f.file_size), f.file_date.c_str(), f.last_dl_date.c_str(), f.downloads,
                       f.desc_line1.c_str(), f.desc_line2.c_str());
}

// Gives number|name|offset of the first file|file count, so "2|Games|242|1" is an area whose one
// file is the third data record, at 2 * 121.
std::string describe(const area_record& a)
{
    return format_text("%d|%s|%d|%u", a.area_number, a.area_name.c_str(), a.first_file_offset, a.file_count);
}

// Holds the steps the import tests share. Helpers with ASSERT checks return void, as the test
// library demands, and such a failure leaves only the helper, not the test that called it.
class import_test : public scratch_dir_test {
protected:
    // The new files are put in place by a commit thread that may still run when build_database
    // returns, so the wait is needed before anything reads the database.
    void import(std::string_view list)
    {
        write_file("LIST.TXT", list);
        name_list();
        check_file_list();
        build_database();
        wait_for_import_commit();
    }

    // The database as it was written: every file with its index entry, every area.
    void load(std::vector<std::string>& files, std::vector<std::string>& areas)
    {
        // The results go out through the two vectors because a function using ASSERT_TRUE cannot
        // return a value. Both are appended to, so callers pass them empty.
        data_file d = open_file("TEST.DAT", "rb");
        data_file x = open_file("TEST.IDX", "rb");
        data_file a = open_file("TEST.ARX", "rb");
        ASSERT_TRUE(d && x && a);
        std::vector<index_entry> index = read_index(x);
        std::vector<file_record> recs = read_file_records(d, 0, UINT32_MAX);
        ASSERT_EQ(index.size(), recs.size());
        // The record counts come from whole records read, so the sizes are compared as well: a
        // stray byte after the last record would otherwise go unnoticed.
        EXPECT_EQ(read_file("TEST.DAT").size(), recs.size() * file_record_size);
        EXPECT_EQ(read_file("TEST.IDX").size(), index.size() * index_entry_size);
        for (size_t i = 0; i < recs.size(); ++i) {
            // Entry i of the index must belong to record i of the data file, since describe joins
            // the two by position.
            EXPECT_EQ(index[i].file_name, recs[i].file_name);
            files.push_back(describe(recs[i], index[i]));
        }
        for (const area_record& r : read_areas(a)) areas.push_back(describe(r));
    }

    // The names of the files in the scratch directory.
    std::vector<std::string> dir_names()
    {
        std::vector<std::string> names;
        for (const dir_entry& e : find_files("*.*")) names.push_back(e.name);
        return names;
    }

    // The default is in lower case although the file on disk is LIST.TXT, so every import that
    // uses it also shows that the list is found in the other case.
    void name_list(const std::string& name = "list.txt")
    {
        run.file_list_name = name;
        run.bbs_id = "TEST";
    }

    // Runs the import expecting a fatal error, then puts the directory and state back.
    void expect_fatal(int number, const std::string& message)
    {
        // The name is saved first because reset_test_state clears the run state, and the next
        // import in the same test needs the list again.
        std::string list_name = run.file_list_name;
        // The error message waits for a key, so one has to be in the queue before the import
        // starts.
        push_keys({key_enter});
        EXPECT_THROW(
            {
                check_file_list();
                build_database();
                wait_for_import_commit();
            },
            program_ended);
        // The number and message are read before reset_test_state below can clear them.
        EXPECT_EQ(last_fatal_number(), number);
        EXPECT_EQ(last_fatal_message(), message);
        // The tests use relative names, so the working directory must be the scratch directory
        // again before the caller looks at any file.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        reset_test_state();
        name_list(list_name);
    }

    // Each file gets its own filler letter, so a file that was rewritten, cut or swapped with
    // another shows up in a plain comparison. The data file is as long as one record, 121 bytes,
    // so a new database of one file cannot be told from it by size alone.
    void write_old_database()
    {
        write_file("TEST.DAT", std::string(121, 'D'));
        write_file("TEST.IDX", std::string(19, 'I'));
        write_file("TEST.ARX", std::string(43, 'A'));
    }

    // Imports a list of one area, "New area", over the old database, whose
    // commit then fails before its renames: a folder holds the record's name.
    void import_with_the_commit_stopped()
    {
        // Order matters: the folder has to be there before build_database starts the commit, or
        // the commit could create its record and go through.
        write_old_database();
        ASSERT_EQ(mkdir(".tarvek-db-TEST.commit", 0755), 0);
        write_file("LIST.TXT", head + "**** New area\n" + file_line("X.ZIP", "5", "01-01-01", "one") + second_line("1", "", ""));
        name_list();
        check_file_list();
        build_database();
        // Polls every 10 ms for at most 10 seconds. The failure is only observed, not reported, so
        // the callers can examine the state between the two and report it themselves.
        for (int i = 0; i < 1000 && !commit_thread_failed(); ++i) usleep(10000);
        ASSERT_TRUE(commit_thread_failed());
    }

    // Compares the content of all three files and then looks for leftovers, since a failed import
    // has to undo its own work as well as spare the old files.
    void expect_old_database_intact()
    {
        EXPECT_EQ(read_file("TEST.DAT"), std::string(121, 'D'));
        EXPECT_EQ(read_file("TEST.IDX"), std::string(19, 'I'));
        EXPECT_EQ(read_file("TEST.ARX"), std::string(43, 'A'));
        expect_no_temporaries();
    }

    // Nothing of the program's own is left in the folder but its lock files.
    void expect_no_temporaries()
    {
        // The commit thread is joined before the folder is listed, because it could still be
        // creating or removing its files during the listing.
        join_commit_thread();
        for (const std::string& name : names_starting_with("", ".tarvek-"))
            EXPECT_TRUE(name.ends_with(".lock")) << name;
    }
};

// One list with the strings that describe gives for its files and areas, in the order in which the
// records are written.
struct list_case {
    const char* what;
    std::string list;
    std::vector<std::string> files;
    std::vector<std::string> areas;
};

// What the second description holds when the line ends before the bar's column. The 80-column
// buffer gets two terminators after the line and blanks beyond: a line of 24 characters has them
// in columns 24 and 25, so columns 35-76 are 42 blanks. A line of 34 characters has them in 34 and
// 35, and the description is empty instead.
const std::string blank42(42, ' ');

// Sets how the import splits its parse for the length of a test.
struct parse_split {
    // The initializer runs before the constructor's body, so this catches the settings as they
    // were before the new ones are assigned.
    parse_settings saved = parse_tuning;
    // A thread count of -1 parses without any worker, and 0 leaves the number to the usable cores.
    parse_split(size_t chunk_bytes, int threads) { parse_tuning = {chunk_bytes, threads}; }
    // Runs on every way out of the scope, a failed ASSERT included, so the settings do not leak
    // into later tests.
    ~parse_split() { parse_tuning = saved; }
};

}  // namespace

// An entry takes the line after it whatever that is, so one extra line shifts the pairing. In the
// case with a third description line, "| three" opens an entry of its own, and the Y.ZIP line
// serves as its second line, giving the date 020202 and the description y. Y.ZIP's real second
// line has a bar in column 33 and so opens yet another entry, which the end of the list leaves
// without a second line and which is dropped: five lines, two records.
TEST_F(import_test, lists_become_the_expected_records)
{
    const list_case cases[] = {
        {"two areas",
         head + "**** Utilities\n" + file_line("PKZ204G.EXE", "202,574", "01-02-93", "PKZIP archiver") +
             second_line("17", "15-03-94", "version 2.04g") + file_line("ARJ.EXE", "1,234,567", "31-12-99", "ARJ") +
             second_line("3", "01-01-00", "") + "**** Games\n" + file_line("DOOM.ZIP", "999", "05-01-94", "Doom") +
             second_line("", "", "shareware"),
         {"1@0 PKZ204G.EXE |202574|010293|150394|17|PKZIP archiver|version 2.04g",
          "1@121 ARJ.EXE     |1234567|311299|010100|3|ARJ|",
          "2@242 DOOM.ZIP    |999|050194|      |0|Doom|shareware"},
         {"1|Utilities|0|2", "2|Games|242|1"}},
        {"headers in a row, long area name, lines that are no kind",
         head + "**** Caf\x82\n**** " + std::string(40, 'N') + "\n\n   short | line\n" +
             "Date  : 01-01-95" + std::string(17, ' ') + "| colon in column six\n" + "**** Last\n" +
             file_line("A.ZIP", "1", "01-01-01", "a") + second_line("1", "01-01-01", "b"),
         {"3@0 A.ZIP       |1|010101|010101|1|a|b"},
         {"1|Caf\x82|0|0", "2|" + std::string(34, 'N') + "|0|0", "3|Last|0|1"}},
        {"files before the first header belong to no area",
         head + file_line("EARLY.TXT", "10", "01-01-90", "early") + second_line("2", "02-02-90", "") +
             "**** Area\n" + file_line("LATE.TXT", "20", "03-03-90", "late") + second_line("4", "04-04-90", ""),
         {"1@0 EARLY.TXT   |10|010190|020290|2|early|", "1@121 LATE.TXT    |20|030390|040490|4|late|"},
         {"1|Area|121|1"}},
        {"no header at all",
         head + file_line("A", "1", "01-01-01", "a") + second_line("1", "", "") + file_line("B", "2", "", "b") +
             second_line("2", "", ""),
         {"1@0 A           |1|010101|      |1|a|", "1@121 B           |2|      |      |2|b|"},
         {"1||0|2"}},
        {"a third description line with a bar becomes a nameless entry",
         head + "**** A\n" + file_line("X.ZIP", "5", "01-01-01", "one") + second_line("1", "01-01-01", "two") +
             std::string(33, ' ') + "| three\n" + file_line("Y.ZIP", "6", "02-02-02", "y") +
             second_line("2", "02-02-02", "y2"),
         {"1@0 X.ZIP       |5|010101|010101|1|one|two",
          "1@121             |0|      |020202|0|three|y"},
         {"1|A|0|2"}},
        {"a header right after a file line is its second line",
         head + "**** A\n" + file_line("X.ZIP", "5", "01-01-01", "one") + "**** Not an area 1234\n" +
             file_line("Y.ZIP", "6", "02-02-02", "y") + second_line("2", "02-02-02", "y2"),
         {"1@0 X.ZIP       |5|010101|      |0|one|" + blank42, "1@121 Y.ZIP       |6|020202|020202|2|y|y2"},
         {"1|A|0|2"}},
        {"second lines ending before the date, at it, before the description, at it",
         head + file_line("A", "1", "", "a") + "       12\n" + file_line("B", "2", "", "b") +
             "       34" + std::string(15, ' ') + "01\n" + file_line("C", "3", "", "c") + std::string(24, ' ') + "\n" +
             file_line("D", "4", "", "d") + std::string(24, ' ') + "01-02-03 |\n" + file_line("E", "5", "", "e") +
             std::string(24, ' ') + "01-02-03 | \n" + file_line("F", "6", "", "f") + "1234567\n",
         {"1@0 A           |1|      |      |12|a|" + blank42, "1@121 B           |2|      |01|34|b|" + blank42,
          "1@242 C           |3|      ||0|c|" + blank42, "1@363 D           |4|      |010203|0|d|",
          "1@484 E           |5|      |010203|0|e|", "1@605 F           |6|      |      |0|f|" + blank42},
         {"1||0|6"}},
        {"sizes: commas, blanks, junk, too many digits",
         head + file_line("A", "  1,2,3", "", "") + second_line("99999", "", "") + file_line("B", "12a4", "", "") +
             second_line("x", "", "") + file_line("C", "9999999999", "", "") + second_line("", "", "") +
             file_line("D", "-5", "", "") + second_line("-5", "", ""),
         {"1@0 A           |123|      |      |32767|" + std::string() + "|",
          "1@121 B           |12|      |      |0||", "1@242 C           |4294967295|      |      |0||",
          "1@363 D           |0|      |      |0||"},
         {"1||0|4"}},
        {"sizes from 2 GB to 4 GB are kept whole, larger ones stop at 4,294,967,295; downloads stop at 32,767",
         head + file_line("A", "2147483647", "", "") + second_line("32767", "", "") +
             file_line("B", "2147483648", "", "") + second_line("32768", "", "") +
             file_line("C", "3000000000", "", "") + second_line("", "", "") +
             file_line("D", "4294967295", "", "") + second_line("", "", "") +
             file_line("E", "4294967296", "", "") + second_line("", "", ""),
         {"1@0 A           |2147483647|      |      |32767||", "1@121 B           |2147483648|      |      |32767||",
          "1@242 C           |3000000000|      |      |0||", "1@363 D           |4294967295|      |      |0||",
          "1@484 E           |4294967295|      |      |0||"},
         {"1||0|5"}},
        {"the last file without its second line is lost",
         head + "**** A\n" + file_line("X.ZIP", "5", "01-01-01", "one") + second_line("1", "01-01-01", "two") +
             file_line("LOST.ZIP", "5", "01-01-01", "lost"),
         {"1@0 X.ZIP       |5|010101|010101|1|one|two"},
         {"1|A|0|1"}},
        {"a last second line without a line feed is used",
         head + "**** A\n" + file_line("X.ZIP", "5", "01-01-01", "one") + without_lf(second_line("7", "01-01-01", "two")),
         {"1@0 X.ZIP       |5|010101|010101|7|one|two"},
         {"1|A|0|1"}},
        {"a long file line does not spill into its second line",
         head + file_line("X.ZIP", "5", "01-01-01", std::string(65, 'd').c_str()) + second_line("8", "", "real"),
         {"1@0 X.ZIP       |5|010101|      |8|" + std::string(42, 'd') + "|real"},
         {"1||0|1"}},
        {"CR LF line ends, and Ctrl-Z ends the list",
         "File listing date:\r\n**** A\r\n" + file_line("X.ZIP", "5", "01-01-01", "one\r") +
             second_line("1", "01-01-01", "two\r") + "\x1A" + file_line("Y.ZIP", "5", "", "") + second_line("", "", ""),
         {"1@0 X.ZIP       |5|010101|010101|1|one|two"},
         {"1|A|0|1"}},
        {"a NUL byte ends the field it stands in, a long first line is not read on",
         "File listing date: 12345678**** Not an area\n" + file_line("X.ZIP", "5", "01-01-01", "o") +
             with_nul(second_line("1", "01-01-01", "t?xx")),
         {"1@0 X.ZIP       |5|010101|010101|1|o|t"},
         {"1||0|1"}},
        {"NUL bytes in names, sizes, dates and descriptions: the columns after them still count",
         head + with_nul("**** Ga?mes\n") + with_nul(file_line("X?ZIP", "12?4", "01-0?-93", "one?two")) +
             with_nul(second_line("1?7", "05?06-94", "second")) + file_line("Y.ZIP", "6", "02-02-02", "y") +
             with_nul(second_line("2", "", "?")),
         {"1@0 X|12|010|050694|1|one|second", "1@121 Y.ZIP       |6|020202|      |2|y|"},
         {"1|Ga|0|2"}},
        {"a NUL in column 6 still makes a file line, one in column 33 makes none",
         head + with_nul("**** A\n" + file_line("ABCDEF?.ZIP", "7", "", "a") + second_line("3", "", "b") +
                         std::string(33, ' ') + "?\n" + file_line("Z.ZIP", "8", "", "z") + second_line("4", "", "c")),
         {"1@0 ABCDEF|7|      |      |3|a|b", "1@121 Z.ZIP       |8|      |      |4|z|c"},
         {"1|A|0|2"}},
        {"NUL bytes on short lines and past column 35: terminators in their columns, blanks after",
         head + with_nul(file_line("S.ZIP", "9", "", "?d")) + with_nul("  ?\n") +
             with_nul(file_line("T.ZIP", "1", "", "") + std::string(24, ' ') + "0?\n"),
         {"1@0 S.ZIP       |9|      |      |0||" + blank42, "1@121 T.ZIP       |1|      |0|0||" + blank42},
         {"1||0|2"}},
    };
    // Both ways of parsing have to meet the same hand-written strings. From the second import on,
    // a finished database from the one before is being replaced.
    for (const list_case& c : cases) {
        // Parsed on one thread, and split over threads in the smallest chunks.
        for (int threads : {-1, 3}) {
            // Names the case and the thread count in any failure below, as the checks themselves
            // look alike for all cases.
            SCOPED_TRACE(testing::Message() << c.what << ", threads " << threads);
            const parse_split split(smallest_chunk_bytes, threads);
            import(c.list);
            std::vector<std::string> files, areas;
            load(files, areas);
            EXPECT_EQ(files, c.files);
            EXPECT_EQ(areas, c.areas);
        }
    }
}

// The first line must begin with the exact words in their exact case. A list with nothing after it
// still yields one area, since the last area is written at the end whether or not a header was
// seen.
TEST_F(import_test, header_line_alone_is_accepted_and_other_letter_case_refused)
{
    import("File listing date:");
    std::vector<std::string> files, areas;
    load(files, areas);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(areas, std::vector<std::string>{"1||0|0"});

    // The empty string leaves the area header as the first line, and the last string has the right
    // words but on the second line. Both must be refused as firmly as wrong letters.
    for (std::string bad : {"file listing date: 01-01-95\n", "", "File listing\n", "\nFile listing date:\n"}) {
        write_file("LIST.TXT", bad + "**** A\n");
        expect_fatal(2, "The input file list is not in the correct format");
    }
}

TEST_F(import_test, missing_list_names_the_path_in_upper_case)
{
    // The file is not there under any case, so the test sees only how the name is shown: in
    // capitals, with its backslashes kept.
    name_list("sub\\Lists\\bbs.lst");
    expect_fatal(2, "Cannot open input file list: SUB\\LISTS\\BBS.LST");
}

// Area numbers are 16-bit signed and wrap, while file counts are 16-bit unsigned and stop at
// 65,535. The two limits behave differently on purpose of the format checked here, so a change to
// one must not be copied to the other.
TEST_F(import_test, area_numbers_beyond_16_bits_keep_their_low_bits_and_file_counts_stop_at_the_top)
{
    std::string list = head;
    for (int i = 0; i < 33000; ++i) list += "**** E\n";
    std::string entry = file_line("F", "1", "", "") + second_line("", "", "");
    for (int i = 0; i < 70000; ++i) list += entry;
    import(list);

    data_file a = open_file("TEST.ARX", "rb");
    data_file x = open_file("TEST.IDX", "rb");
    std::vector<area_record> areas = read_areas(a);
    ASSERT_EQ(areas.size(), 33000u);
    // Numbers start at 1, so index 32766 holds 32767, the highest positive one, and the next area
    // turns to -32768.
    EXPECT_EQ(areas[32766].area_number, 32767);
    EXPECT_EQ(areas[32767].area_number, -32768);
    EXPECT_EQ(areas.back().file_count, 65535);
    // All the areas before the last are empty, so its first file is also the first record of the
    // data file, at offset 0.
    EXPECT_EQ(areas.back().first_file_offset, 0);
    std::vector<index_entry> index = read_index(x);
    ASSERT_EQ(index.size(), 70000u);
    // Area 33000 keeps its low 16 bits and reads back as 33000 - 65536 = -32536.
    EXPECT_EQ(index.back().area_number, static_cast<int16_t>(33000 - 65536));
    // The offset goes on past the 65,535 files at which the count stops: record 70,000 begins at
    // 121 * 69,999 = 8,469,879.
    EXPECT_EQ(index.back().data_offset, 121 * 69999);
}

TEST_F(import_test, a_finished_import_replaces_the_old_database_and_restores_the_screen)
{
    write_old_database();
    // Has to be read before the import, which moves this content to TEST.PRV.
    const std::string old_index = read_file("TEST.IDX");
    // The text is 13 characters long and lies in the part of the screen that the import's box
    // covers, so finding it again shows that the box was taken away and not merely cleared.
    print_at(12, 6, 0x07, "under the box");
    import(head + "**** A\n" + file_line("X.ZIP", "5", "01-01-01", "one") + second_line("1", "", ""));
    EXPECT_EQ(screen_text(12, 6, 13), "under the box");
    EXPECT_EQ(screen_text(14, 33, 13), std::string(13, ' '));
    EXPECT_EQ(read_file("TEST.DAT").size(), 121u);
    // One file makes 121 bytes, just as the old data file had, so only the content proves that it
    // was replaced.
    EXPECT_NE(read_file("TEST.DAT"), std::string(121, 'D'));
    // The replaced index is kept beside the database.
    EXPECT_EQ(dir_names(), (std::vector<std::string>{"LIST.TXT", "TEST.ARX", "TEST.DAT", "TEST.IDX", "TEST.PRV"}));
    EXPECT_EQ(read_file("TEST.PRV"), old_index);
    expect_no_temporaries();
}

// Three failures at different points: a temporary file cannot be created, a target name is taken
// by a folder, and the list is refused before any writing. The database is written afresh where
// the step before has changed it.
TEST_F(import_test, a_failed_import_leaves_the_old_database_as_it_was)
{
    const std::string list = head + "**** A\n" + file_line("X.ZIP", "5", "01-01-01", "one") + second_line("1", "", "");
    write_file("LIST.TXT", list);
    name_list();

    // A temporary file that cannot be created.
    write_old_database();
    // A folder under the temporary file's name makes opening that file for writing fail. The
    // message is still expected to name TEST.IDX, the file the user knows.
    ASSERT_EQ(mkdir(".tarvek-db-TEST.IDX", 0755), 0);
    expect_fatal(8, "Cannot open TEST.IDX");
    // Succeeds only if the folder is still there and empty, so it also shows that the import's
    // cleanup did not remove something it had not made.
    ASSERT_EQ(rmdir(".tarvek-db-TEST.IDX"), 0);
    expect_old_database_intact();

    // A database name that cannot take the new file.
    ASSERT_EQ(unlink("TEST.IDX"), 0);
    // The temporary file can be written this time, but its target name belongs to a folder and
    // cannot be opened as a file.
    ASSERT_EQ(mkdir("TEST.IDX", 0755), 0);
    expect_fatal(8, "Cannot open TEST.IDX");
    EXPECT_EQ(read_file("TEST.DAT"), std::string(121, 'D'));
    EXPECT_EQ(read_file("TEST.ARX"), std::string(43, 'A'));
    // TEST.IDX is missing from the expected names because the listing gives files and not folders.
    // No TEST.PRV may appear either, as nothing was replaced.
    EXPECT_EQ(dir_names(), (std::vector<std::string>{"LIST.TXT", "TEST.ARX", "TEST.DAT"}));
    expect_no_temporaries();
    ASSERT_EQ(rmdir("TEST.IDX"), 0);

    // A list in the wrong format never touches the database.
    write_old_database();
    write_file("LIST.TXT", "Not a file list\n" + list);
    expect_fatal(2, "The input file list is not in the correct format");
    expect_old_database_intact();
}

// Covers the time between a failed commit and its report, when the new database exists only under
// temporary names and the old one is still on disk.
TEST_F(import_test, the_new_database_is_read_while_it_is_put_in_place_and_a_failure_there_is_a_failed_write)
{
    // The helper's own ASSERTs end only the helper. This wrapper ends the test too, as the checks
    // below make no sense without a stopped commit.
    ASSERT_NO_FATAL_FAILURE(import_with_the_commit_stopped());

    // Until the failure is reported, what the user reads is the new database; the disk holds the old one.
    data_file area = open_database_file("test", part_area);
    ASSERT_TRUE(area);
    std::vector<area_record> areas = read_areas(area);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].area_name, "New area");
    // Reading the target name directly gives the old bytes, while open_database_file has just
    // given the new area.
    EXPECT_EQ(read_file("TEST.ARX"), std::string(43, 'A'));

    // The report shows its message and waits for a key, then ends the program by the exception.
    // The working directory is set back afterwards, as after any fatal error.
    push_keys({key_enter});
    EXPECT_THROW(report_commit_failure_at_key(), program_ended);
    EXPECT_EQ(last_fatal_number(), 10);
    EXPECT_EQ(last_fatal_message(), "Unsuccesful write to disk. Please check!");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(rmdir(".tarvek-db-TEST.commit"), 0);
    expect_old_database_intact();
    // The absence of TEST.PRV shows that the old index was not set aside for a commit that did not
    // go through.
    EXPECT_EQ(dir_names(), (std::vector<std::string>{"LIST.TXT", "TEST.ARX", "TEST.DAT", "TEST.IDX"}));
}

TEST_F(import_test, a_new_file_already_renamed_into_place_is_read_under_its_target_name)
{
    ASSERT_NO_FATAL_FAILURE(import_with_the_commit_stopped());

    // As the renames go, one part at a time: the area file is in place, the others not yet.
    ASSERT_EQ(std::rename(".tarvek-db-TEST.ARX", "TEST.ARX"), 0);
    data_file area = open_database_file("test", part_area);
    ASSERT_TRUE(area);
    std::vector<area_record> areas = read_areas(area);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].area_name, "New area");

    // The failure is still reported to leave no pending commit behind. The old files are not
    // compared here, since the rename above has replaced one of them.
    push_keys({key_enter});
    EXPECT_THROW(report_commit_failure_at_key(), program_ended);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(rmdir(".tarvek-db-TEST.commit"), 0);
}

// The import in a child process whose files may grow to `limit` bytes, as on
// a disk that fills up: the exit code of its end (the fatal error's number).
int import_with_file_limit(rlim_t limit)
{
    join_commit_thread();   // no thread of an earlier import runs at the fork
    // A child is used because the limit and the ignored signal hold for a whole process, and a
    // lowered hard limit cannot in general be raised again. The child inherits the run state and
    // the parse settings as they stand at this point.
    pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);   // a write past the limit then fails as on a full disk
        // The limit holds for each file by itself and not for their sum, so which file fails first
        // depends on how large each one grows.
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        push_keys({key_enter});
        try {
            check_file_list();
            build_database();
            wait_for_import_commit();
        } catch (const program_ended& e) {
            // _exit ends the child at once, without the exit handlers and buffered output it has
            // copied from the test program.
            _exit(e.code);
        } catch (...) {
            // Kept apart from the fatal error numbers, so an unexpected exception is not taken for
            // the failed write that the tests look for.
            _exit(99);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that was killed by a signal has no exit code, and -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(import_test, a_disk_filling_up_anywhere_leaves_the_old_database_and_no_temporaries)
{
    // 3000 files make a data file of 363,000 bytes, well past the 200,000 of the third case. The
    // header line alone, in the last case, leaves the data and index files empty, so the area file
    // and the commit record are all that has to fit.
    std::string many_files = head + "**** A\n";
    for (int i = 0; i < 3000; ++i) many_files += file_line("F.ZIP", "1", "01-01-01", "x") + second_line("1", "", "");
    std::string many_areas = head;
    for (int i = 0; i < 10000; ++i) many_areas += "**** Area\n";
    const struct {
        const char* what;
        std::string list;
        rlim_t limit;
    } cases[] = {
        {"nothing can be written", many_files, 0},
        {"the first block is cut short", many_files, 4096},
        {"the data file fills the disk halfway", many_files, 200'000},
        {"the area file fills it", many_areas, 100'000},
        {"the commit record does not fit", head, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The parent writes these files, so the child's limit does not touch them.
        write_old_database();
        write_file("LIST.TXT", c.list);
        name_list();
        // 10 is the number of the failed-write error, expected wherever the space runs out, in the
        // data, in the areas or in the commit record.
        EXPECT_EQ(import_with_file_limit(c.limit), 10);
        expect_old_database_intact();
    }
    // Without a limit the same lists are taken.
    write_file("LIST.TXT", many_files);
    EXPECT_EQ(import_with_file_limit(RLIM_INFINITY), 0);
    // The full size shows that the earlier failures came from the limit and not from the list.
    EXPECT_EQ(read_file("TEST.DAT").size(), 3000 * file_record_size);
    expect_no_temporaries();
}

// Each way of holding the lock gives its own message. The import is run twice against the lock,
// first to look at the message on the screen and then with a key to see how the program ends, and
// a third time once the lock is free.
TEST_F(import_test, an_import_while_another_copy_writes_or_browses_the_database_is_told_and_changes_nothing)
{
    struct other_copy_case {
        lock_mode held;
        const char* first_row;    // the message as the box breaks it
        const char* second_row;
    };
    const other_copy_case cases[] = {
        {lock_mode::exclusive, "Tarvek is already writing the database of TEST; try", "the other copy has"},
        {lock_mode::shared, "Tarvek is browsing the database of TEST in another copy; close", "it first."},
    };
    for (const other_copy_case& c : cases) {
        SCOPED_TRACE(c.first_row);
        reset_test_state();
        write_old_database();
        write_file("LIST.TXT", head + "**** A\n" + file_line("X.ZIP", "5", "01-01-01", "one") + second_line("1", "", ""));
        name_list();
        lock_outcome outcome = lock_outcome::no_lock_file;
        // The test itself plays the other copy by holding the lock, so this depends on two locks
        // in the same process excluding each other.
        file_lock other_copy = try_mode_lock("", "TEST.db", c.held, outcome);
        ASSERT_TRUE(other_copy);

        // Seen while the message waits for its key.
        check_file_list();
        // No key is queued after the reset, so the wait for one throws instead of returning, and
        // the message is still on the screen for the checks below.
        EXPECT_THROW(build_database(), std::runtime_error);
        std::string shown;
        // The rows are joined with line feeds, so text that the box has broken over two rows
        // cannot be found as one string. Hence a separate search for each row.
        for (int row = 0; row < screen_rows; ++row) shown += screen_text(row) + "\n";
        EXPECT_NE(shown.find(c.first_row), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.second_row), std::string::npos) << shown;

        // After the key the program ends in order.
        reset_test_state();
        name_list();
        push_keys({key_enter});
        check_file_list();
        // Written as try and catch because the code inside the exception is of interest: 0 is an
        // orderly end, not the number of a fatal error.
        try {
            build_database();
            ADD_FAILURE() << "the import went on";
        } catch (const program_ended& e) {
            EXPECT_EQ(e.code, 0);
        }
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // Checked while the other lock is still held. Its lock file may stay in the folder, as
        // expect_no_temporaries allows for names ending in .lock.
        expect_old_database_intact();

        // Once the other copy is done the import goes ahead.
        other_copy = file_lock();
        reset_test_state();
        import(read_file("LIST.TXT"));
        EXPECT_EQ(read_file("TEST.DAT").size(), file_record_size);
        expect_no_temporaries();
    }
}

TEST_F(import_test, once_its_commit_has_ended_the_importing_copy_holds_the_database_only_shared)
{
    write_old_database();
    import(head + "**** A\n" + file_line("X.ZIP", "5", "01-01-01", "one") + second_line("1", "", ""));
    wait_for_import_commit();
    // The shared lock tried next is a temporary and is given up at the end of its statement, so
    // the exclusive try after it meets only the lock of the importing copy.
    lock_outcome outcome = lock_outcome::no_lock_file;
    // Another copy may browse it beside this one, but not import.
    EXPECT_TRUE(try_mode_lock("", "TEST.db", lock_mode::shared, outcome));
    EXPECT_EQ(outcome, lock_outcome::taken);
    // The outcome tells the reason for the refusal, held_shared, which shows that the import has
    // stepped down from the exclusive lock it writes under.
    EXPECT_FALSE(try_mode_lock("", "TEST.db", lock_mode::exclusive, outcome));
    EXPECT_EQ(outcome, lock_outcome::held_shared);
    // Its end gives the lock up.
    unlock_database();
    // An exclusive lock can be had only when nobody holds any, so this proves that the shared one
    // is gone.
    EXPECT_TRUE(try_mode_lock("", "TEST.db", lock_mode::exclusive, outcome));
}

namespace {

// The import written out plainly, line by line, for comparison with the
// program's: the text-mode rules, the 80-column line buffer, the line kinds
// and the counters, one record at a time.
struct reference_database {
    // The bytes of the data, index and area files, in that order.
    std::string dat, idx, arx;
};

std::vector<std::string> reference_lines(const std::string& bytes, size_t first_limit)
{
    // Everything from the first Ctrl-Z on is dropped before lines are formed, wherever it stands,
    // even in the part of a long line that is cut away. Without one, find gives npos and all the
    // bytes are kept.
    std::string data = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    for (size_t i = 0; i < data.size();) {
        size_t nl = data.find('\n', i);
        size_t stop = nl == std::string::npos ? data.size() : nl;
        std::string text;
        // Carriage returns go before the length is limited, so they use up no columns.
        for (size_t k = i; k < stop; ++k)
            if (data[k] != '\r') text += data[k];
        // The first line is held to first_limit and each later one to 79 characters, which leaves
        // room for a terminator in the 80-column buffer. The rest of a long line is thrown away
        // and does not become a line of its own.
        size_t limit = lines.empty() ? first_limit : 79;
        if (text.size() > limit) text.resize(limit);
        // Carriage returns alone after the last line feed make no line.
        if (nl != std::string::npos || data.find_first_not_of('\r', i) != std::string::npos) lines.push_back(text);
        // Steps over the line feed. Without one, stop is the end of the data and the loop ends.
        i = stop + 1;
    }
    return lines;
}

// The 80-column buffer after reading a line: the line, two terminators, blanks.
std::string line_buffer(const std::string& line)
{
    // The line has at most 79 characters, so replacing as many as it has keeps the buffer at 80.
    // The columns of any line can then be read without a length check.
    std::string buffer(80, ' ');
    buffer.replace(0, line.size(), line);
    // The bound of 80 matters for a line of 79 characters, which has room for only one terminator.
    for (size_t k = line.size(); k < line.size() + 2 && k < 80; ++k) buffer[k] = '\0';
    return buffer;
}

// Characters from `col`, `width` at most, up to the first terminator.
std::string cut(const std::string& buffer, size_t col, size_t width)
{
    // A NUL inside the field ends it, yet the fields after it are still cut from their own
    // columns: "X?ZIP" with a NUL for the mark gives the name X and leaves the size in column 12
    // readable.
    std::string text = buffer.substr(col, width);
    return text.substr(0, text.find('\0'));
}

std::string cut_date(const std::string& buffer)
{
    std::string date;
    // Columns 26 and 29, the separators, are never looked at. So "01-02-93" gives 010293, a NUL in
    // place of the first dash changes nothing, and a NUL in column 28 of "01-0" followed by it
    // leaves 010.
    for (size_t col : {24, 25, 27, 28, 30, 31}) {
        if (buffer[col] == '\0') break;
        date += buffer[col];
    }
    return date;
}

// The field's decimal value, held at `limit`; stored in 32 bits, a value above 2^31 - 1 reads back negative.
int32_t number(std::string text, int64_t limit, bool drop_commas)
{
    // Commas are removed wherever they stand, so "1,2,3" becomes 123.
    if (drop_commas) std::erase(text, ',');
    // For a blank or empty field this is npos, the loop does not run and the value is 0.
    size_t i = text.find_first_not_of(' ');
    int64_t value = 0;
    // Stops at the first character that is no digit, so "12a4" gives 12 and "-5" gives 0. Holding
    // the value at the limit in every step also keeps it far from overflowing 64 bits, however
    // many digits follow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(limit, value * 10 + (text[i] - '0'));
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Goes through the lines once with a running area number, a count of files in the area and a count
// of all files. The count of all files fixes every offset, as each data record takes 121 bytes.
reference_database reference_import(const std::string& bytes)
{
    reference_database db;
    std::vector<std::string> lines = reference_lines(bytes, 27);
    // The area number begins at 1 and not at 0, so files ahead of any header are indexed under
    // area 1.
    int64_t counter = 1, count = 0, offset = 0, files = 0;
    std::string name;
    bool header_seen = false;
    // Writes the area collected so far. It reads the counters by reference, so it must be called
    // before they are changed for the next area.
    auto add_area = [&] {
        area_record a;
        a.area_number = static_cast<int16_t>(counter);
        a.area_name = name;
        a.first_file_offset = static_cast<int32_t>(offset);
        a.file_count = static_cast<uint16_t>(std::min<int64_t>(count, 65535));
        uint8_t rec[area_record_size];
        pack_area(a, rec);
        db.arx.append(reinterpret_cast<char*>(rec), sizeof rec);
    };
    // Starts at 1 because the first line is the list's title and holds no entry.
    for (size_t n = 1; n < lines.size(); ++n) {
        std::string b = line_buffer(lines[n]);
        // Tested before the file line, so a header with a bar in column 33 is still a header. The
        // blank after the stars is required.
        if (b.compare(0, 5, "**** ") == 0) {
            // An area is written only when the next header arrives, since its file count is not
            // known earlier. The first header writes nothing and leaves the number at 1, but it
            // does reset the count: with one file before "**** Area" and one after, both are
            // indexed under area 1, while the area record says offset 121 and one file.
            if (header_seen) {
                add_area();
                ++counter;
            }
            header_seen = true;
            name = cut(b, 5, 34);
            offset = files * 121;
            count = 0;
        } else if (b[33] == '|' && b[6] != ':') {
            // The next line is used as the second one without looking at its kind, so even a
            // header is swallowed here. If there is none, the entry is dropped, and the last area
            // is still written below.
            if (++n >= lines.size()) break;
            std::string s = line_buffer(lines[n]);
            file_record f;
            f.file_name = cut(b, 0, 12);
            f.file_size = number(cut(b, 12, 10), UINT32_MAX, true);
            f.file_date = cut_date(b);
            f.desc_line1 = cut(b, 35, 42);
            f.downloads = static_cast<int16_t>(number(cut(s, 7, 5), INT16_MAX, false));
            f.last_dl_date = cut_date(s);
            f.desc_line2 = cut(s, 35, 42);
            // The offset is taken before files is raised, so the first file gets 0 and the second
            // 121.
            index_entry x{static_cast<int16_t>(counter), f.file_name, static_cast<int32_t>(files * 121)};
            uint8_t rec[file_record_size], entry[index_entry_size];
            pack_file(f, rec);
            pack_index(x, entry);
            db.dat.append(reinterpret_cast<char*>(rec), sizeof rec);
            db.idx.append(reinterpret_cast<char*>(entry), sizeof entry);
            ++files;
            ++count;
        }
    }
    // Unconditional, so a list without headers yields one nameless area with the number 1.
    add_area();
    return db;
}

std::string written_database_of(const reference_database& db)
{
    // Must join the parts just as written_database does, because the two strings are compared with
    // each other.
    return db.dat + "|" + db.idx + "|" + db.arx;
}

// A list of every kind of line: areas, file entries, further description
// lines, long, short and empty lines, stray CRs and NULs, in proportions set
// by `odd` (0: a clean list).
std::string mixed_list(uint64_t seed, size_t lines, int odd, const char* line_end, bool headers)
{
    // An xorshift generator: the same seed gives the same numbers on every run, so a failing list
    // can be made again. The seed must not be 0, since shifts and exclusive-or would keep it at 0.
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<uint32_t>(seed >> 16);
    };
    std::string list = std::string("File listing date: 22-12-94") + line_end;
    for (size_t n = 0; n < lines; ++n) {
        std::string line;
        // Out of 100 lines about 3 are headers, 42 file lines, 40 second lines and 15 filler. With
        // headers off, the first 3 become file lines as well. Lines are drawn independently, so
        // file lines and second lines often fail to alternate and the pairing is put to the test.
        uint32_t kind = next() % 100;
        if (headers && kind < 3) {
            // The name can reach 44 characters with "Area " in front, past the 34 that are kept.
            line = "**** Area " + std::string(next() % 40, 'n');
        } else if (kind < 45) {
            // The order in which the arguments call next() is left to the compiler, so the list
            // for a seed may differ between builds. Expected results therefore have to be worked
            // out from the list itself and not written down for a seed.
            line = format_text("%-12s%10s  %02u-%02u-%02u | %s", ("F" + std::to_string(n)).c_str(),
                               std::to_string(next() % 3000000).c_str(), next() % 32, next() % 13, next() % 100,
                               std::string(next() % 60, 'd').c_str());
        } else if (kind < 85) {
            // Download counts go up to 69,999, so many of them run into the limit of 32,767.
            line = format_text("       %5u            %02u-%02u-%02u | %s", next() % 70000, next() % 32, next() % 13,
                               next() % 100, std::string(next() % 50, 's').c_str());
        } else {
            // Up to 89 equal characters, so some lines exceed 79. A run of bars has one in column
            // 33 and counts as a file line, while colons fill column 6 but bring no bar.
            line = std::string(next() % 90, static_cast<char>(" |:*x"[next() % 5]));
        }
        // Makes `odd` tries for each line, and each one in a hundred overwrites a character with a
        // CR, a NUL, a bar or a colon. A CR is removed later and moves the rest of the line one
        // column to the left.
        for (int k = 0; k < odd && !line.empty(); ++k)
            if (next() % 100 == 0) line[next() % line.size()] = "\r\0|:"[next() % 4];
        list += line + line_end;
    }
    return list;
}

}  // namespace

// Hand-written cases cannot cover every mixture of lines, so large generated lists are imported
// and the files compared with what reference_import makes of the same bytes.
TEST_F(import_test, the_database_is_byte_for_byte_the_plain_reading_of_any_list)
{
    const struct {
        const char* what;
        std::string list;
    } cases[] = {
        {"a clean list over many blocks", mixed_list(1, 60000, 0, "\r\n", true)},
        {"LF line ends, stray CRs and NULs", mixed_list(2, 40000, 3, "\n", true)},
        {"CR-only line ends make one long line", mixed_list(3, 2000, 0, "\r", true)},
        {"a Ctrl-Z in the middle", mixed_list(4, 20000, 1, "\r\n", true) + "\x1a" + mixed_list(5, 100, 0, "\r\n", true)},
        {"no area headers", mixed_list(6, 30000, 1, "\r\n", false)},
        {"a last line without line feed and a lone CR", mixed_list(7, 5000, 2, "\n", true) + "x\n\r"},
        {"files before the first header, then one area of more than 65,535 files",
         mixed_list(8, 3000, 0, "\r\n", false) + "**** Big\r\n" + mixed_list(9, 200000, 0, "\r\n", false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        import(c.list);
        reference_database want = reference_import(c.list);
        // The sizes are compared first because they make a short message. The contents go through
        // EXPECT_TRUE so that a mismatch does not print whole files.
        ASSERT_EQ(read_file("TEST.DAT").size(), want.dat.size());
        EXPECT_TRUE(read_file("TEST.DAT") == want.dat);
        EXPECT_TRUE(read_file("TEST.IDX") == want.idx);
        EXPECT_TRUE(read_file("TEST.ARX") == want.arx);
    }
}

TEST_F(import_test, a_list_cut_short_while_it_is_read_gives_the_database_of_what_was_read)
{
    const std::string list = mixed_list(10, 40000, 1, "\r\n", true);
    // Makes sure that the cuts below fall where they are meant to: just after the first block, and
    // well beyond it at half the length.
    ASSERT_GT(list.size(), 4 * text_first_block_size);
    for (size_t cut_to : {size_t{0}, size_t{1000}, text_first_block_size + 7, list.size() / 2}) {
        SCOPED_TRACE(cut_to);
        write_file("LIST.TXT", list);
        name_list();
        check_file_list();   // the list is open and its first block read
        // Must come between check_file_list and build_database: earlier, the first block would
        // already be short, and later, more of the list could have been read.
        ASSERT_EQ(truncate("LIST.TXT", static_cast<off_t>(cut_to)), 0);
        build_database();
        wait_for_import_commit();
        // The first block is already in memory, so cutting the file to 0 or to less than a block
        // changes nothing in it, and the database is that of the whole block. Only a longer cut
        // decides where the reading ends, in the middle of a line if need be.
        reference_database want = reference_import(list.substr(0, std::max(cut_to, text_first_block_size)));
        EXPECT_TRUE(read_file("TEST.DAT") == want.dat);
        EXPECT_TRUE(read_file("TEST.IDX") == want.idx);
        EXPECT_TRUE(read_file("TEST.ARX") == want.arx);
    }
}

namespace {

// The three files as the import wrote them.
std::string written_database()
{
    return read_file("TEST.DAT") + "|" + read_file("TEST.IDX") + "|" + read_file("TEST.ARX");
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

// The split may not change a single byte, wherever the chunk borders fall. The result without
// workers is checked against the reference first and then serves as the measure for all the
// splits.
TEST_F(import_test, the_parse_split_over_threads_writes_what_one_thread_writes)
{
    const std::string entry = file_line("F.ZIP", "1,234", "01-02-93", "first") + second_line("5", "03-04-95", "second");
    // A file line whose second line is empty: the most records a chunk's bytes can hold.
    const std::string tight = std::string(33, ' ') + "|\n\n";
    // A file line running on past the limit and past any chunk, with a Ctrl-Z
    // or a NUL in the part that is dropped, or CRs alone.
    std::string cr_entry = entry;
    // Both positions are worked out before the first insertion, as the list in the loop is built
    // once. The second one then falls a column further left in the second line, still well ahead
    // of its bar.
    for (size_t at : {size_t{3}, entry.find('\n') + 3}) cr_entry.insert(at, "\r");
    const std::string long_bar = std::string(33, 'x') + "|" + std::string(3000, 'y');
    // A NUL in each column of a file line, then in each column of a second line.
    std::string nul_columns = head + "**** N\n";
    // Both lines are 79 characters long, so columns 0-78 each get a NUL in turn, and at 79, the
    // line feed, the line is left whole. A NUL in column 33 takes the bar away: the line is no
    // longer a file line, and the second line behind it opens an entry instead.
    for (size_t col = 0; col < 80; ++col) {
        std::string first = file_line("N.ZIP", "1,234", "01-02-93", std::string(44, 'f').c_str());
        std::string second = second_line("5", "03-04-95", std::string(44, 's').c_str());
        if (col < first.size() - 1) first[col] = '\0';
        nul_columns += first + second;
        if (col < second.size() - 1) second[col] = '\0';
        // Takes the file line of the entry with its line feed, so that the second line with the
        // NUL has an intact first line before it.
        nul_columns += entry.substr(0, entry.find('\n') + 1) + second;
    }
    const struct {
        const char* what;
        std::string list;
    } cases[] = {
        {"CR LF line ends, stray CRs, NULs, bars and colons", mixed_list(11, 6000, 3, "\r\n", true)},
        {"a Ctrl-Z in a file entry half way", mixed_list(13, 3000, 1, "\n", true) + "ABC\x1a" + repeated(entry, 20)},
        {"a Ctrl-Z in the dropped rest of a long line, near its start and far on",
         mixed_list(14, 2000, 0, "\n", true) + "**** A\n" + long_bar.substr(0, 150) + "\x1a" + long_bar + "\n" +
             repeated(entry, 20)},
        {"a Ctrl-Z far on in the dropped rest of a long line",
         mixed_list(14, 2000, 0, "\n", true) + "**** A\n" + long_bar + "\x1a" + repeated(entry, 20)},
        {"a NUL before the bar, then the rest of a long line dropped",
         head + entry + std::string(20, 'n') + '\0' + long_bar + "\n" + entry + long_bar + "\0zz\n" + entry},
        {"a NUL in every column of a file line and of a second line", nul_columns},
        {"CRs filling chunks inside a file line, before its bar",
         head + entry + std::string(20, 'a') + std::string(5000, '\r') + std::string(13, 'b') + "| c\n" +
             second_line("9", "", "d") + entry},
        {"CR-only line ends after the first line", "File listing date:\n" + mixed_list(12, 3000, 0, "\r", true)},
        {"CRs inside every line, before the bar", head + repeated(cr_entry, 2000)},
        {"files before the first header", mixed_list(15, 2000, 1, "\r\n", false) + "**** Late\n" + repeated(entry, 50)},
        {"a list without headers", mixed_list(16, 5000, 2, "\n", false)},
        {"nothing but file entries in one area over many chunks", head + "**** Only\n" + repeated(entry, 3000)},
        {"file lines only: every line pairs with the next", head + repeated(file_line("P", "1", "", "p"), 2001)},
        {"stars that are no header's: in names, descriptions and second lines",
         head + repeated("**** Area ** of * stars\n" + repeated(entry, 4) + file_line("****.ZIP", "1", "", "x") +
                             second_line("2", "", "**** ****") + file_line("S.ZIP", "1", "", "**** no") +
                             second_line("1", "", "x") + repeated(entry, 4),
                         300)},
        {"tight entries", head + "**** T\n" + repeated(tight, 3000) + "**** U\n" + repeated(tight, 10)},
        {"a file line as the last line", mixed_list(17, 2000, 0, "\n", true) + without_lf(file_line("END", "1", "", "e"))},
        {"a last file line with its line feed", mixed_list(18, 2000, 0, "\n", true) + file_line("END", "1", "", "e")},
        {"a last second line without line feed, then lone CRs",
         head + repeated(entry, 30) + without_lf(file_line("L", "1", "", "l")) + "\n" + "\r\r"},
        {"headers only", head + repeated("**** Area\r\n", 3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string one_thread;
        {
            // The inner block ends this setting before the splits below set their own.
            const parse_split split(0, -1);
            import(c.list);
            one_thread = written_database();
        }
        // Without this check a mistake made in the same way by every kind of split would pass.
        EXPECT_TRUE(one_thread == written_database_of(reference_import(c.list)));
        // Sizes that are no multiple of the entries' lengths make the borders wander through the
        // lines, so that cuts fall at many different places.
        for (size_t chunk : {smallest_chunk_bytes, size_t{301}, size_t{4099}}) {
            // No worker (-1): the one chunk is filled again over the tail it carries on.
            for (int threads : {-1, 1, 3}) {
                SCOPED_TRACE(testing::Message() << chunk << " bytes a chunk, " << threads << " threads");
                const parse_split split(chunk, threads);
                import(c.list);
                EXPECT_TRUE(written_database() == one_thread);
            }
        }
    }
}

// Errors now have to reach the importing thread while helpers are at work, and the same rules hold
// as without a split: error 10, the old files as they were, no temporaries.
TEST_F(import_test, a_failure_while_the_split_parse_runs_leaves_the_old_database_and_no_temporaries)
{
    std::string many_files = head + "**** A\n";
    for (int i = 0; i < 3000; ++i) many_files += file_line("F.ZIP", "1", "01-01-01", "x") + second_line("1", "", "");
    write_file("LIST.TXT", many_files);
    name_list();
    {
        // The child takes over this setting at the fork and starts its workers itself.
        const parse_split split(301, 3);
        for (rlim_t limit : {rlim_t{0}, rlim_t{4096}, rlim_t{200'000}}) {
            SCOPED_TRACE(limit);
            write_old_database();
            EXPECT_EQ(import_with_file_limit(limit), 10);
            expect_old_database_intact();
        }
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)   // the sanitizers end the program on an allocation that fails
    {
        // Chunks far larger than any memory.
        const parse_split split(size_t{1} << 44, 2);
        // The failing step here is an allocation, which is expected to end in the same error 10 as
        // a failed write and to leave the old database just as whole.
        write_old_database();
        expect_fatal(10, "Unsuccesful write to disk. Please check!");
        expect_old_database_intact();
    }
#endif
}

TEST(parse_threads, on_one_usable_core_the_import_thread_parses_alone)
{
    cpu_set_t saved;
    // Saves the cores this thread may use. They also limit the cases that can be tried, and they
    // are put back at the end.
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const parse_split split(0, 0);
    // The first 1, 2, 3, 4 and 6 cores of those the test may use: no helper, one, two, three, three.
    const struct {
        int cores;
        // One core is left to the importing thread and three workers are the most, so 4 cores give
        // 3 and 6 cores give 3 as well.
        int workers;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {6, 3}};
    for (const auto& c : cases) {
        // On a machine with fewer cores the case is skipped. It also guarantees that the search
        // below finds enough cores and ends.
        if (CPU_COUNT(&saved) < c.cores) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        // Goes through the core numbers one by one because the usable ones need not start at 0 or
        // be adjacent.
        for (int cpu = 0, taken = 0; taken < c.cores; ++cpu)
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_LE(usable_cores(), c.cores);
        if (usable_cores() == c.cores)   // a cgroup quota may hold the cores down further
            EXPECT_EQ(parse_threads_wanted(), c.workers) << c.cores;
        else
            EXPECT_LE(parse_threads_wanted(), c.workers) << c.cores;
    }
    // Without this the tests that follow in the same process would run on the few cores of the
    // last case.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST_F(import_test, a_long_area_of_two_line_entries_is_cut_between_entries)
{
    // No line of such an area leaves the next one free, so a chunk's cut
    // cannot be proved to fall between two entries; it should still fall
    // there, before an entry's first line, so that each chunk parsed as if it
    // began afresh needs no second parse.  A cut after a first line (the last
    // line feed of the chunk, say) has every other chunk parsed twice.
    std::string list = "File listing date: 22-12-94\r\n**** Only area\r\n";
    // The descriptions change in length from entry to entry, so the chunk borders do not keep
    // hitting the same column.
    for (int i = 0; i < 20000; ++i)
        list += format_text("F%07d.ZIP%10d  01-02-94 | file %d\r\n       %5d            03-04-94 | its second line %s\r\n",
                            i, i * 7, i, i % 999, std::string(static_cast<size_t>(i % 37), 'x').c_str());
    write_file("LIST.TXT", list);
    for (size_t chunk_bytes : {size_t{300}, size_t{4096}, size_t{65536}}) {
        SCOPED_TRACE(chunk_bytes);
        // Has no worker, and the chunks are filled and parsed here directly, without writing a
        // database.
        const parse_split split(chunk_bytes, -1);
        text_reader reader = open_text_reader("LIST.TXT");
        ASSERT_TRUE(reader.file);
        list_source source = list_source_after(reader);
        list_chunk chunk;
        chunk_records records;
        int chunks = 0, left_open = 0;
        ASSERT_TRUE(make_chunk_blocks(source, chunk, records));
        // The same chunk and records are used again each time round, so whatever is needed from a
        // chunk has to be added up before the next one is filled.
        while (fill_chunk(source, chunk)) {
            ASSERT_TRUE(parse_chunk(chunk, records, nullptr));
            ++chunks;
            // Counts the chunks that end with a file line still waiting for its second line. The
            // cut before the next chunk then fell inside an entry.
            left_open += records.left_open;
        }
        // The list is over 2 MB, so even chunks of 65,536 bytes give more than thirty. The check
        // keeps the zero below from being reached by a list that was hardly cut at all.
        EXPECT_GT(chunks, 10);
        EXPECT_EQ(left_open, 0);
    }
}
