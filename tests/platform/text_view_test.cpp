#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/test_env.h"

namespace {

// The DOS text-mode rules written out plainly: the file ends at its first
// Ctrl-Z, lines end at LF (a last one without LF counts), CRs are dropped,
// a NUL ends the line's text, and at most `limit` characters are kept.
std::vector<std::string> expected_lines(const std::string& bytes, size_t limit)
{
    std::string data = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < data.size()) {
        size_t nl = data.find('\n', i);
        size_t stop = nl == std::string::npos ? data.size() : nl;
        std::string text;
        for (size_t k = i; k < stop && data[k] != '\0'; ++k)
            if (data[k] != '\r') text += data[k];
        if (text.size() > limit) text.resize(limit);
        lines.push_back(text);
        i = stop + 1;
    }
    return lines;
}

uint32_t next_random(uint64_t& seed)
{
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<uint32_t>(seed >> 16);
}

// Lines of 0 to 119 characters until `size` bytes, CR LF ended; one byte in
// `odd_every` (when not 0) is a stray CR, a NUL or a bare LF.
std::string make_text(size_t size, uint32_t odd_every, uint64_t seed)
{
    std::string out;
    while (out.size() < size) {
        size_t len = next_random(seed) % 120;
        for (size_t k = 0; k < len; ++k) {
            if (odd_every != 0 && next_random(seed) % odd_every == 0)
                out += "\r\0\n"[next_random(seed) % 3];
            else
                out += static_cast<char>('a' + next_random(seed) % 26);
        }
        out += "\r\n";
    }
    return out;
}

struct view_case {
    const char* name;
    std::string bytes;
    size_t limit;
};

void PrintTo(const view_case& c, std::ostream* os)
{
    *os << c.name;
}

class text_view_table : public scratch_dir_test, public ::testing::WithParamInterface<view_case> {};

// Lines read as views, as copies, and both taken in turn all follow the rules,
// across the reader's block boundaries.
TEST_P(text_view_table, views_and_copies_follow_the_text_rules)
{
    const view_case& c = GetParam();
    write_file("IN.TXT", c.bytes);
    const std::vector<std::string> expected = expected_lines(c.bytes, c.limit);
    for (int mode = 0; mode < 3; ++mode) {
        text_reader r = open_text_reader("IN.TXT");
        ASSERT_TRUE(r.file);
        std::vector<std::string> got;
        std::string copy;
        std::string_view view;
        for (size_t n = 0;; ++n) {
            bool as_view = mode == 0 || (mode == 2 && n % 2 == 0);
            bool more = as_view ? read_text_view(r, view, c.limit) : read_text_line(r, copy, c.limit);
            if (!more) break;
            got.emplace_back(as_view ? std::string(view) : copy);
        }
        ASSERT_EQ(got.size(), expected.size()) << "mode " << mode;
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "mode " << mode << " line " << i;
        EXPECT_FALSE(read_text_view(r, view, c.limit));
    }
}

const view_case view_cases[] = {
    {"plain_lines_over_many_blocks", make_text(2'600'000, 0, 1), 79},
    {"scattered_cr_nul_lf", make_text(1'300'000, 40, 2), 79},
    {"short_limit", make_text(300'000, 25, 3), 5},
    {"zero_limit", make_text(100'000, 25, 4), 0},
    {"ctrl_z_past_the_first_blocks", make_text(1'200'000, 500, 5) + "ab\r\x1a" + "cd\n", 79},
    {"lone_cr_at_a_block_end", std::string(65535, 'x') + "\r\r\nnext\r", 79},
    {"line_longer_than_a_block", "a\n" + std::string(3'000'000, 'w') + "\r\nz\n", 79},
};

INSTANTIATE_TEST_SUITE_P(text, text_view_table, ::testing::ValuesIn(view_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
