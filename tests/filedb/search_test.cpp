#include <algorithm>
#include <cstring>
#include <random>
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

// A database of `files` random records whose bytes a damaged or foreign
// file could hold: names and descriptions in mixed case with blanks and
// bytes above 127, fields without their NUL or with bytes after it, index
// entries pointing elsewhere (another record, between records, before the
// start, past the end), and partial records at the ends of the files.
struct random_database {
    std::string data;
    std::string index;
};

random_database make_random_database(uint32_t seed, size_t files, int misplaced_percent)
{
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const std::string alphabet = "ABCabcXYZxyz .-019\x82\xE9";
    auto text = [&](size_t most) {
        std::string t(pick(static_cast<uint32_t>(most) + 1), ' ');
        for (char& c : t)
            c = alphabet[pick(static_cast<uint32_t>(alphabet.size()))];
        return t;
    };
    random_database db;
    db.data.assign(files * file_record_size, '\0');
    db.index.assign(files * index_entry_size, '\0');
    for (size_t k = 0; k < files; ++k) {
        uint8_t* rec = reinterpret_cast<uint8_t*>(db.data.data()) + k * file_record_size;
        for (size_t b = 0; b < file_record_size; ++b)
            rec[b] = static_cast<uint8_t>(rng());   // the binary fields and what follows each NUL
        for (const auto& [at, width] : {std::pair<size_t, size_t>{0, 13}, {33, 43}, {77, 43}}) {
            const std::string t = text(width - 1);
            std::memcpy(rec + at, t.data(), t.size());
            // Mostly the NUL after the text; else the field runs full to its last byte.
            if (pick(8) != 0)
                rec[at + t.size()] = 0;
        }
        uint8_t* entry = reinterpret_cast<uint8_t*>(db.index.data()) + k * index_entry_size;
        put_le16(entry, static_cast<uint16_t>(pick(5) + 1));
        std::memcpy(entry + 2, rec, 13);   // the record's name, whatever it holds
        if (pick(6) == 0)
            entry[2 + pick(13)] = 'z';
        int64_t offset = static_cast<int64_t>(k * file_record_size);
        if (static_cast<int>(pick(100)) < misplaced_percent) {
            switch (pick(4)) {
            case 0: offset = static_cast<int64_t>(pick(static_cast<uint32_t>(files)) * file_record_size); break;
            case 1: offset = pick(static_cast<uint32_t>(files * file_record_size)); break;
            case 2: offset = -static_cast<int64_t>(pick(1000)) - 1; break;
            default: offset = static_cast<int64_t>(files * file_record_size) - pick(200); break;
            }
        }
        put_le32(entry + 15, static_cast<uint32_t>(offset));
    }
    db.data += db.data.substr(0, pick(file_record_size));
    db.index += db.index.substr(0, pick(index_entry_size));
    return db;
}

// The result lines a scan must give, worked out from the files' bytes one
// entry at a time with the matching rule.
std::vector<std::string> expected_lines(const random_database& db, bool names_only, std::string text)
{
    upper_ascii(text);
    std::vector<std::string> out;
    for (size_t k = 0; (k + 1) * index_entry_size <= db.index.size() && out.size() < 2000; ++k) {
        const index_entry x = unpack_index(reinterpret_cast<const uint8_t*>(db.index.data()) + k * index_entry_size);
        if (x.data_offset < 0 || static_cast<size_t>(x.data_offset) + file_record_size > db.data.size())
            continue;
        const file_record f = unpack_file(reinterpret_cast<const uint8_t*>(db.data.data()) + x.data_offset);
        const bool hit = names_only ? text_matches(x.file_name, text)
                                    : text_matches(f.file_name, text) || text_matches(f.desc_line1, text) ||
                                          text_matches(f.desc_line2, text);
        if (!hit)
            continue;
        std::string line = format_text("%4d %s %6ldk %s %-34s", x.area_number, f.file_name.c_str(),
                                       static_cast<long>(size_k(f.file_size)), date_text(f.file_date).c_str(),
                                       f.desc_line1.c_str())
                               .substr(0, 78);
        trim_right(line);
        out.push_back(line);
    }
    return out;
}

// The glyphs the spinner shows over its next 90 turns: they tell how many
// times it has turned (modulo 90) since it was reset.
std::string spinner_phase()
{
    std::string shown;
    print_text_at(1, 0, run.colours.border, " ");
    for (int i = 0; i < 90; ++i) {
        busy_spinner(0, 1, run.colours.border);
        shown += screen_text(1, 0, 1);
    }
    return shown;
}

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

TEST_F(search_scans, scans_give_what_a_pass_over_the_entries_gives_on_random_and_damaged_databases)
{
    struct database_case {
        uint32_t seed;
        size_t files;             // several thousand: the scans split them between their threads
        int misplaced_percent;
    } databases[] = {{1, 5000, 0}, {2, 4321, 3}, {3, 3000, 100}, {4, 1, 100}, {5, 0, 0}};
    for (const database_case& d : databases) {
        const random_database db = make_random_database(d.seed, d.files, d.misplaced_percent);
        write_file("TESTBBS.DAT", db.data);
        write_file("TESTBBS.IDX", db.index);
        run.database_id = "TESTBBS";
        std::mt19937 rng(d.seed);
        // Pieces of the records themselves (in either case), a blank, and more.
        std::vector<std::string> texts = {"A", "x", " ", "ZZ", "\x82", "NOT THERE", "", std::string(43, 'A')};
        for (int i = 0; i < 6 && db.data.size() >= file_record_size; ++i) {
            const size_t at = (rng() % (db.data.size() / file_record_size)) * file_record_size;
            const size_t field = (i % 3 == 0) ? 0 : (i % 3 == 1) ? 33 : 77;
            std::string piece = db.data.substr(at + field + rng() % 4, 1 + rng() % 8);
            piece = piece.substr(0, piece.find('\0'));
            if (i % 2)
                upper_ascii(piece);
            texts.push_back(piece);
        }
        for (const std::string& text : texts) {
            for (bool names_only : {true, false}) {
                const std::string what = "seed " + std::to_string(d.seed) + (names_only ? " names " : " full ") +
                                         "\"" + text + "\"";
                reset_busy_spinner();
                std::string upper = text;
                upper_ascii(upper);
                EXPECT_EQ(scan(names_only, upper), expected_lines(db, names_only, text)) << what;
                // The spinner turned once for every whole entry of the index.
                const std::string after_scan = spinner_phase();
                reset_busy_spinner();
                for (size_t k = 0; k < db.index.size() / index_entry_size; ++k)
                    busy_spinner(0, 1, run.colours.border);
                EXPECT_EQ(after_scan, spinner_phase()) << what;
            }
        }
    }
}

TEST_F(search_scans, entries_pointing_outside_the_data_file_are_never_matches)
{
    // Two good records and half of a third; every entry's name holds "ZIP".
    file_record rec;
    rec.file_date = "010194";
    std::string data(2 * file_record_size, '\0');
    rec.file_name = "GOOD1.ZIP   ";
    rec.desc_line1 = "zip one";
    pack_file(rec, reinterpret_cast<uint8_t*>(data.data()));
    rec.file_name = "GOOD2.ZIP   ";
    rec.desc_line1 = "zip two";
    pack_file(rec, reinterpret_cast<uint8_t*>(data.data()) + file_record_size);
    data += data.substr(0, 60);

    struct bad_offset {
        const char* what;
        int64_t offset;
    } cases[] = {
        {"past the end", 10 * file_record_size},
        {"just past the end", static_cast<int64_t>(data.size())},
        {"the partial last record", 2 * file_record_size},
        {"one byte short of the end", static_cast<int64_t>(data.size() - file_record_size + 1)},
        {"before the start", -static_cast<int64_t>(file_record_size)},
        {"the largest offset", 0x7FFFFFFF},
        {"the smallest offset", INT32_MIN},
    };
    for (const bad_offset& c : cases) {
        for (const std::string& dat : {data, std::string()}) {
            std::string index(3 * index_entry_size, '\0');
            uint8_t* x = reinterpret_cast<uint8_t*>(index.data());
            pack_index({1, "GOOD1.ZIP   ", 0}, x);
            pack_index({2, "BAD.ZIP     ", static_cast<int32_t>(c.offset)}, x + index_entry_size);
            pack_index({3, "GOOD2.ZIP   ", static_cast<int32_t>(file_record_size)}, x + 2 * index_entry_size);
            write_file("TESTBBS.DAT", dat);
            write_file("TESTBBS.IDX", index);
            run.database_id = "TESTBBS";
            const names_list good = dat.empty() ? names_list{} : names_list{"GOOD1.ZIP", "GOOD2.ZIP"};
            EXPECT_EQ(names(scan(true, "ZIP")), good) << c.what << ", data bytes " << dat.size();
            EXPECT_EQ(names(scan(false, "ZIP")), good) << c.what << ", data bytes " << dat.size();
        }
    }
}
