#include <cstring>
#include <stdexcept>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/import.h"
#include "filedb/records.h"
#include "filedb/search.h"
#include "screen/pick_list.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

// The two lines of one file entry in a BBS file list.
std::string entry(const std::string& name, long size, const std::string& desc1, const std::string& desc2 = "")
{
    std::string first = name;
    pad_right(first, 12);
    first += format_text("%10ld  05-01-94 | %s\n", size, desc1.c_str());
    return first + format_text("           3            01-02-94   %s\n", desc2.c_str());
}

class search_scans : public scratch_dir_test {
protected:
    void import(const std::string& body) { import_test_list(body); }

    // A small database: a file before the first header, names that differ
    // only in letter case and padding, and text found only in descriptions.
    void import_sample()
    {
        import(entry("EARLY.ZIP", 5000, "listed before any header") + "**** Utilities\n" +
               entry("PKZ204G.EXE", 202574, "PKZIP compression", "zip files") +
               entry("unzip.exe", 30000, "Extracts ARCHIVES") + entry("AB", 10, "short name") +
               "**** Games\n" + entry("DOOM.ZIP", 2048, "Doom shareware", "episode one") +
               entry("ABC.ZIP", 10, "half of a WORD", "S split across lines"));
    }

    // Runs a scan into a fresh results list and gives the items, trailing blanks removed.
    std::vector<std::string> scan(bool names_only, const std::string& text)
    {
        run.files_list = pick_list_create(1, 0, 21, 79, "Search", "");
        if (names_only)
            scan_names_only(text);
        else
            scan_full_text(text);
        std::vector<std::string> out = results();
        pick_list_reset_all();
        return out;
    }

    // The items of the open results list, trailing blanks removed.
    static std::vector<std::string> results()
    {
        std::vector<std::string> out;
        const pick_list& list = list_at(run.files_list);
        for (int i = 0; i < list.count; ++i) {
            std::string item = list.items[static_cast<size_t>(i)];
            trim_right(item);
            out.push_back(item);
        }
        return out;
    }

    // The file names (columns 5-16) of result lines.
    static std::vector<std::string> names(const std::vector<std::string>& items)
    {
        std::vector<std::string> out;
        for (const std::string& item : items) {
            std::string name = item.substr(5, 12);
            trim_right(name);
            out.push_back(name);
        }
        return out;
    }
};

using names_list = std::vector<std::string>;

}  // namespace

TEST(text_matching, follows_the_folding_rule)
{
    struct match_case {
        const char* field;
        const char* text;
        bool expected;
    } cases[] = {
        {"pkz204g.exe ", "Z204", true},      // a to z folded on the field's side
        {"PKZ204G.EXE", "pkz", true},        // and on the text's side
        {"AB          ", "AB ", true},       // padding blanks are part of the name
        {"ABCDEF", "AB ", false},            // a blank must be a blank
        {"AB-CD", "AB CD", false},
        {"\x82t\x82", "\x90T\x90", false},   // accented letters are not folded
        {"\x82t\x82", "\x82T", true},
        {"PKZIP", "PKZIPS", false},          // longer than the field
        {"P K Z", "PKZ", false},             // one contiguous piece
        {"XYZ", "Z", true},
    };
    for (const match_case& c : cases)
        EXPECT_EQ(text_matches(c.field, c.text), c.expected) << c.field << " / " << c.text;
}

TEST_F(search_scans, names_only_finds_names_in_index_order_with_their_area)
{
    import_sample();
    const auto items = scan(true, "ZIP");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], "   1 EARLY.ZIP         4k 05-Jan-94 listed before any header");
    EXPECT_EQ(items[1], "   1 unzip.exe        29k 05-Jan-94 Extracts ARCHIVES");
    EXPECT_EQ(items[2], "   2 DOOM.ZIP          2k 05-Jan-94 Doom shareware");
    EXPECT_EQ(items[3], "   2 ABC.ZIP           1k 05-Jan-94 half of a WORD");
    // The same text typed in lower case gives the same lines.
    EXPECT_EQ(scan(true, "zip"), items);
}

TEST_F(search_scans, a_text_ending_in_a_blank_matches_the_end_of_a_short_name)
{
    import_sample();
    EXPECT_EQ(names(scan(true, "AB ")), (names_list{"AB"}));
    EXPECT_EQ(names(scan(false, "AB ")), (names_list{"AB"}));
}

TEST_F(search_scans, full_text_looks_in_name_and_each_description_line)
{
    import_sample();
    // Only in a description: the full scan finds it, the names-only scan does not.
    EXPECT_EQ(names(scan(false, "archives")), (names_list{"unzip.exe"}));
    EXPECT_TRUE(scan(true, "ARCHIVES").empty());
    // Name, first and second description line each count.
    EXPECT_EQ(names(scan(false, "ZIP")), (names_list{"EARLY.ZIP", "PKZ204G.EXE", "unzip.exe", "DOOM.ZIP", "ABC.ZIP"}));
    EXPECT_EQ(names(scan(false, "EPISODE")), (names_list{"DOOM.ZIP"}));
    // A text spanning the two lines matches neither.
    EXPECT_TRUE(scan(false, "WORDS").empty());
    EXPECT_TRUE(scan(false, "NOWHERE").empty());
    // The result line shows the fields as stored.
    EXPECT_EQ(scan(false, "before")[0], "   1 EARLY.ZIP         4k 05-Jan-94 listed before any header");
}

TEST_F(search_scans, more_than_2000_matches_show_the_first_2000_in_list_order)
{
    std::string body = "**** One\n";
    for (int i = 0; i < 1500; ++i)
        body += entry(format_text("A%07d.ZIP", i), 1, "x");
    body += "**** Two\n";
    for (int i = 1500; i < 2600; ++i)
        body += entry(format_text("A%07d.ZIP", i), 1, "x");
    import(body);
    for (bool names_only : {true, false}) {
        const auto items = scan(names_only, ".zip");
        ASSERT_EQ(items.size(), 2000u);
        EXPECT_EQ(items[0].substr(0, 17), "   1 A0000000.ZIP");
        EXPECT_EQ(items[1499].substr(0, 17), "   1 A0001499.ZIP");
        EXPECT_EQ(items[1999].substr(0, 17), "   2 A0001999.ZIP");
    }
}

TEST_F(search_scans, bytes_outside_a_fields_text_never_match)
{
    // Records packed by hand: bytes after a field's NUL, and the binary fields, hold the text.
    file_record rec;
    rec.file_name = "PLAIN.TXT   ";
    rec.file_size = 0x50495A;   // "ZIP" in the size bytes
    rec.file_date = "010194";
    rec.desc_line1 = std::string(40, 'x') + "ZI";
    rec.desc_line2 = "here";
    uint8_t data[2 * file_record_size];
    pack_file(rec, data);
    data[33 + 42] = 'P';                        // over desc_line1's closing NUL: its text is 42 long
    std::memcpy(data + 77 + 20, "ZIP", 3);      // after desc_line2's NUL
    rec.file_name = "OTHER.ZIP   ";
    rec.file_size = 1;
    pack_file(rec, data + file_record_size);
    uint8_t index[2 * index_entry_size];
    // Area number 0x495A is "ZI" in its bytes, followed by the name's "P".
    pack_index({0x495A, "PLAIN.TXT   ", 0}, index);
    pack_index({3, "OTHER.ZIP   ", static_cast<int32_t>(file_record_size)}, index + index_entry_size);
    write_file("TESTBBS.DAT", std::string(reinterpret_cast<char*>(data), sizeof data));
    write_file("TESTBBS.IDX", std::string(reinterpret_cast<char*>(index), sizeof index));
    run.database_id = "TESTBBS";

    EXPECT_EQ(names(scan(false, "ZIP")), (names_list{"OTHER.ZIP"}));
    EXPECT_EQ(names(scan(true, "ZIP")), (names_list{"OTHER.ZIP"}));
}

TEST_F(search_scans, an_index_out_of_data_order_reads_each_entrys_own_record)
{
    file_record a;
    a.file_name = "FIRST.ZIP   ";
    a.file_size = 1024;
    a.desc_line1 = "alpha";
    file_record b = a;
    b.file_name = "SECOND.ZIP  ";
    b.desc_line1 = "beta";
    std::string data(2 * file_record_size, '\0');
    pack_file(a, reinterpret_cast<uint8_t*>(data.data()));
    pack_file(b, reinterpret_cast<uint8_t*>(data.data()) + file_record_size);
    std::string index(2 * index_entry_size, '\0');
    pack_index({2, "SECOND.ZIP  ", static_cast<int32_t>(file_record_size)}, reinterpret_cast<uint8_t*>(index.data()));
    pack_index({1, "FIRST.ZIP   ", 0}, reinterpret_cast<uint8_t*>(index.data()) + index_entry_size);
    write_file("TESTBBS.DAT", data);
    write_file("TESTBBS.IDX", index);
    run.database_id = "TESTBBS";

    const auto items = scan(false, "A");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].substr(0, 17), "   2 SECOND.ZIP  ");
    EXPECT_EQ(items[0].substr(items[0].size() - 4), "beta");
    EXPECT_EQ(items[1].substr(0, 17), "   1 FIRST.ZIP   ");
}

TEST_F(search_scans, a_truncated_data_file_shows_only_whole_records)
{
    import_sample();
    const std::string data = read_file("TESTBBS.DAT");
    write_file("TESTBBS.DAT", data.substr(0, 3 * file_record_size + 50));
    EXPECT_EQ(names(scan(false, "ZIP")), (names_list{"EARLY.ZIP", "PKZ204G.EXE", "unzip.exe"}));
    EXPECT_EQ(names(scan(true, "ZIP")), (names_list{"EARLY.ZIP", "unzip.exe"}));
}

TEST_F(search_scans, missing_files_are_fatal_data_file_first)
{
    import_sample();
    delete_file("TESTBBS.IDX");
    push_keys({key_enter});
    EXPECT_THROW(scan(true, "ZIP"), program_ended);
    EXPECT_EQ(last_fatal_number(), 9);
    EXPECT_EQ(last_fatal_message(), "Cannot open TESTBBS.IDX for TESTBBS");

    reset_test_state();
    run.database_id = "TESTBBS";
    delete_file("TESTBBS.DAT");
    push_keys({key_enter});
    EXPECT_THROW(scan(false, "ZIP"), program_ended);
    EXPECT_EQ(last_fatal_message(), "Cannot open TESTBBS.DAT for TESTBBS");
}

TEST_F(search_scans, escape_or_an_empty_text_opens_no_results)
{
    import_sample();
    const int slot_before = next_list_slot;
    push_keys({key_esc});
    search_files();
    push_keys({key_enter, key_enter});   // Yes, then an empty text
    search_files();
    push_keys({key_enter, key_esc});     // Escape in the editor leaves the text empty
    search_files();
    EXPECT_EQ(next_list_slot, slot_before);
    EXPECT_EQ(term_pending_keys(), 0u);
    EXPECT_EQ(run.files_list, -1);
}

TEST_F(search_scans, the_answer_chooses_the_scan_and_the_text_is_upper_cased)
{
    import_sample();
    // No: full text.  The results controller's first key read stops the test with the list open.
    push_keys({key_for_char('n')});
    term_push_text("archives");
    push_keys({key_enter});
    EXPECT_THROW(search_files(), std::runtime_error);
    EXPECT_EQ(screen_text(1, 2, 23), "\xB5 Search : \"ARCHIVES\" \xC6");
    EXPECT_EQ(names(results()), (names_list{"unzip.exe"}));

    // Yes: names only, which does not look at descriptions.
    reset_test_state();
    run.database_id = "TESTBBS";
    push_keys({key_enter});
    term_push_text("archives");
    push_keys({key_enter});
    EXPECT_THROW(search_files(), std::runtime_error);
    EXPECT_EQ(list_at(run.files_list).count, 0);
}

TEST_F(search_scans, leaving_the_results_restores_the_main_screen)
{
    import_sample();
    run.area_list = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
    pick_list_add(run.area_list, "  1 Utilities");
    run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    pick_list_show(run.tagged_list);
    pick_list_show(run.area_list);
    const std::string row4 = screen_text(4);
    const int slot_before = next_list_slot;
    push_keys({key_esc});
    show_search_results(true, "ZIP");
    EXPECT_EQ(screen_text(4), row4);
    EXPECT_EQ(next_list_slot, slot_before);
    EXPECT_EQ(active_list, run.area_list);
}
