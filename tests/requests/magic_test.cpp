// The magic requests: the built-in table, the BBS's own .MGC file, and
// adding a code to the request list.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/run_state.h"
#include "platform/platform.h"
#include "requests/requests.h"
#include "screen/pick_list.h"
#include "screen/screen.h"
#include "support/test_env.h"

namespace {

class magic_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        // The tests write both mybbs.mgc and MYBBS.MGC for this id, and both must be read, so the
        // lookup ignores case.
        run.bbs_id = "MYBBS";
        run.magic_list = pick_list_create(12, 0, 20, 46, "Magic Requests", "F8");
        run.area_list = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
        run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
    }

    std::vector<std::string> codes()
    {
        std::vector<std::string> out;
        for (const magic_request& m : magic_table())
            out.push_back(m.code);
        return out;
    }

    std::vector<std::string> lines(int slot) { return list_lines(slot); }

    // Puts the Magic Requests bar on an entry and adds it.
    void choose(int index)
    {
        list_at(run.magic_list).current = static_cast<int16_t>(index);
        add_magic_request();
    }
};

const std::vector<std::string> built_in_codes = {"/HELP", "//FILELIST", "/SUBS", "/BULL", "/CONFLIST"};

}  // namespace

TEST_F(magic_test, without_a_file_only_the_five_built_ins_are_offered)
{
    load_magic_requests();
    EXPECT_EQ(codes(), built_in_codes);
    EXPECT_EQ(lines(run.magic_list),
              (std::vector<std::string>{"AutoReq Help Message.", "BBS File List.", "BBS Subscription Information.",
                                        "Bulletins Available.", "Message Area Conference Listing."}));
}

TEST_F(magic_test, the_file_adds_codes_in_upper_case_with_their_descriptions)
{
    // Seven entries come from these lines. The comment gives none, and only the first comma
    // splits, so "Top downloads, weekly" stays whole. A line without a comma is a code with no
    // description, and even the blank line takes an entry. The 120 x's give one code cut to 25
    // characters, with no second entry from the rest.
    write_file("mybbs.mgc", ";comment\r\n/new,New files this week\r\n/top10,Top downloads, weekly\r\n"
                            "nocomma\r\n\r\n" + std::string(120, 'x') + "\r\n"
                            "/long,A description much longer than thirty-five characters\r\n"
                            "/last,Last line without a line feed");
    load_magic_requests();
    std::vector<std::string> expected = built_in_codes;
    for (const std::string& code :
         {std::string("/NEW"), std::string("/TOP10"), std::string("NOCOMMA"), std::string(), std::string(25, 'X'),
          std::string("/LONG"), std::string("/LAST")})
        expected.push_back(code);
    EXPECT_EQ(codes(), expected);
    const std::vector<std::string> shown = lines(run.magic_list);
    // Must stop the test on a wrong size, because begin() + 5 below needs at least five lines. The
    // 12 are 5 built-in entries and 7 from the file.
    ASSERT_EQ(shown.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 5, shown.end()),
              (std::vector<std::string>{"New files this week", "Top downloads, weekly", "", "", "",
                                        "A description much longer than thir", "Last line without a line feed"}));
}

TEST_F(magic_test, entries_past_twenty_are_ignored)
{
    std::string file;
    // 5 built-ins and 17 codes make 22, two more than the table holds, so /C15 is the last one
    // kept.
    for (int i = 1; i <= 17; ++i)
        file += "/C" + std::to_string(i) + ",Code " + std::to_string(i) + "\n";
    write_file("MYBBS.MGC", file);
    load_magic_requests();
    ASSERT_EQ(magic_table().size(), max_magic_requests);
    EXPECT_EQ(magic_table().back().code, "/C15");
    EXPECT_EQ(list_at(run.magic_list).count, 20);
}

TEST_F(magic_test, a_chosen_code_is_requested_once_and_cut_to_fourteen)
{
    // The code has 20 characters and stays whole in the table, at index 5 behind the built-ins.
    // Only the request is cut, to the slash and 13 letters.
    write_file("MYBBS.MGC", "/abcdefghijklmnopqrs,Twenty characters\n");
    load_magic_requests();
    EXPECT_EQ(magic_table()[5].code, "/ABCDEFGHIJKLMNOPQRS");

    choose(5);
    choose(0);
    EXPECT_EQ(run.request_list, (std::vector<std::string>{"/ABCDEFGHIJKLM ", "/HELP "}));
    EXPECT_EQ(lines(run.tagged_list), (std::vector<std::string>{"/ABCDEFGHIJKLM", "/HELP"}));
    EXPECT_EQ(active_list, run.magic_list);

    const int bells = term_beep_count();
    list_at(run.magic_list).current = 0;
    // No key is queued, so the message box throws while it waits and stays on the screen for the
    // check below.
    EXPECT_THROW(add_magic_request(), std::runtime_error);
    EXPECT_EQ(term_beep_count(), bells + 1);
    EXPECT_NE(screen_text(12).find("This magic request has already been granted!"), std::string::npos);
    EXPECT_EQ(run.request_list.size(), 2u);
}

TEST_F(magic_test, a_typed_request_that_begins_with_a_code_blocks_it)
{
    load_magic_requests();
    // The entry begins with "/BULL", the code at index 3, and that is enough to count as a
    // duplicate although the names differ.
    run.request_list.push_back("/BULLETIN ");
    list_at(run.magic_list).current = 3;
    EXPECT_THROW(add_magic_request(), std::runtime_error);
    EXPECT_NE(screen_text(12).find("This magic request has already been granted!"), std::string::npos);
    EXPECT_EQ(run.request_list.size(), 1u);
}
