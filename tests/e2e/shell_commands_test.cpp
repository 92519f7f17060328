// The shell commands through the real binary, with standard input from
// /dev/null and standard output into a file (no terminal): their lines are
// checked against the full-screen search's results list, the databases and
// TARVEK.XRF they were made from, and the REP packet.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/run_state.h"
#include "control/shell_face.h"
#include "control/text_helpers.h"
#include "filedb/records.h"
#include "filedb/search.h"
#include "filedb/xrf.h"
#include "rep/rep_fixture.h"
#include "screen/pick_list.h"
#include "screen/screen.h"
#include "support/test_env.h"
#include "support/tmux.h"

namespace {

// What one run of the program left behind. Output and errors are kept apart, because the tests
// check that a refusal leaves standard output empty. The code stays -1 unless the run ended with a
// normal exit.
struct command_result {
    std::string out;
    std::string err;
    int code = -1;
};

// Splits at newlines, without an extra empty line for the newline that ends the text: "a\nb\n"
// gives two lines and "" gives none, so the number of lines can be compared directly with a count
// of results.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Splits at tabs and keeps empty fields, so "A00001.ARJ\t" gives two fields, the second empty, and
// an empty line gives one empty field. That makes the number of fields a check of the number of
// columns.
std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t tab = line.find('\t', from);
        // On the last field tab is npos and tab - from is a huge count, which substr cuts to the
        // rest of the line.
        fields.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos)
            return fields;
        from = tab + 1;
    }
}

// A file of a generated database: its name, description and area.
file_record generated_file(const std::string& name, const std::string& desc1, const std::string& desc2, int n)
{
    file_record rec;
    rec.file_name = name;
    // The name is padded with blanks to 12 characters, the width the results lines give it.
    rec.file_name.resize(12, ' ');
    // Sizes and dates follow from n alone, so an expected line can be worked out by hand: file 0
    // has 1000 bytes and the date "010190", which the search shows as 1k and 01-Jan-90.
    rec.file_size = 1000 + n * 1537;
    // Day, month and a year of the nineties: n = 13 gives "140293". The day never passes 28, so it
    // exists in whatever month it meets.
    rec.file_date = format_text("%02d%02d9%d", 1 + n % 28, 1 + n % 12, n % 10);
    rec.last_dl_date = "010195";
    rec.downloads = static_cast<int16_t>(n % 300);
    rec.desc_line1 = desc1;
    rec.desc_line2 = desc2;
    return rec;
}

// Gives each test an installed program and two generated databases with their TARVEK.XRF. The
// tests run the program through tarvek() and compare its lines either with fixed text or with
// screen_results(), which calls the search code inside the test process on the same databases.
class shell_commands_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        install_program(dir);
        write_databases();
    }

    // Runs ./tarvek with the arguments, stdin from /dev/null, output into files.
    command_result tarvek(const std::string& args, const std::string& locale = "C.UTF-8")
    {
        // The arguments go into the command unquoted, so a case quotes them itself and may use
        // shell expansion such as $(printf ...). The two output files lie beside the program's
        // folder and not in it, so they never appear among the files the program works with.
        const std::string command = "cd '" + dir + "' && env TARVEK='" + dir + "' LANG=" + locale + " LC_ALL=" +
                                    locale + " ./tarvek " + args + " </dev/null >'" + dir + "../" + out_name() +
                                    "' 2>'" + dir + "../" + err_name() + "'";
        const int status = std::system(command.c_str());
        command_result r;
        // std::system returns a wait status, not an exit code, so it has to be decoded before it
        // can be compared with 0, 1 or 2.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_file(dir + "../" + out_name());
        r.err = read_file(dir + "../" + err_name());
        std::filesystem::remove(dir + "../" + out_name());
        std::filesystem::remove(dir + "../" + err_name());
        return r;
    }

    // Takes the folder's own name out of dir by dropping the first five characters and the closing
    // slash: "/tmp/abc/" gives "abc.out", which lands at /tmp/abc.out. This holds only while dir
    // begins with a five-character parent such as "/tmp/" and ends with a slash. The name differs
    // with the folder, so tests running side by side don't share a file.
    std::string out_name() { return dir.substr(5, dir.size() - 6) + ".out"; }
    std::string err_name() { return dir.substr(5, dir.size() - 6) + ".err"; }

    // ALPHA: 3,000 files in three areas; BETA: 2,400 files in two, one area
    // name and some descriptions holding code page 437 letters.
    void write_databases()
    {
        // The literal is split after \x84 because a hex escape takes in every hex digit that
        // follows, and the "c" of "chte" is one.
        const std::vector<std::string> words = {"DOOM level editor", "zip utility", "Mail reader",
                                                "Sch\x84" "chte game", "graphics viewer", "doom sound pack"};
        for (const auto& [id, files, areas] : std::vector<std::tuple<std::string, int, int>>{{"ALPHA", 3000, 3},
                                                                                            {"BETA", 2400, 2}}) {
            std::vector<area_record> area_list;
            std::vector<test_file> list;
            // The division must come out even, as 3000 / 3 = 1000 and 2400 / 2 = 1200 do. With a
            // remainder the last files would get an area number beyond the last area.
            const int per_area = files / areas;
            for (int a = 0; a < areas; ++a) {
                // BETA's second area alone has code page 437 letters in its name; the locale test
                // reaches it through file B02399.
                const std::string name = id == "BETA" && a == 1 ? "Spi\x84le und Sp\x84\xE1" : id + " area " +
                                                                                                    std::to_string(a + 1);
                // Each area's third value grows with the files before it: ALPHA's third area gets
                // 2 * 1000 * 121 = 242000. It has to agree with the order in which the files are
                // listed below.
                area_list.push_back({static_cast<int16_t>(a + 1), name, static_cast<int32_t>(a * per_area * 121),
                                     static_cast<uint16_t>(per_area)});
            }
            for (int n = 0; n < files; ++n) {
                const std::string name = format_text("%c%05d.%s", id[0], n, n % 7 == 0 ? "ZIP" : "ARJ");
                // As 7 leaves 1 when divided by 6, the six texts take turns in order: file 3 is
                // "Sch\x84chte game 3" and file 6 is "DOOM level editor 6". The number at the end
                // makes each description different.
                const std::string desc1 = words[static_cast<size_t>(n * 7 % words.size())] + " " + std::to_string(n);
                // Every 97th file has DOOM in its second description line, so a full search must
                // look there too: file 97 has "zip utility 97" in its first line and is found by
                // the second alone.
                const std::string desc2 = n % 97 == 0 ? "contains DOOM too" : "second line";
                // The files are numbered through the areas in order: ALPHA's file 999 is in area
                // 1, file 1000 in area 2 and file 2999 in area 3.
                list.push_back({static_cast<int16_t>(1 + n / per_area), generated_file(name, desc1, desc2, n)});
            }
            write_test_database(dir, id, area_list, list);
        }
        std::string xrf;
        // ALPHA has two records with different callers, conferences and list names, so the tests
        // can tell which record a value was taken from.
        for (const xrf_record& rec : {xrf_record{"ALPHA.TXT", "ALPHA", "Jane Caller", 5},
                                      xrf_record{"BETA.LST", "BETA", "J\x94rg M\x81ller", 12},
                                      xrf_record{"ALPHA2.ZIP", "ALPHA", "Jane Again", 7}}) {
            const auto bytes = pack_xrf(rec);
            xrf.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        write_file(dir + "TARVEK.XRF", xrf);
    }

    // The full-screen search's results list for a database, in the program itself.
    std::vector<std::string> screen_results(const std::string& id, bool names_only, std::string text)
    {
        // The scan functions take the database and the list to fill from the global run state, so
        // both are set before the call.
        run.database_id = id;
        upper_ascii(text);
        run.files_list = pick_list_create(1, 0, 21, 79, "Search", "");
        if (names_only)
            scan_names_only(text);
        else
            scan_full_text(text);
        // The lines are copied out before the list is destroyed.
        std::vector<std::string> lines = list_lines(run.files_list);
        pick_list_destroy(run.files_list);
        // Hands the slot back, so that the many calls in one test reuse it instead of taking a new
        // one each time.
        next_list_slot = run.files_list;
        run.files_list = -1;
        return lines;
    }

    // An area's name as the area file holds it.
    std::string area_name(const std::string& id, int number)
    {
        data_file file = open_file(area_file_name(id), "rb");
        for (const area_record& area : read_areas(file))
            if (area.area_number == number)
                return area.area_name;
        // An unknown number gives a name that matches no area of the test databases, so the
        // comparison fails with a visible value.
        return "?";
    }

    // Checks the shell's tab-separated lines of one database against the screen's results lines.
    void expect_same_results(const std::vector<std::string>& shell, size_t from, const std::string& id,
                             const std::vector<std::string>& screen)
    {
        // Guards the indexing below. More shell lines than screen lines are allowed here, because
        // one output can hold several databases; the caller checks the total.
        ASSERT_LE(from + screen.size(), shell.size());
        for (size_t i = 0; i < screen.size(); ++i) {
            const std::string& line = screen[i];
            SCOPED_TRACE(line);
            const std::vector<std::string> f = fields_of(shell[from + i]);
            ASSERT_EQ(f.size(), 7u);
            EXPECT_EQ(f[0], id);
            // The screen line has fixed columns: area number at 0, name at 5, size at 18, date at
            // 26 and description at 36. The number is compared as an integer, since the screen
            // pads it with blanks and the shell's field need not be.
            EXPECT_EQ(std::stoi(line.substr(0, 4)), std::stoi(f[1]));
            std::string area;
            // The area file holds code page 437, while the shell lines compared here were written
            // under a UTF-8 locale, so the name is converted before the comparison.
            append_shell_text(area, area_name(id, std::stoi(f[1])), true);
            EXPECT_EQ(f[2], area);
            std::string name = line.substr(5, 12);
            trim_right(name);
            EXPECT_EQ(f[3], name);
            std::string size = line.substr(18, 7);
            EXPECT_EQ(size.substr(size.find_first_not_of(' ')), f[4]);
            EXPECT_EQ(line.substr(26, 9), f[5]);
            // The screen cuts the line at the list's width.
            std::string desc;
            // A line that ends before the description column gives an empty text, as substr would
            // throw on a start beyond the end.
            append_shell_text(desc, line.size() > 36 ? line.substr(36) : "", true);
            trim_right(desc);
            // The screen's text may be cut short, so it is only required to be the beginning of
            // the shell's description.
            EXPECT_EQ(f[6].substr(0, desc.size()), desc);
        }
    }
};

}  // namespace

// The screen search is the yardstick: the same text is searched in both ways in each database, and
// the shell must give the same files in the same order. The texts cover matches in descriptions
// and in names, a code page 437 letter, a match running across a blank, and no match.
TEST_F(shell_commands_test, two_databases_are_searched_at_once_as_the_screen_searches_each)
{
    for (const bool names_only : {false, true}) {
        for (const std::string text : {"doom", "Sch\u00E4", "7.ZIP", "R 1", "nothing like it"}) {
            SCOPED_TRACE(text + (names_only ? " names" : " full"));
            std::string cp437;
            // The search code works on the stored bytes, so the UTF-8 text is converted for it,
            // while the program gets the text as typed and converts it itself.
            ASSERT_TRUE(shell_text_to_cp437(text, true, cp437));
            const std::vector<std::string> alpha = screen_results("ALPHA", names_only, cp437);
            const std::vector<std::string> beta = screen_results("BETA", names_only, cp437);
            // The screen list stops at 2,000 lines. A result that reached this limit might be cut
            // short and could no longer be compared with the shell's.
            ASSERT_LT(alpha.size(), 2000u);
            ASSERT_LT(beta.size(), 2000u);

            const command_result r = tarvek("--search '" + text + "' --tsv" + (names_only ? " --names" : ""));
            EXPECT_EQ(r.err, "");
            // No match in either database ends with code 1, which keeps it apart from code 2 for
            // an error.
            EXPECT_EQ(r.code, alpha.empty() && beta.empty() ? 1 : 0);
            const std::vector<std::string> lines = lines_of(r.out);
            // The exact total rules out extra lines, which expect_same_results() alone would let
            // pass.
            ASSERT_EQ(lines.size(), alpha.size() + beta.size());
            expect_same_results(lines, 0, "ALPHA", alpha);
            expect_same_results(lines, alpha.size(), "BETA", beta);

            // The named databases only, in the order named.
            const command_result named = tarvek("--bbs beta --search '" + text + "' --bbs ALPHA --tsv" +
                                                (names_only ? " --names" : ""));
            const std::vector<std::string> named_lines = lines_of(named.out);
            ASSERT_EQ(named_lines.size(), lines.size());
            expect_same_results(named_lines, 0, "BETA", beta);
            expect_same_results(named_lines, beta.size(), "ALPHA", alpha);
        }
    }
}

TEST_F(shell_commands_test, a_search_has_no_line_limit_and_aligns_its_columns_without_tsv)
{
    // Every ALPHA file has "A" in its name: the screen shows 2,000 of them.
    EXPECT_EQ(screen_results("ALPHA", true, "A0").size(), 2000u);
    // The lower-case text finds A00000 to A02999, as each of these names contains "A0": 3,000
    // lines where the screen stops at 2,000.
    const command_result all = tarvek("--search a0 --names --bbs ALPHA");
    EXPECT_EQ(all.code, 0);
    const std::vector<std::string> lines = lines_of(all.out);
    ASSERT_EQ(lines.size(), 3000u);
    // No header: standard output is not a terminal.
    EXPECT_EQ(lines[0], "ALPHA   " + std::string(4, ' ') + "1 " + padded("ALPHA area 1", 34) + " A00000.ZIP   " +
                            std::string(5, ' ') + "1k 01-Jan-90 DOOM level editor 0");
    // The first 49 characters are 8 for the BBS, a blank, 4 for the area number, a blank, 34 for
    // the area name and a blank.
    EXPECT_EQ(lines[2999].substr(0, 49), "ALPHA       3 ALPHA area 3                       ");
}

TEST_F(shell_commands_test, text_is_utf8_under_a_utf8_locale_and_the_stored_bytes_under_c)
{
    const command_result utf8 = tarvek("--search 'sch\u00E4chte game 3' --bbs BETA --tsv");
    ASSERT_EQ(utf8.code, 0) << utf8.err;
    const std::vector<std::string> lines = lines_of(utf8.out);
    ASSERT_FALSE(lines.empty());
    // The first match is file 3. Later ones such as file 33 match as well, because the search text
    // is the beginning of theirs.
    EXPECT_EQ(fields_of(lines[0])[6], "Sch\u00E4chte game 3");

    // printf makes the single byte 0x84, octal 204, so under the C locale the program gets the
    // stored form of the letter and must give it back unchanged.
    const command_result raw = tarvek("--search \"$(printf 'Sch\\204chte game 3')\" --bbs BETA --tsv", "C");
    ASSERT_EQ(raw.code, 0) << raw.err;
    EXPECT_EQ(fields_of(lines_of(raw.out)[0])[6], "Sch\x84" "chte game 3");
    EXPECT_EQ(lines_of(raw.out).size(), lines.size());

    // An area name holding code page 437 letters, in both forms.
    const command_result area_utf8 = tarvek("--search B02399 --tsv");
    // B02399 is BETA's last file: 1 + 2399 / 1200 = 2 puts it in the area with the code page 437
    // name.
    EXPECT_EQ(fields_of(area_utf8.out.substr(0, area_utf8.out.find('\n')))[2], "Spi\u00E4le und Sp\u00E4\u00DF");
    const command_result area_raw = tarvek("--search B02399 --tsv", "C");
    EXPECT_EQ(fields_of(area_raw.out.substr(0, area_raw.out.find('\n')))[2], "Spi\x84le und Sp\x84\xE1");
}

TEST_F(shell_commands_test, list_gives_each_database_with_its_caller_counts_and_requests)
{
    // ALPHA's REP holds a reply and two requests; BETA has none.
    if (!have_tool("zip") || !have_tool("unzip"))
        GTEST_SKIP() << "zip or unzip missing";
    // The packet starts with a header of 128 bytes, followed by the messages. The reply is there
    // to show that it isn't counted as a request.
    write_file(dir + "rep/ALPHA.MSG", padded("ALPHA", 128) + message("SYSOP", "Hello", 2) +
                                          message("FILE REQUEST", "A00001.ARJ", 1) +
                                          message("FILE REQUEST", "A00002.ARJ SECRET", 1));
    ASSERT_EQ(std::system(("cd '" + dir + "rep' && zip -q alpha.rep ALPHA.MSG && rm ALPHA.MSG").c_str()), 0);

    const command_result r = tarvek("--list --tsv");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::string> alpha = fields_of(lines[0]);
    std::vector<std::string> beta = fields_of(lines[1]);
    ASSERT_EQ(alpha.size(), 8u);
    ASSERT_EQ(beta.size(), 8u);
    // The date is the area file's.
    EXPECT_EQ(alpha[6].size(), 16u);
    // The date depends on when the test ran, so after the check of its length it is replaced by a
    // fixed word and the other fields can be compared in one go.
    alpha[6] = beta[6] = "date";
    // The caller's name and conference as the full-screen program takes them
    // (the first record); the list's name from the newest one.
    EXPECT_EQ(alpha, (std::vector<std::string>{"ALPHA", "Jane Caller", "5", "ALPHA2.ZIP", "3", "3000", "date", "2"}));
    EXPECT_EQ(beta, (std::vector<std::string>{"BETA", "J\u00F6rg M\u00FCller", "12", "BETA.LST", "2", "2400", "date",
                                              "0"}));
    // Nothing was left in the REP folder.
    EXPECT_EQ(shell_output("ls -A '" + dir + "rep'"), "alpha.rep\n");

    const command_result aligned = tarvek("--list");
    // Padded by characters: the name takes 11 of its 25 columns.
    const std::string beta_start = "BETA     J\u00F6rg M\u00FCller" + std::string(14 + 1 + 2, ' ') + "12 BETA.LST" +
                                   std::string(4 + 1 + 4, ' ') + "2    2400 ";
    EXPECT_EQ(lines_of(aligned.out)[1].substr(0, beta_start.size()), beta_start);

    const command_result requests = tarvek("--requests alpha --tsv");
    EXPECT_EQ(requests.code, 0);
    // Without --show-passwords the password is masked. With --tsv a request without a password
    // still has its second field, left empty.
    EXPECT_EQ(requests.out, "A00001.ARJ\t\nA00002.ARJ\t******\n");
    EXPECT_EQ(tarvek("--requests ALPHA --show-passwords").out, "A00001.ARJ\nA00002.ARJ     SECRET\n");
    EXPECT_EQ(tarvek("--requests BETA").out, "");
}

// Each case must fail before anything is printed. In the fourth one ALPHA exists and has matches,
// yet the unknown NONE stops the whole search, so no partial result can be taken for a complete
// one.
TEST_F(shell_commands_test, errors_go_to_standard_error_with_code_2_and_nothing_written)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--list --bogus", "tarvek: unknown option '--bogus'\n"},
        {"--search", "tarvek: --search needs TEXT\n"},
        {"--requests", "tarvek: --requests needs ID\n"},
        {"--search DOOM --bbs ALPHA --bbs NONE", "tarvek: no database for BBS 'NONE' in " + dir + "\n"},
        {"--requests NONE", "tarvek: no database for BBS 'NONE' in " + dir + "\n"},
        {"--new ALPHA", "tarvek: BBS 'ALPHA' has no earlier import to compare with\n"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args);
        const command_result r = tarvek(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message);
    }
}

namespace {

// The message file of a REP packet in the test's rep folder.
std::string packet_messages(const std::string& dir, const std::string& packet, const std::string& member)
{
    return shell_output("unzip -p '" + dir + "rep/" + packet + "' " + member);
}

// Adds what the request tests need to the databases: zip and unzip, and a way to put a packet in
// place. The tools are looked for first, so a skipped test doesn't generate the databases.
class shell_request_test : public shell_commands_test {
protected:
    void SetUp() override
    {
        if (!have_tool("zip") || !have_tool("unzip"))
            GTEST_SKIP() << "zip or unzip missing";
        shell_commands_test::SetUp();
    }

    // Packs a message file into rep/alpha.rep.
    void write_packet(const std::string& messages)
    {
        // The message file is removed once packed, so the program finds nothing but the packet in
        // the REP folder.
        write_file(dir + "rep/ALPHA.MSG", messages);
        ASSERT_EQ(std::system(("cd '" + dir + "rep' && zip -q alpha.rep ALPHA.MSG && rm ALPHA.MSG").c_str()), 0);
    }
};

}  // namespace

// Each shell argument is one request, and a blank inside it separates the name from the password.
// Both are put in upper case and the name is cut to 12 characters, so 'LONGERNAME.ZIP12 pw'
// becomes "LONGERNAME.Z PW".
TEST_F(shell_request_test, requests_join_the_packet_beside_its_reply_and_old_requests)
{
    const std::string reply = message("SYSOP", "Hello", 2, 'q');
    const std::string old_request = message("FILE REQUEST", "A00001.ARJ", 1, 'f');
    write_packet(padded("ALPHA", 128) + old_request + reply);

    const command_result r = tarvek("--request alpha 'a00007.zip secret' /HELP 'LONGERNAME.ZIP12 pw'");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");

    const std::string msg = packet_messages(dir, "alpha.rep", "ALPHA.MSG");
    EXPECT_EQ(message_file_fault(msg), "");
    // The packet header, the old request and the reply stay byte for byte, in their order.
    ASSERT_GE(msg.size(), 128 + old_request.size() + reply.size());
    EXPECT_EQ(msg.substr(0, 128), padded("ALPHA", 128));
    EXPECT_EQ(msg.substr(128, old_request.size()), old_request);
    EXPECT_EQ(msg.substr(128 + old_request.size(), reply.size()), reply);
    // Then one message per new request, from the caller of TARVEK.XRF in its conference.
    const std::vector<std::string> subjects = subjects_of(msg);
    EXPECT_EQ(subjects, (std::vector<std::string>{"A00001.ARJ", "Hello", "A00007.ZIP SECRET", "/HELP",
                                                  "LONGERNAME.Z PW"}));
    // New messages start right behind the old ones. Within a message the conference is at 1, the
    // sender's target "FILE REQUEST" at 21 and the caller at 46. Caller and conference come from
    // ALPHA's first record, Jane Caller in 5, not from the later one.
    const size_t first_new = 128 + old_request.size() + reply.size();
    EXPECT_EQ(msg.substr(first_new + 21, 25), padded("FILE REQUEST", 25));
    EXPECT_EQ(msg.substr(first_new + 46, 25), padded("Jane Caller", 25));
    EXPECT_EQ(msg.substr(first_new + 1, 7), padded("5", 7));

    EXPECT_EQ(tarvek("--requests ALPHA --tsv --show-passwords").out,
              "A00001.ARJ\t\nA00007.ZIP\tSECRET\n/HELP\t\nLONGERNAME.Z\tPW\n");
}

// The limit counts requests, not messages: the reply doesn't use up a place. Refused requests
// don't hold back the others, so NEW1.ZIP and NEW2.ZIP are written although the run ends with code
// 1.
TEST_F(shell_request_test, a_duplicate_and_the_fiftieth_request_are_refused)
{
    std::string messages = padded("ALPHA", 128) + message("SYSOP", "Hello", 1);
    for (int i = 0; i < 47; ++i)
        messages += message("FILE REQUEST", format_text("A%05d.ARJ", i), 1);
    write_packet(messages);

    // The packet holds 47: a duplicate, then the 48th and 49th, then the 50th.
    const command_result r = tarvek("--request ALPHA a00003.arj NEW1.ZIP 'NEW2.ZIP PW' NEW3.ZIP a00003");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // The last line shows two rules: A00003 counts as a duplicate of A00003.ARJ even without its
    // extension, and a duplicate is reported as such even when the limit has been reached.
    EXPECT_EQ(r.err, "tarvek: A00003.ARJ: This file has already been requested!\n"
                     "tarvek: NEW3.ZIP: You have reached the maximum request limit of 49 requests!\n"
                     "tarvek: A00003: This file has already been requested!\n");
    const std::vector<std::string> subjects = subjects_of(packet_messages(dir, "alpha.rep", "ALPHA.MSG"));
    // Subject 0 is the reply and 1 to 47 are the old requests, which puts the two new ones at 48
    // and 49.
    ASSERT_EQ(subjects.size(), 1u + 49u);
    EXPECT_EQ(subjects[48], "NEW1.ZIP");
    EXPECT_EQ(subjects[49], "NEW2.ZIP PW");
}

TEST_F(shell_request_test, a_request_while_another_copy_holds_the_packet_is_refused)
{
    const std::string messages = padded("ALPHA", 128) + message("FILE REQUEST", "A00001.ARJ", 1);
    write_packet(messages);
    const std::string before = read_file(dir + "rep/alpha.rep");
    // The lock a full-screen copy holds while it writes the packet.
    const file_lock other_copy = ::try_lock(dir, "ALPHA.rep");
    // The lock lasts as long as other_copy does, so the variable has to outlive the run below.
    ASSERT_TRUE(other_copy);

    const command_result r = tarvek("--request ALPHA NEW.ZIP");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarvek: Tarvek is already writing the REP packet of ALPHA; try again when the other copy has "
                     "finished.\n");
    EXPECT_EQ(read_file(dir + "rep/alpha.rep"), before);
}

TEST_F(shell_commands_test, new_lists_the_files_a_reimport_added_and_keeps_the_index_it_replaced)
{
    // Builds the two lines a file takes in the imported list: name, size, date and description,
    // then a second line with a date and more description.
    const auto file_line = [](const char* name, const char* desc) {
        return format_text("%-12s%10s  01-02-94 | %s\n%12s            01-02-94 | second\n", name, "1,234", desc, "1");
    };
    import_test_list("**** Games\n" + file_line("DOOM.ZIP", "doom") + file_line("OLD.ZIP", "old one") +
                     "**** Tools\n" + file_line("PKZ.EXE", "zip"));
    EXPECT_FALSE(std::filesystem::exists(dir + "TESTBBS.PRV"));
    const command_result first = tarvek("--new TESTBBS");
    EXPECT_EQ(first.code, 2);
    EXPECT_EQ(first.err, "tarvek: BBS 'TESTBBS' has no earlier import to compare with\n");
    // Read now, because the next import replaces this index.
    const std::string first_index = read_file(dir + "TESTBBS.IDX");

    // OLD.ZIP goes, DOOM.ZIP moves to another area, two files come.
    import_test_list("**** Games\n" + file_line("NEW1.ZIP", "first new") + "**** Tools\n" + file_line("PKZ.EXE", "zip") +
                     file_line("DOOM.ZIP", "doom") + "**** More\n" + file_line("NEW2.ARJ", "second new"));
    EXPECT_EQ(read_file(dir + "TESTBBS.PRV"), first_index);
    const command_result r = tarvek("--new testbbs --tsv");
    EXPECT_EQ(r.code, 0) << r.err;
    // Files are compared by name across the whole database: DOOM.ZIP only changed its area and
    // isn't new, and OLD.ZIP, which is gone, isn't mentioned.
    EXPECT_EQ(r.out, "TESTBBS\t1\tGames\tNEW1.ZIP\t1k\t01-Feb-94\tfirst new\n"
                     "TESTBBS\t3\tMore\tNEW2.ARJ\t1k\t01-Feb-94\tsecond new\n");

    // The same list again: nothing is new.
    import_test_list("**** Games\n" + file_line("NEW1.ZIP", "first new") + "**** Tools\n" + file_line("PKZ.EXE", "zip") +
                     file_line("DOOM.ZIP", "doom") + "**** More\n" + file_line("NEW2.ARJ", "second new"));
    // The comparison is now with the second import, as each import keeps just the index it
    // replaces. Finding nothing new is a success with code 0, unlike a search without a match.
    const command_result again = tarvek("--new TESTBBS");
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out, "");
}

TEST_F(shell_commands_test, a_database_another_copy_is_writing_is_not_read)
{
    // The lock an import holds while it writes and puts in place the new database.
    lock_outcome outcome = lock_outcome::no_lock_file;
    // The lock belongs to one database, so holding BETA's must leave ALPHA readable.
    file_lock import = ::try_mode_lock(dir, "BETA.db", lock_mode::exclusive, outcome);
    ASSERT_TRUE(import);
    const std::string refusal = "tarvek: Tarvek is writing the database of BETA in another copy; try again when it "
                                "has finished.\n";
    const command_result r = tarvek("--search doom --bbs BETA");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(tarvek("--new BETA").err, refusal);
    // Another database is searched as ever, and BETA once the import has ended.
    EXPECT_EQ(tarvek("--search doom --bbs ALPHA").code, 0);
    import = file_lock{};
    // Assigning an empty lock let go of the one held. The same search that was refused now
    // succeeds, which shows that the lock was the reason.
    EXPECT_EQ(tarvek("--search doom --bbs BETA").code, 0);
}
