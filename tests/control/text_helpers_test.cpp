// The shared text helpers and the checked write.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/errors.h"
#include "control/text_helpers.h"
#include "support/test_env.h"

namespace {

// Checks the string helpers on in-memory text, then the checked write on real files. The helpers
// that edit a string do so in place, so the split table copies its input before each call and
// compares what is left in the copy. The write tests run in a scratch directory: one reads the
// file back, the other forces a failure that ends in a program_ended exception.
struct split_case {
    std::string text;
    char separator;
    std::string after;
    std::string before;
};

TEST(text_helpers, keep_after_and_keep_before)
{
    // The first separator splits the text, so A=B=C gives B=C after and A before. Without a
    // separator keep_after leaves nothing and keep_before leaves the text. What keep_before leaves
    // is cut to 30 characters in both cases: 40 x's before the space come back as 30.
    const std::vector<split_case> cases = {
        {"QWK=C:\\Q", '=', "C:\\Q", "QWK"},
        {"A=B=C", '=', "B=C", "A"},
        {"no separator", '=', "", "no separator"},
        {"=lead", '=', "lead", ""},
        {"trail=", '=', "", "trail"},
        {"", '=', "", ""},
        {"FILE.ZIP PASS", ' ', "PASS", "FILE.ZIP"},
        {std::string(40, 'x') + " y", ' ', "y", std::string(30, 'x')},
        {std::string(45, 'z'), ' ', "", std::string(30, 'z')},
    };
    for (const split_case& c : cases) {
        std::string after = c.text;
        keep_after(after, c.separator);
        EXPECT_EQ(after, c.after) << c.text;
        std::string before = c.text;
        keep_before(before, c.separator);
        EXPECT_EQ(before, c.before) << c.text;
    }
}

TEST(text_helpers, strip_char_removes_every_occurrence)
{
    std::string text = " q w k = c : \\ ";
    EXPECT_TRUE(strip_char(text, ' '));
    EXPECT_EQ(text, "qwk=c:\\");

    std::string tabs = "a\t b";
    EXPECT_TRUE(strip_char(tabs, ' '));
    EXPECT_EQ(tabs, "a\tb");

    std::string limit(255, ' ');
    EXPECT_TRUE(strip_char(limit, ' '));
    EXPECT_EQ(limit, "");

    // The limit counts the input, not the result: 255 characters pass above, but these 256 are
    // refused and left untouched, although stripping would bring them down to 255.
    const std::string too_long = std::string(255, 'a') + " ";
    std::string kept = too_long;
    EXPECT_FALSE(strip_char(kept, ' '));
    EXPECT_EQ(kept, too_long);
}

TEST(text_helpers, upper_ascii_changes_only_a_to_z)
{
    std::string text = "abc xyz ABC 09 {}`@ \x82\xE9\xFF";
    upper_ascii(text);
    EXPECT_EQ(text, "ABC XYZ ABC 09 {}`@ \x82\xE9\xFF");
}

TEST(text_helpers, decimal_value_reads_like_atoi)
{
    const std::vector<std::pair<std::string, long>> cases = {
        {"12", 12}, {"  12", 12}, {"\t7", 7}, {"-1", -1}, {"+5", 5}, {"12abc", 12},
        {" 1234  NAME", 1234}, {"abc", 0}, {"", 0}, {"-", 0}, {"--1", 0}, {"1 2", 1},
        {"000999", 999},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(decimal_value(text), value) << text;
    // Numbers too long for a long stay out of every range rather than wrapping.
    EXPECT_GT(decimal_value(std::string(10000, '9')), 1000000L);
    EXPECT_LT(decimal_value("-" + std::string(10000, '9')), -1000000L);
}

class write_all_test : public scratch_dir_test {};

TEST_F(write_all_test, writes_the_items)
{
    const char bytes[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    {
        data_file file = open_file("OUT.BIN", "wb");
        ASSERT_TRUE(file);
        write_all(bytes, 3, 2, file);
        ASSERT_TRUE(close_file(file));
    }
    EXPECT_EQ(read_file("OUT.BIN"), "abcdef");
}

TEST_F(write_all_test, short_write_is_fatal_error_10)
{
    write_file("READONLY.BIN", "x");
    // Opened for reading only, so the write of 4 bytes cannot succeed.
    data_file file = open_file("READONLY.BIN", "rb");
    ASSERT_TRUE(file);
    const char bytes[4] = {};
    // The key is queued before the call because the fatal error waits for one before it throws.
    push_keys({key_enter});
    testing::internal::CaptureStdout();
    try {
        write_all(bytes, 4, 1, file);
        ADD_FAILURE() << "write_all returned";
    } catch (const program_ended& e) {
        EXPECT_EQ(e.code, 10);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(last_fatal_number(), 10);
    EXPECT_EQ(last_fatal_message(), "Unsuccesful write to disk. Please check!");
}

}  // namespace
