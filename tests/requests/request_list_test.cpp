// The request list: tagging from a list line, typing by hand, the duplicate
// rule, the limit, passwords and deletion, with the Tagged Files list.
#include <functional>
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

// Creates the three windows and starts with File Areas active, so that a test can see an operation
// move the focus to Tagged Files.
class request_list_test : public scratch_dir_test {
protected:
    void SetUp() override
    {
        scratch_dir_test::SetUp();
        run.magic_list = pick_list_create(12, 0, 20, 46, "Magic Requests", "F8");
        run.area_list = pick_list_create(2, 0, 10, 46, "File Areas", "F6");
        run.tagged_list = pick_list_create(2, 49, 20, 79, "Tagged Files", "F7");
        active_list = run.area_list;
    }

    std::vector<std::string> tagged_lines() { return list_lines(run.tagged_list); }

    // Puts entries into the list as tagging would (no password questions).
    void hold(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            // One Enter for each name: it accepts the password question's default, which is No.
            // The ASSERT below leaves only this helper, so the calling test goes on after a
            // failure.
            push_keys({key_enter});
            ASSERT_EQ(tag_file(" " + name), 0) << name;
        }
    }
};

// A file-list line with the name in its 12-character column.
std::string file_line(const std::string& name)
{
    // One blank and 12 name columns make 13. "FOO.ZIP" gets five blanks of padding, while
    // "TWELVECHARS1" fills the column exactly.
    std::string line = " " + name;
    pad_right(line, 13);
    return line + "     197k 05-Jan-94 Some description";
}

// The text of the message box, both of its rows joined.
std::string message_box_text()
{
    std::string out;
    // Columns 6 to 69 lie between the box's sides at 5 and 70. A message of one row leaves row 13
    // with nothing but fill, and that row is skipped below.
    for (int row : {12, 13}) {
        // The box's inside is filled with blocks around the centred text.
        std::string part = screen_text(row, 6, 64);
        for (char& c : part)
            if (c == '\xDB')
                c = ' ';
        trim_right(part);
        const size_t first = part.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        // Puts back the one blank that was lost where the message was broken between the rows.
        if (!out.empty())
            out += ' ';
        out += part.substr(first);
    }
    return out;
}

// Runs an operation that must refuse: it sounds the bell and stops in its
// message box waiting for a key.  Gives the message shown.
std::string refusal(const std::function<void()>& operation)
{
    // The bell counter is compared with its value before the call, as earlier refusals in the same
    // test have already raised it. The key queue must be empty when the box opens: a key left over
    // would close the box, and nothing would be thrown.
    const int bells = term_beep_count();
    EXPECT_THROW(operation(), std::runtime_error);
    EXPECT_EQ(term_beep_count(), bells + 1);
    return message_box_text();
}

}  // namespace

TEST_F(request_list_test, duplicates_are_names_an_entry_begins_with_in_the_same_case)
{
    hold({"FOO.ZIP", "FOOBAR.ZIP"});
    // Each of these is the beginning of an entry held: "FOO" of both, "FOOB" of "FOOBAR.ZIP". The
    // rule does not work the other way round, so "FOOBAR.ZIP2" is accepted below, being longer
    // than the entry it resembles.
    for (const char* name : {"FOO.ZIP", "FOO", "FOOB"}) {
        EXPECT_EQ(refusal([&] { tag_file(file_line(name)); }), "This file has already been requested!") << name;
        EXPECT_EQ(run.request_list.size(), 2u);
    }
    push_keys({key_enter});
    EXPECT_EQ(tag_file(file_line("foo.zip")), 0);
    push_keys({key_enter});
    EXPECT_EQ(tag_file(file_line("FOOBAR.ZIP2")), 0);
    EXPECT_EQ(run.request_list, (std::vector<std::string>{"FOO.ZIP ", "FOOBAR.ZIP ", "foo.zip ", "FOOBAR.ZIP2 "}));
}

TEST_F(request_list_test, tagging_takes_the_name_column_and_asks_for_a_password)
{
    // Escape and No both add the file without a password; Yes asks for it.
    push_keys({key_esc});
    EXPECT_EQ(tag_file(file_line("ESC.ZIP")), 0);
    push_keys({key_for_char('n')});
    EXPECT_EQ(tag_file(file_line("NO.ZIP")), 0);
    push_keys({key_for_char('y')});
    term_push_text("secret");
    push_keys({key_enter});
    EXPECT_EQ(tag_file(file_line("YES.ZIP")), 0);
    push_keys({key_for_char('y')});
    // 14 letters fill the password field. With a 12-character name and a blank they make a line of
    // 27, the width in which the stars are set to the right: "YES.ZIP" is followed by 14 blanks
    // and 6 stars.
    term_push_text("ABCDEFGHIJKLMN");
    push_keys({key_enter});
    EXPECT_EQ(tag_file(file_line("TWELVECHARS1")), 0);

    EXPECT_EQ(run.request_list, (std::vector<std::string>{"ESC.ZIP ", "NO.ZIP ", "YES.ZIP SECRET",
                                                          "TWELVECHARS1 ABCDEFGHIJKLMN"}));
    EXPECT_EQ(tagged_lines(), (std::vector<std::string>{"ESC.ZIP", "NO.ZIP", "YES.ZIP              ******",
                                                        "TWELVECHARS1 **************"}));
    EXPECT_EQ(active_list, run.tagged_list);
    // A key left here would mean that a question was skipped or ended early.
    EXPECT_EQ(term_pending_keys(), 0u);
}

TEST_F(request_list_test, a_typed_name_is_upper_cased_and_an_empty_one_adds_nothing)
{
    term_push_text("foo.zip  ");
    // The first Enter ends the name field, the second answers the password question with No.
    push_keys({key_enter, key_enter});
    enter_request();
    EXPECT_EQ(run.request_list, std::vector<std::string>{"FOO.ZIP "});
    EXPECT_EQ(tagged_lines(), std::vector<std::string>{"FOO.ZIP"});
    EXPECT_EQ(active_list, run.tagged_list);

    // Blanks alone count as an empty name. One Enter is enough, since no password question
    // follows; the check for pending keys below confirms it.
    term_push_text("   ");
    push_keys({key_enter});
    enter_request();
    term_push_text("bar.zip");
    push_keys({key_esc});
    enter_request();
    EXPECT_EQ(run.request_list.size(), 1u);
    EXPECT_EQ(term_pending_keys(), 0u);

    // The file tagged from a list keeps its case and is no duplicate of the typed one.
    push_keys({key_enter});
    EXPECT_EQ(tag_file(file_line("foo.zip")), 0);
    // Typing turns this into "FOO.ZIP", which the first entry begins with. The duplicate check
    // comes before the password question, so the one Enter for the field is all that is queued.
    term_push_text("foo.zip");
    push_keys({key_enter});
    EXPECT_EQ(refusal([] { enter_request(); }), "This file has already been requested!");
}

TEST_F(request_list_test, the_fiftieth_request_is_refused_by_every_operation)
{
    // Fills the list directly, without the Tagged Files window, which is why that window still has
    // a count of 0 further down.
    for (int i = 0; i < 49; ++i)
        run.request_list.push_back("FILE" + std::to_string(i) + ".ZIP ");
    load_magic_requests();
    const std::string limit = "You have reached the maximum request limit of 49 requests!";
    EXPECT_EQ(refusal([] { tag_file(file_line("NEW.ZIP")); }), limit);
    // The name is typed before the limit is checked. If the check came first, the message box
    // would take the "n" as its key and close, and refusal would see no exception.
    term_push_text("new.zip");
    push_keys({key_enter});
    EXPECT_EQ(refusal([] { enter_request(); }), limit);
    EXPECT_EQ(refusal([] { add_magic_request(); }), limit);
    EXPECT_EQ(run.request_list.size(), 49u);
    EXPECT_EQ(list_at(run.tagged_list).count, 0);

    // With 48 entries left there is room for exactly one more, so the limit is 49 and not 48.
    run.request_list.pop_back();
    push_keys({key_enter});
    EXPECT_EQ(tag_file(file_line("NEW.ZIP")), 0);
    EXPECT_EQ(run.request_list.size(), 49u);
}

TEST_F(request_list_test, deleting_removes_every_entry_the_line_name_begins_with)
{
    // "FOO" has to go in before "FOO.ZIP". In the other order it would be refused, as an entry
    // would already begin with it.
    term_push_text("FOO");
    push_keys({key_enter, key_enter});
    enter_request();
    push_keys({key_for_char('y')});
    term_push_text("ABCDEFGHIJKLMN");
    push_keys({key_enter});
    tag_file(file_line("FOO.ZIP"));
    hold({"FOOD.ZIP"});
    run.request_list.push_back("/HELP ");
    // The request was put into the list by hand, so its line must be added to the window as well
    // to keep the two in step.
    pick_list_add(run.tagged_list, "%-14s", "/HELP");

    // The bar on the FOO.ZIP line.
    list_at(run.tagged_list).current = 1;
    // The name on the line is "FOO.ZIP". It begins with "FOO" and with "FOO.ZIP", so both entries
    // go. It does not begin with "FOOD.ZIP", which stays. The bar can remain at 1, since two lines
    // are left.
    delete_request(list_at(run.tagged_list).items[1]);
    EXPECT_EQ(run.request_list, (std::vector<std::string>{"FOOD.ZIP ", "/HELP "}));
    EXPECT_EQ(tagged_lines(), (std::vector<std::string>{"FOOD.ZIP", "/HELP"}));
    EXPECT_EQ(list_at(run.tagged_list).current, 1);
    EXPECT_EQ(list_at(run.tagged_list).title, "Tagged Files");
    EXPECT_EQ(active_list, run.tagged_list);
}

TEST_F(request_list_test, deleting_cuts_entries_to_25_and_keeps_the_bar_in_the_list)
{
    push_keys({key_for_char('y')});
    // The entry starts with 12 + 1 + 14 = 27 characters. Deleting another entry cuts it to 25, so
    // the password loses "MN" and its line shows 12 stars.
    term_push_text("ABCDEFGHIJKLMN");
    push_keys({key_enter});
    tag_file(file_line("TWELVECHARS1"));
    hold({"A.ZIP", "B.ZIP", "C.ZIP"});
    const int slot = run.tagged_list;
    // Deleting rebuilds the window. These two values show that it does so in the same slot and
    // uses up no new one.
    const int next_before = next_list_slot;

    pick_list& list = list_at(run.tagged_list);
    // Bar and top line stand on the last of four lines. After the deletion the last index is 2,
    // and both have to move back to it.
    list.current = 3;
    list.top_index = 3;
    delete_request(list.items[3]);
    EXPECT_EQ(run.request_list, (std::vector<std::string>{"TWELVECHARS1 ABCDEFGHIJKL", "A.ZIP ", "B.ZIP "}));
    EXPECT_EQ(tagged_lines()[0], "TWELVECHARS1   ************");
    const pick_list& rebuilt = list_at(run.tagged_list);
    EXPECT_EQ(run.tagged_list, slot);
    EXPECT_EQ(next_list_slot, next_before);
    EXPECT_EQ(rebuilt.current, 2);
    EXPECT_EQ(rebuilt.top_index, 2);

    // The last entries go; an empty list then ignores the key.
    for (int i = 0; i < 3; ++i)
        delete_request(list_at(run.tagged_list).items[0]);
    EXPECT_TRUE(run.request_list.empty());
    EXPECT_EQ(list_at(run.tagged_list).current, 0);
    EXPECT_EQ(list_at(run.tagged_list).top_index, 0);
    delete_request("  ");
    EXPECT_TRUE(run.request_list.empty());
}
