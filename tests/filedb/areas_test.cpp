/*
 * These tests import small BBS file lists into a scratch database and check what the area list and
 * an area's file list show from it, comparing screen text, list items and fatal messages. A test
 * first imports, then either fills the area list or opens one area from a File Areas line, and
 * reads the result back through the run state and the pick lists. Several tests then delete, cut
 * or overwrite the database files, so they also fix how missing, truncated or inconsistent records
 * are handled.
 */
#include <cstring>
#include <stdexcept>

#include "control/errors.h"
#include "control/run_state.h"
#include "filedb/areas.h"
#include "filedb/import.h"
#include "filedb/records.h"
#include "screen/pick_list.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

// The two lines of one file entry in a BBS file list.
std::string entry(const std::string& name, long size, const std::string& date, const std::string& desc1,
                  const std::string& desc2 = "")
{
    std::string first = name;
    pad_right(first, 12);
    // The name takes 12 columns, the size 10 and two blanks follow, so the date starts at column
    // 24 and the description at 35. The second line puts its own date and text at the same
    // columns, with a fixed download count of 1.
    first += format_text("%10ld  %s | %s\n", size, date.c_str(), desc1.c_str());
    return first + format_text("           1            01-02-94   %s\n", desc2.c_str());
}

class area_files : public scratch_dir_test {
protected:
    // Imports a file list into the database TESTBBS.
    void import(const std::string& body) { import_test_list(body); }

    // Opens an area's file list from its File Areas line and stops at the
    // controller's first key (the key queue is empty), with the list open.
    void open_and_stop(const std::string& area_line)
    {
        // The exception comes from the wait for a key, so the code after that wait never runs and
        // run.files_list still names the open list for the checks that follow.
        EXPECT_THROW(show_area_files(area_line), std::runtime_error);
    }

    static std::string item(int slot, int index)
    {
        // at() makes a wrong index fail the test instead of reading past the items. Trailing
        // blanks are cut, so expected texts leave out the padding.
        std::string text = list_at(slot).items.at(static_cast<size_t>(index));
        trim_right(text);
        return text;
    }

    int make_area_list()
    {
        // load_area_list() takes no argument, so the slot has to be in run.area_list before it is
        // called.
        run.area_list = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
        return run.area_list;
    }
};

}  // namespace

TEST_F(area_files, area_list_has_one_line_per_area_record)
{
    import("**** Utilities\n" + entry("PKZ204G.EXE", 202574, "01-02-93", "PKZIP") +
           "**** A name that is longer than thirty-four characters\n"
           "**** Empty\n");
    int slot = make_area_list();
    load_area_list();
    ASSERT_EQ(list_at(slot).count, 3);
    // A line is the number in 3 columns, a blank, the name in 34 and the file count in 5. The long
    // name is therefore cut after "thirty-", its 34th character.
    EXPECT_EQ(item(slot, 0), "  1 Utilities                             1");
    EXPECT_EQ(item(slot, 1), "  2 A name that is longer than thirty-    0");
    EXPECT_EQ(item(slot, 2), "  3 Empty                                 0");
}

TEST_F(area_files, missing_area_file_is_fatal_for_both_operations)
{
    // The two operations word the same failure differently, "Can't open" against "Cannot open",
    // and both texts are checked exactly. The queued Enter answers the message, so the run ends
    // with program_ended and not at an empty key queue.
    run.database_id = "NOBBS";
    make_area_list();
    push_keys({key_enter});
    EXPECT_THROW(load_area_list(), program_ended);
    EXPECT_EQ(last_fatal_number(), 9);
    EXPECT_EQ(last_fatal_message(), "Can't open NOBBS.ARX for NOBBS");

    reset_test_state();
    // The reset also clears the run state, so the database has to be named again.
    run.database_id = "NOBBS";
    push_keys({key_enter});
    EXPECT_THROW(show_area_files("  1 Utilities"), program_ended);
    EXPECT_EQ(last_fatal_number(), 9);
    EXPECT_EQ(last_fatal_message(), "Cannot open NOBBS.ARX for NOBBS");
}

TEST_F(area_files, missing_data_file_is_fatal_when_an_area_opens)
{
    import("**** Utilities\n" + entry("A.ZIP", 1, "01-01-94", "x"));
    // The area file stays in place, so the failure can come only from opening the data file.
    delete_file("TESTBBS.DAT");
    push_keys({key_enter});
    EXPECT_THROW(show_area_files("  1 Utilities"), program_ended);
    EXPECT_EQ(last_fatal_message(), "Cannot open TESTBBS.DAT for TESTBBS");
}

TEST_F(area_files, an_area_lists_its_files_in_list_order_titled_with_its_name)
{
    import(entry("EARLY.ZIP", 10, "01-01-94", "before any header") + "**** Utilities\n" +
           entry("PKZ204G.EXE", 202574, "01-02-93", "PKZIP compression", "second line") +
           entry("TINY.TXT", 100, "15-13-94", "bad month") + entry("HUGE.ARJ", 10240000, "31-12-99", "") +
           "**** Games\n" + entry("DOOM.ZIP", 2048, "05-01-94", "Doom"));
    // EARLY.ZIP stands before the first header and must not turn up in area 1, whose three files
    // keep the order of the list.
    open_and_stop("  1 Utilities                             3");

    EXPECT_EQ(run.current_area, 1);
    EXPECT_EQ(screen_text(1, 2, 13), "\xB5 Utilities \xC6");
    const int slot = run.files_list;
    ASSERT_EQ(list_at(slot).count, 3);
    // Sizes are whole kilobytes rounded down, but at least 1: 202574 / 1024 gives 197k and 100
    // bytes give 1k. Dates are read day first, so 01-02-93 is 01-Feb-93. Month 13 has no name,
    // which leaves just day and year, 1594.
    EXPECT_EQ(item(slot, 0), " PKZ204G.EXE     197k 01-Feb-93 PKZIP compression");
    EXPECT_EQ(item(slot, 1), " TINY.TXT          1k 1594 bad month");
    EXPECT_EQ(item(slot, 2), " HUGE.ARJ      10000k 31-Dec-99");
    EXPECT_EQ(active_list, slot);
}

TEST_F(area_files, an_empty_area_opens_an_empty_list_with_its_title)
{
    import("**** Empty one\n**** Full\n" + entry("A.ZIP", 1, "01-01-94", "x"));
    open_and_stop("  1 Empty one                             0");
    EXPECT_EQ(list_at(run.files_list).count, 0);
    EXPECT_EQ(screen_text(1, 2, 13), "\xB5 Empty one \xC6");
}

TEST_F(area_files, two_areas_of_one_name_each_show_their_own_files)
{
    import("**** Uploads\n" + entry("FIRST.ZIP", 1, "01-01-94", "x") + "**** Uploads   \n" +
           entry("SECOND.ZIP", 1, "01-01-94", "y"));
    // Without their trailing blanks both names are the same, so the area has to be found by the
    // number at the start of the line. A search by name would stop at FIRST.ZIP.
    open_and_stop("  2 Uploads                               1");
    EXPECT_EQ(run.current_area, 2);
    ASSERT_EQ(list_at(run.files_list).count, 1);
    EXPECT_EQ(item(run.files_list, 0).substr(0, 13), " SECOND.ZIP  ");
}

TEST_F(area_files, an_area_of_more_than_2000_files_shows_the_first_2000)
{
    // The area record counts 2100 files, but the list stops at 2000, so its last line is F0001999.
    // The area that follows shows that the cap does not let a neighbour's file in.
    std::string body = "**** Big\n";
    for (int i = 0; i < 2100; ++i)
        body += entry(format_text("F%07d.ZIP", i), 1024, "01-01-94", "d");
    import(body + "**** After\n" + entry("AFTER.ZIP", 1, "01-01-94", "x"));
    open_and_stop("  1 Big                                2100");
    const pick_list& list = list_at(run.files_list);
    ASSERT_EQ(list.count, 2000);
    EXPECT_EQ(item(run.files_list, 0).substr(0, 13), " F0000000.ZIP");
    EXPECT_EQ(item(run.files_list, 1999).substr(0, 13), " F0001999.ZIP");
}

TEST_F(area_files, a_truncated_data_file_lists_the_whole_records_it_holds)
{
    import("**** Utilities\n" + entry("ONE.ZIP", 1, "01-01-94", "x") + entry("TWO.ZIP", 1, "01-01-94", "y") +
           entry("THREE.ZIP", 1, "01-01-94", "z"));
    std::string data = read_file("TESTBBS.DAT");
    // One whole record and 60 bytes of the second remain while the area record still counts three
    // files. The partial record has to be dropped.
    write_file("TESTBBS.DAT", data.substr(0, file_record_size + 60));
    open_and_stop("  1 Utilities                             3");
    ASSERT_EQ(list_at(run.files_list).count, 1);
    EXPECT_EQ(item(run.files_list, 0).substr(0, 13), " ONE.ZIP     ");
}

TEST_F(area_files, leaving_the_file_list_restores_the_main_screen)
{
    import("**** Utilities\n" + entry("ONE.ZIP", 1, "01-01-94", "x"));
    int areas = make_area_list();
    load_area_list();
    run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    pick_list_show(run.tagged_list);
    // The area list is shown last, which makes it the active one. pick_list_current_text() below
    // then returns its first line, and it must be active again after the file list closes.
    pick_list_show(areas);
    // Row 5 runs through both lists, so comparing it shows that the file list's window gave back
    // what it covered on either side.
    const std::string row5 = screen_text(5);
    const int slot_before = next_list_slot;

    // Esc closes the file list, so this call returns normally and its clean-up can be checked. An
    // unchanged next_list_slot means that the list's slot was released.
    push_keys({key_esc});
    show_area_files(pick_list_current_text());
    EXPECT_EQ(screen_text(5), row5);
    EXPECT_EQ(next_list_slot, slot_before);
    EXPECT_EQ(active_list, areas);
    EXPECT_EQ(run.current_area_line.substr(0, 13), "  1 Utilities");
}

TEST_F(area_files, an_area_missing_from_the_database_opens_nothing)
{
    import("**** Utilities\n" + entry("ONE.ZIP", 1, "01-01-94", "x"));
    const int slot_before = next_list_slot;
    // The message box waits for a key; with none queued the test stops there.
    EXPECT_THROW(show_area_files("  7 Gone                                  4"), std::runtime_error);
    EXPECT_NE(screen_text(12).find("Area 7 is not in the database any more."), std::string::npos);
    EXPECT_EQ(next_list_slot, slot_before);
    // -1 means no file list is open, so the refusal came before a list was created.
    EXPECT_EQ(run.files_list, -1);
}

TEST_F(area_files, a_damaged_area_file_shows_whole_records_and_reads_only_inside_the_data_file)
{
    import("**** Utilities\n" + entry("ONE.ZIP", 1, "01-01-94", "x") + entry("TWO.ZIP", 1, "01-01-94", "y") +
           entry("THREE.ZIP", 1, "01-01-94", "z"));
    // The data file keeps its three records of 121 bytes, 363 in all, while each case writes a new
    // area record over it. At offset 60 there are 303 bytes left, enough for two whole stretches;
    // at 363 nothing is left. Negative and huge offsets must give an empty list, not a read
    // outside the file.
    struct area_case {
        int32_t first_file_offset;
        uint16_t file_count;
        int expect;                 // lines in the file list
        const char* first_name;     // the first line's name, when it is a record's own
    } cases[] = {
        {0, 2, 2, " ONE.ZIP     "},
        {0, 65535, 3, " ONE.ZIP     "},   // a count past the end: the records there are
        {2 * static_cast<int32_t>(file_record_size), 5, 1, " THREE.ZIP   "},
        {60, 3, 2, nullptr},              // between records: only whole stretches of 121 bytes
        {3 * static_cast<int32_t>(file_record_size), 4, 0, nullptr},
        {10 * static_cast<int32_t>(file_record_size), 4, 0, nullptr},
        {-static_cast<int32_t>(file_record_size), 4, 0, nullptr},
        {0x7FFFFFFF, 65535, 0, nullptr},
        {INT32_MIN, 65535, 0, nullptr},
    };
    for (const area_case& c : cases) {
        // The previous case stopped with its list still open, so each case starts from a fresh
        // state. The files on disk stay.
        reset_test_state();
        run.database_id = "TESTBBS";
        uint8_t rec[area_record_size];
        pack_area({1, "Utilities", c.first_file_offset, c.file_count}, rec);
        write_file("TESTBBS.ARX", std::string(reinterpret_cast<char*>(rec), sizeof rec));
        open_and_stop("  1 Utilities                             3");
        ASSERT_EQ(list_at(run.files_list).count, c.expect) << "offset " << c.first_file_offset;
        // At offset 60 the stretches straddle two records, so no record's own name can be expected
        // there.
        if (c.first_name) {
            EXPECT_EQ(item(run.files_list, 0).substr(0, 13), c.first_name);
        }
    }

    // The area list: a name filling its field without its NUL shows 34
    // characters, and a partial last record is not shown.
    reset_test_state();
    run.database_id = "TESTBBS";
    uint8_t recs[2 * area_record_size];
    pack_area({1, "Utilities", 0, 3}, recs);
    pack_area({2, "", 0, 0}, recs + area_record_size);
    // The name starts after the 2-byte area number and its field is 35 bytes long. Filling it
    // after packing overwrites the closing NUL, so the reader must stop at 34 characters by itself
    // and not run on into the offset.
    std::memset(recs + area_record_size + 2, 'N', 35);
    write_file("TESTBBS.ARX", std::string(reinterpret_cast<char*>(recs), sizeof recs) + std::string(20, 'x'));
    int slot = make_area_list();
    load_area_list();
    ASSERT_EQ(list_at(slot).count, 2);
    EXPECT_EQ(item(slot, 1), "  2 " + std::string(34, 'N') + "    0");
    // An empty area file lists nothing.
    write_file("TESTBBS.ARX", "");
    // This frees the lists but keeps run.database_id, which load_area_list() still needs.
    pick_list_reset_all();
    slot = make_area_list();
    load_area_list();
    EXPECT_EQ(list_at(slot).count, 0);
}
