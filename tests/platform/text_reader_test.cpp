/*
 * Writes byte strings to a file and reads them back line by line, checking the DOS text rules: the
 * first Ctrl-Z ends the text, CRs vanish, a NUL hides the rest of its line, and a line is cut at a
 * limit. A table holds the small cases, and separate tests cover lines across block boundaries,
 * other limits and a missing file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_env.h"

namespace {

struct reader_case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class text_reader_table : public scratch_dir_test,
                          public ::testing::WithParamInterface<reader_case> {};

std::vector<std::string> read_all(const std::string& path, size_t limit = 79)
{
    text_reader r = open_text_reader(path);
    std::vector<std::string> lines;
    std::string line;
    while (read_text_line(r, line, limit))
        lines.push_back(line);
    return lines;
}

TEST_P(text_reader_table, reads_lines_as_dos_text_mode)
{
    const reader_case& c = GetParam();
    write_file("IN.TXT", c.bytes);
    // The file is written as IN.TXT and opened as in.txt, so the name lookup must ignore case too.
    EXPECT_EQ(read_all("in.txt"), c.lines);
}

// The NUL row gives its length, as the literal would otherwise stop at the NUL. In the last row 78
// y's and the z make 79 kept characters; the three CRs take no room and the q is cut.
const reader_case reader_cases[] = {
    {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
    {"lf_only", "one\ntwo\n", {"one", "two"}},
    {"cr_only_is_one_line", "one\rtwo\r", {"onetwo"}},
    {"cr_inside", "a\rb\r\r\nc", {"ab", "c"}},
    {"last_line_without_lf", "one\ntwo", {"one", "two"}},
    {"ctrl_z_in_the_middle", "one\ntw\x1ao\nthree\n", {"one", "tw"}},
    {"ctrl_z_after_line_end", "one\r\n\x1a", {"one"}},
    {"empty_lines", "\n\r\n\n", {"", "", ""}},
    {"empty_file", "", {}},
    {"nul_ends_the_text", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
    {"long_line_cut", std::string(200, 'x') + "\nnext\n", {std::string(79, 'x'), "next"}},
    {"lone_cr_after_the_last_lf", "one\n\r", {"one"}},
    {"crs_after_the_last_lf", "one\r\n\r\r", {"one"}},
    {"only_a_cr", "\r", {}},
    {"cr_then_lf_is_an_empty_line", "one\n\r\n", {"one", ""}},
    {"cr_before_ctrl_z", "one\n\r\x1a", {"one"}},
    {"cr_not_counted", std::string(78, 'y') + "\r\r\rzq\n", {std::string(78, 'y') + "z"}},
};

INSTANTIATE_TEST_SUITE_P(text, text_reader_table, ::testing::ValuesIn(reader_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class text_reader_misc : public scratch_dir_test {};

TEST_F(text_reader_misc, lines_across_block_boundaries)
{
    // Lines of 9 characters plus CRLF: some straddle every 256 KiB block.
    std::string bytes;
    // Each line takes 11 bytes, and 262144 = 11 * 23831 + 3, so the first block boundary falls
    // three bytes into a line.
    const int count = 70000;
    for (int i = 0; i < count; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "L%08d\r\n", i);
        bytes += buf;
    }
    // This line is longer than a block: the reader must skip all of its excess before "tail" can
    // come out as the next line.
    bytes += std::string(300000, 'w') + "\ntail";
    write_file("BIG.TXT", bytes);
    std::vector<std::string> lines = read_all("BIG.TXT");
    ASSERT_EQ(lines.size(), static_cast<size_t>(count) + 2);
    for (int i = 0; i < count; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "L%08d", i);
        ASSERT_EQ(lines[static_cast<size_t>(i)], buf);
    }
    EXPECT_EQ(lines[count], std::string(79, 'w'));
    EXPECT_EQ(lines[count + 1], "tail");
}

TEST_F(text_reader_misc, other_limits_and_missing_files)
{
    write_file("A.TXT", "abcdef\n");
    EXPECT_EQ(read_all("A.TXT", 3), std::vector<std::string>{"abc"});
    text_reader missing = open_text_reader("NOPE.TXT");
    EXPECT_FALSE(missing.file);
    std::string line = "stale";
    EXPECT_FALSE(read_text_line(missing, line));
}

}  // namespace
