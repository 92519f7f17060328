/*
 * These tests open the details box for one file and compare its cells with what was imported. The
 * fixture builds a five-record database in which SAME.ZIP occurs once in the first area and twice
 * in the second, so a lookup has to use area and name together. The box is reached in two ways:
 * from an area's file list, where the area comes from the run state, and from search results,
 * where it comes from the line itself. Later tests cut, delete or rebuild the database files to
 * check the box with missing data and control characters.
 */
#include <stdexcept>

#include "control/errors.h"
#include "control/run_state.h"
#include "filedb/details.h"
#include "filedb/import.h"
#include "filedb/records.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

// The two lines of one file entry in a BBS file list.
std::string entry(const std::string& name, long size, const std::string& desc1, int downloads,
                  const std::string& dl_date, const std::string& desc2)
{
    std::string first = name;
    pad_right(first, 12);
    // Both lines put their date at column 24 and their description at column 35.
    first += format_text("%10ld  05-01-94 | %s\n", size, desc1.c_str());
    std::string second = format_text("       %5d            %-8s   %s", downloads, dl_date.c_str(), desc2.c_str());
    // With no date and no second description the line ends right after the download count, as for
    // NODL.ZIP.
    trim_right(second);
    return first + second + "\n";
}

class file_details : public scratch_dir_test {
protected:
    void SetUp() override
    {
        // The base class has to run first, because the files below are written into its scratch
        // directory.
        scratch_dir_test::SetUp();
        write_file("LIST.TXT", "File listing date: 01-01-94\n**** First area\n" +
                                   entry("SAME.ZIP", 5000, "area one's copy", 1, "02-02-94", "one") +
                                   "**** Second area\n" + entry("OTHER.ZIP", 100, "other", 2, "03-03-94", "x") +
                                   entry("SAME.ZIP", 3500, "area two's copy", 7, "01-02-94", "line two") +
                                   entry("SAME.ZIP", 9999, "a second copy in one area", 9, "01-02-94", "z") +
                                   entry("NODL.ZIP", 10, "never fetched", 0, "", ""));
        // The calls below take no arguments and work from these run fields. The list is checked
        // before the database is built, and the commit has to be finished before a test reads,
        // cuts or deletes the files. The final clear removes what the import drew, so the tests
        // see just the box.
        run.file_list_name = "LIST.TXT";
        run.bbs_id = run.database_id = "TESTBBS";
        check_file_list();
        build_database();
        wait_for_import_commit();
        term_clear();
    }

    // Shows the box; with no key queued the wait for a key stops the test
    // with the box on the screen.
    template <typename show>
    void show_and_stop(show routine, const std::string& line)
    {
        EXPECT_THROW(routine(line), std::runtime_error);
    }

    // The values on the label rows (the cells the labels clear), then the
    // description rows as long as the texts expected there.
    static std::string values(size_t desc1_length = 0, size_t desc2_length = 0)
    {
        // A length of 0 leaves its part empty, so a test that doesn't care about a description
        // ends its expected text with a bare bar.
        return screen_text(10, 30, 12) + "|" + screen_text(11, 30, 6) + "|" + screen_text(11, 55, 4) + "|" +
               screen_text(12, 30, 9) + "|" + screen_text(12, 55, 6) + "|" +
               screen_text(14, 18, static_cast<int>(desc1_length)) + "|" +
               screen_text(15, 18, static_cast<int>(desc2_length));
    }
};

}  // namespace

TEST_F(file_details, a_name_in_two_areas_shows_the_entry_of_the_area_searched_for)
{
    // 3500 bytes show as 3k, and the download date 01-02-94 as 01-Feb without its year. Area 2
    // also holds a SAME.ZIP of 9999 bytes; the first of the two in list order is expected.
    const std::string expected = "SAME.ZIP    |3k    |7   |05-Jan-94|01-Feb|area two's copy|line two";

    // The line passed in names no area, so both fields must be set: the number picks the entry and
    // the area line supplies the name shown in the box.
    run.current_area = 2;
    run.current_area_line = "  2 Second area                           3";
    show_and_stop(show_file_details, " SAME.ZIP          3k 05-Jan-94 area two's copy");
    EXPECT_EQ(values(15, 8), expected);
    EXPECT_EQ(screen_text(9, 18, 46), "Area      : Second area                       ");
    // char may be signed, so the byte is made unsigned before it is compared with 213.
    EXPECT_EQ(static_cast<uint8_t>(screen_text(8, 16, 1)[0]), 213);
    EXPECT_EQ(screen_text(16, 23, 37), " Press any key to return to picklist ");

    // The same file from the search results: only the area value differs.
    reset_test_state();
    // current_area is not set again after the reset, so the area can come only from the number
    // that starts the search line.
    run.database_id = "TESTBBS";
    show_and_stop(show_found_file_details, "   2 SAME.ZIP          3k 05-Jan-94 area two's copy");
    EXPECT_EQ(values(15, 8), expected);
    EXPECT_EQ(screen_text(9, 18, 46), "Area      :   2                               ");

    reset_test_state();
    run.database_id = "TESTBBS";
    show_and_stop(show_found_file_details, "   1 SAME.ZIP          4k 05-Jan-94 area one's copy");
    EXPECT_EQ(values(15, 3), "SAME.ZIP    |4k    |1   |05-Jan-94|02-Feb|area one's copy|one");
}

TEST_F(file_details, a_blank_last_download_date_shows_blank)
{
    // The download count still shows as 0; just the date cell stays blank.
    run.current_area = 2;
    run.current_area_line = "  2 Second area                           3";
    show_and_stop(show_file_details, " NODL.ZIP          1k 05-Jan-94 never fetched");
    EXPECT_EQ(values(13), "NODL.ZIP    |1k    |0   |05-Jan-94|      |never fetched|");
}

TEST_F(file_details, a_file_not_in_the_database_shows_a_message_instead)
{
    // A match on the name alone would find the entry in the other area.
    run.current_area = 1;
    run.current_area_line = "  1 First area                            1";
    // OTHER.ZIP is in area 2 only.
    show_and_stop(show_file_details, " OTHER.ZIP         1k 05-Jan-94 other");
    EXPECT_NE(screen_text(12).find("This file is not in the database any more."), std::string::npos);
}

TEST_F(file_details, a_truncated_data_file_shows_only_what_the_index_holds)
{
    const std::string data = read_file("TESTBBS.DAT");
    // SAME.ZIP of area 2 is the third record, and only 40 bytes of it remain. Its index entry is
    // whole, so the name can still be shown while the other cells stay blank.
    write_file("TESTBBS.DAT", data.substr(0, 2 * file_record_size + 40));
    // An empty box of the same size is drawn first to learn how its inside looks on row 14. The
    // screen is then cleared so that this drawing cannot pass for the real one.
    draw_box(box_list, run.colours.border, 8, 16, 16, 65);
    const std::string inside = screen_text(14, 18, 42);
    term_clear();
    run.current_area = 2;
    run.current_area_line = "  2 Second area                           3";
    show_and_stop(show_file_details, " SAME.ZIP          3k 05-Jan-94 area two's copy");
    EXPECT_EQ(values(), "SAME.ZIP    |      |    |         |      ||");
    // The description rows keep the box's inside: nothing of another record.
    EXPECT_EQ(screen_text(14, 18, 42), inside);
}

TEST_F(file_details, missing_files_are_fatal)
{
    delete_file("TESTBBS.IDX");
    push_keys({key_enter});
    EXPECT_THROW(show_found_file_details("   1 SAME.ZIP"), program_ended);
    EXPECT_EQ(last_fatal_number(), 9);
    EXPECT_EQ(last_fatal_message(), "Cannot open TESTBBS.IDX for read");

    reset_test_state();
    run.database_id = "TESTBBS";
    // TESTBBS.IDX is still gone from the first half, so both files are missing now. The message
    // naming the data file shows that it is opened before the index.
    delete_file("TESTBBS.DAT");
    push_keys({key_enter});
    EXPECT_THROW(show_found_file_details("   1 SAME.ZIP"), program_ended);
    EXPECT_EQ(last_fatal_message(), "Cannot open TESTBBS.DAT for read");
}

TEST_F(file_details, tabs_and_bells_from_the_list_are_drawn_as_glyphs)
{
    write_file("LIST.TXT", "File listing date: 01-01-94\n**** Bells\n" +
                               entry("BELL.ZIP", 100, "ring\x07here\tand on", 1, "02-02-94", "\tsecond\x07"));
    // The import runs again with the list name and ids from SetUp, and the new database replaces
    // the first one.
    check_file_list();
    build_database();
    wait_for_import_commit();
    term_clear();
    run.current_area = 1;
    // The literal is split because the "a" of "area" would otherwise be read as another digit of
    // the \x07 escape.
    run.current_area_line = "  1 Tab\there\x07" "area                          1";
    // The count is taken after the import, so it covers just the drawing of the box. An equal
    // count at the end means the bells were drawn and not sounded.
    const int beeps = term_beep_count();
    show_and_stop(show_file_details, " BELL.ZIP          1k 05-Jan-94 ring");
    // Each byte holds its own cell; what follows stays in its column.
    EXPECT_EQ(screen_text(9, 30, 14), "Tab\there\x07" "area ");
    // The \xDB right after the text is the box's own fill, which shows that the tab took one cell
    // and pushed nothing to the right.
    EXPECT_EQ(screen_text(14, 18, 17), "ring\x07here\tand on\xDB");
    EXPECT_EQ(screen_text(15, 18, 9), "\tsecond\x07\xDB");
    EXPECT_EQ(screen_text(16, 23, 37), " Press any key to return to picklist ");
    EXPECT_EQ(term_beep_count(), beeps);
}
