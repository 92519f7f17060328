// CONTROL.DAT reading, the conference list file and the conference choice.
#include <string>
#include <utility>
#include <vector>

#include "control/errors.h"
#include "control/run_state.h"
#include "qwk/controldat.h"
#include "screen/pick_list.h"
#include "support/test_env.h"

namespace {

// A CONTROL.DAT whose line 5 ends in `id_line`, line 7 is `name`, line 11
// is `count`, followed by `rest` (CRLF line ends).
std::string control_dat(const std::string& id_line, const std::string& name, const std::string& count,
                        const std::string& rest)
{
    return "My BBS\r\nSomewhere\r\n555-1234\r\nSysop\r\n" + id_line + "\r\n01-02-1994,10:11:12\r\n" + name
        + "\r\n\r\n0\r\n0\r\n" + count + "\r\n" + rest;
}

using conf_list = std::vector<std::pair<int, std::string>>;

// The records of a conference list file.
conf_list read_cnf(const std::string& path)
{
    const std::string bytes = read_file(path);
    conf_list out;
    // The condition asks for a whole record, so spare bytes at the end are skipped without a word.
    // A test that cares about them must check the file size too.
    for (size_t at = 0; at + conference_record_size <= bytes.size(); at += conference_record_size) {
        const conference_record rec = unpack_conference(reinterpret_cast<const uint8_t*>(bytes.data() + at));
        out.emplace_back(rec.conf_number, rec.conf_name);
    }
    return out;
}

class controldat_test : public scratch_dir_test { };

TEST(conference_record_test, packs_number_little_endian_and_name_cut_to_ten)
{
    // 65534 is 0xFFFE, so the low byte FE comes first. The expected literal is split after \xFF
    // because a hex escape swallows following hex digits, and the F of File is one. Its length is
    // given because the text holds a zero byte at the end, which belongs to the record.
    const auto bytes = pack_conference({65534, "File Requests Area"});
    const std::string expected("\xFE\xFF"
                               "File Reque\0",
                               conference_record_size);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    // Reading the record back gives the cut name of ten characters, without the closing zero byte.
    const conference_record back = unpack_conference(bytes.data());
    EXPECT_EQ(back.conf_number, 65534);
    EXPECT_EQ(back.conf_name, "File Reque");
}

TEST(valid_bbs_id_test, accepts_only_plain_file_name_bases)
{
    // Eight characters are the upper limit, and bytes above 127 are allowed.
    for (const char* good : {"MYBBS", "A", "ABCDEFGH", "bbs-1_x", "\x80\x99"})
        EXPECT_TRUE(valid_bbs_id(good)) << good;
    // The id becomes the base of a file name such as MYBBS.CNF, so separators, dots, colons,
    // wildcards, blanks and control characters are refused, as are the empty id and one of nine
    // characters.
    for (const char* bad :
         {"", "ABCDEFGHI", "../../x", "A B", "A.B", "C:X", "A\\B", "A/B", "A*", "A?", "A\tB", "\x7F", " "})
        EXPECT_FALSE(valid_bbs_id(bad)) << bad;
}

// The fields after the content are what must come out of it. The conferences are in file order,
// with their names already cut.
struct controldat_case {
    const char* what;
    std::string content;
    std::string bbs_id;
    std::string user_name;
    conf_list confs;
};

TEST_F(controldat_test, reads_id_name_and_conferences)
{
    // The same 100 letters serve as user name and as conference name, which are cut at different
    // lengths, 25 and 10.
    const std::string long_line(100, 'N');
    // The count line holds the number of the last pair counted from 0, so count + 1 pairs are
    // read: "2" gives three, "0" gives one and "-1" gives none. Text that is no number works like
    // 0, so "many" takes 5 and A but leaves 6 and B. The end of the data, or a Ctrl-Z, stops the
    // reading earlier.
    const std::vector<controldat_case> cases = {
        {"three conferences",
         control_dat("20052,MYBBS", "JOHN DOE", "2", "0\r\nMain Board\r\n1\r\nGeneral\r\n2\r\nRequests\r\n"),
         "MYBBS",
         "JOHN DOE",
         {{0, "Main Board"}, {1, "General"}, {2, "Requests"}}},
        {"name cut to ten, LF-only lines, last line without line feed",
         "a\nb\nc\nd\n1,LFBBS\nf\nJane\nh\ni\nj\n0\n7\nFile Requests Area",
         "LFBBS",
         "Jane",
         {{7, "File Reque"}}},
        {"count of -1 gives no pair", control_dat("1,NEG", "X", "-1", "0\r\nMain\r\n"), "NEG", "X", {}},
        {"count far beyond the pairs stops at the end",
         control_dat("1,HUGE", "X", "100000", "0\r\nA\r\n1\r\nB\r\n"),
         "HUGE",
         "X",
         {{0, "A"}, {1, "B"}}},
        {"count that is not a number means one pair",
         control_dat("1,NAN", "X", "many", "5\r\nA\r\n6\r\nB\r\n"),
         "NAN",
         "X",
         {{5, "A"}}},
        {"a number without its name is dropped",
         control_dat("1,ODD", "X", "3", "5\r\nA\r\n6\r\n"),
         "ODD",
         "X",
         {{5, "A"}}},
        {"id cut to eight, trailing blanks removed",
         control_dat("1,ABCDEFGHIJ", "X", "0", ""),
         "ABCDEFGH",
         "X",
         {}},
        {"id with trailing blanks", control_dat("1,ABC   ", "X", "0", ""), "ABC", "X", {}},
        {"user name cut to 25",
         control_dat("1,LONG", long_line, "0", "1\r\n" + long_line + "\r\n"),
         "LONG",
         std::string(25, 'N'),
         {{1, std::string(10, 'N')}}},
        {"file shorter than eleven lines", "1\n2\n3\n4\n1,SHORT\n6\nShorty\n", "SHORT", "Shorty", {}},
        {"Ctrl-Z ends the file",
         control_dat("1,CTRLZ", "X", "1",
                     "1\r\nA\r\n\x1A"
                     "2\r\nB\r\n"),
         "CTRLZ",
         "X",
         {{1, "A"}}},
        {"binary bytes in a name",
         control_dat("1,BIN", "X\x01\xFF", "0", "3\r\n\x80\x81\x02\r\n"),
         "BIN",
         "X\x01\xFF",
         {{3, "\x80\x81\x02"}}},
    };
    for (const controldat_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The id and the user name live in the shared run state, so each case starts from a fresh
        // one.
        reset_test_state();
        write_file("CONTROL.DAT", c.content);
        get_controldat();
        EXPECT_EQ(run.bbs_id, c.bbs_id);
        EXPECT_EQ(run.user_name, c.user_name);
        // The file is looked up under the expected id, which also checks that its name is built
        // from the cut and trimmed form.
        EXPECT_EQ(read_cnf(c.bbs_id + ".CNF"), c.confs);
        // read_cnf ignores an incomplete record, so the size is compared as well: three
        // conferences must give 39 bytes.
        EXPECT_EQ(read_file(c.bbs_id + ".CNF").size(), c.confs.size() * conference_record_size);
    }
}

TEST_F(controldat_test, replaces_an_older_conference_file)
{
    // The old file is 52 bytes, four records long, and the new content is one record of 13. If the
    // file were written over without being emptied first, three old records would still follow.
    write_file("MYBBS.CNF", std::string(13 * 4, 'x'));
    write_file("CONTROL.DAT", control_dat("1,MYBBS", "X", "0", "9\r\nOnly\r\n"));
    get_controldat();
    EXPECT_EQ(read_cnf("MYBBS.CNF"), (conf_list{{9, "Only"}}));
}

TEST_F(controldat_test, invalid_ids_end_the_program_before_any_file_is_written)
{
    const std::vector<std::string> contents = {
        control_dat("1,../../x", "X", "0", ""),
        control_dat("1,", "X", "0", ""),
        control_dat("no comma", "X", "0", ""),
        control_dat("1,    ", "X", "0", ""),
        control_dat("1,A.B", "X", "0", ""),
        control_dat("1,C:\\DOS", "X", "0", ""),
        "",
        "one\r\ntwo\r\n",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        reset_test_state();
        write_file("CONTROL.DAT", content);
        push_keys({key_enter});
        // A fatal error arrives here as a program_ended exception that carries the exit code, so
        // the test can go on and look at what was left behind.
        try {
            get_controldat();
            ADD_FAILURE() << "the program went on";
        } catch (const program_ended& end) {
            EXPECT_EQ(end.code, 2);
        }
        EXPECT_EQ(last_fatal_number(), 2);
        EXPECT_EQ(last_fatal_message(), "Invalid BBS id in CONTROL.DAT");
        // The search must find nothing at all, so the CONTROL.DAT written above has to be removed
        // on this path too.
        EXPECT_EQ(find_files("*").size(), 0u) << "nothing may be there, CONTROL.DAT included";
        // The refused id must not stay in the run state, where later code could build file names
        // from it.
        EXPECT_TRUE(run.bbs_id.empty());
    }
}

TEST_F(controldat_test, missing_control_dat_is_fatal)
{
    push_keys({key_enter});
    EXPECT_THROW(get_controldat(), program_ended);
    // An invalid id has the same number 2, so only the message tells the two errors apart.
    EXPECT_EQ(last_fatal_number(), 2);
    EXPECT_EQ(last_fatal_message(), "Cannot open CONTROL.DAT from your QWK packet!");
}

// Writes a conference list file for MYBBS from its records.
void write_cnf(const conf_list& confs, size_t extra_bytes = 0)
{
    std::string bytes;
    for (const auto& [number, name] : confs) {
        // The number is stored in 16 bits, so the cast limits the test records to 0 to 65535.
        const auto rec = pack_conference({static_cast<uint16_t>(number), name});
        bytes.append(rec.begin(), rec.end());
    }
    // Fewer than 13 extra bytes make a record that is begun but not complete.
    bytes.append(extra_bytes, '\x07');
    write_file("MYBBS.CNF", bytes);
}

class choose_conference_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        // The base class goes first, and the values of this fixture are set on top of what it
        // prepares.
        scratch_dir_test::SetUp();
        run.bbs_id = "MYBBS";
        // No record in these tests has the number 7, so a result of 7 means that the conference
        // was left alone.
        run.request_conf = 7;
    }
};

TEST_F(choose_conference_test, shows_the_list_and_the_tip_and_closes_the_packet_list)
{
    // A packet list is put on the screen first, so that its closing can be seen when the handle
    // turns to -1.
    run.packet_list = pick_list_create(4, 7, 19, 45, "QWK Packets", "");
    pick_list_add_text(run.packet_list, "A.QWK");
    pick_list_show(run.packet_list);
    // 13 bytes and 2 more: the cut record is left out.
    write_cnf({{0, "Main Board"}, {1, "General"}, {1234, "Big"}}, 2);
    // No key queued: the controller's first read stops the test while the list is up.
    EXPECT_THROW(choose_conference(), std::runtime_error);
    EXPECT_EQ(run.packet_list, -1);
    EXPECT_EQ(screen_text(0, 0, 8), " Tarvek ");
    // A row is a blank, the number padded to three places, two blanks and the name.
    EXPECT_EQ(screen_text(5, 25, 18), "   0  Main Board  ");
    EXPECT_EQ(screen_text(6, 25, 18), "   1  General     ");
    // A number of four digits does not fit the three places and pushes the name one column to the
    // right.
    EXPECT_EQ(screen_text(7, 25, 18), " 1234  Big        ");
    // The row after the third conference is blank, so the two spare bytes made no entry.
    EXPECT_EQ(screen_text(8, 25, 18), std::string(18, ' '));
    EXPECT_EQ(screen_text(8, 50, 24), "Tarvek now knows about  ");
    EXPECT_EQ(screen_text(16, 50, 8), "select. ");
    EXPECT_EQ(screen_text(18, 53, 19), " Press ESC to exit ");
    // The exception left choose_conference in the middle, so the list is still open and its title
    // and count can be read.
    ASSERT_GE(run.conference_list, 0);
    EXPECT_EQ(list_at(run.conference_list).title, "Conferences");
    EXPECT_EQ(list_at(run.conference_list).count, 3);
}

TEST_F(choose_conference_test, choice_rules)
{
    struct rule_case {
        const char* what;
        std::vector<key_press> keys;
        bool forced;
        int expected;
    };
    // The records are 0, 12 and 1001 in this order, so Down and Enter give 12. With a forced
    // conference the same keys must leave 7. The letter jumps matter because the name starts one
    // column later after 1001 than after 12, and the search has to find its first letter in both
    // places.
    const std::vector<rule_case> cases = {
        {"Escape keeps the conference", {key_esc}, false, 7},
        {"Enter takes the first", {key_enter}, false, 0},
        {"Enter on the second", {key_down, key_enter}, false, 12},
        {"a conference of four digits is taken whole", {key_down, key_down, key_enter}, false, 1001},
        {"a conference fixed on the command line stays", {key_down, key_enter}, true, 7},
        {"the letter jump finds a name after three digits", {key_for_char('r'), key_enter}, false, 12},
        {"the letter jump finds a name after four digits", {key_for_char('o'), key_enter}, false, 1001},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_test_state();
        run.bbs_id = "MYBBS";
        run.request_conf = 7;
        run.conf_forced = c.forced;
        write_cnf({{0, "Main Board"}, {12, "Requests"}, {1001, "Overflow"}});
        for (const key_press& k : c.keys)
            push_keys({k});
        choose_conference();
        EXPECT_EQ(run.request_conf, c.expected);
        // The list must be closed on each way out, with Escape as well as with a choice.
        EXPECT_EQ(run.conference_list, -1);
    }
}

TEST_F(choose_conference_test, empty_file_gives_an_empty_list_and_escape_keeps_the_conference)
{
    write_cnf({});
    // Enter has no entry to take here. Whatever it does to the list, the conference must still be
    // 7 at the end.
    push_keys({key_enter, key_esc});
    choose_conference();
    EXPECT_EQ(run.request_conf, 7);
}

TEST_F(choose_conference_test, missing_conference_file_is_fatal)
{
    // No MYBBS.CNF was written, and the name in the message comes from the id set in SetUp.
    push_keys({key_enter});
    EXPECT_THROW(choose_conference(), program_ended);
    EXPECT_EQ(last_fatal_number(), 2);
    EXPECT_EQ(last_fatal_message(), "Error opening MYBBS.CNF for read");
}

}  // namespace
