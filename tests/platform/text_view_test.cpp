#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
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
// a NUL ends the line's text (or is kept as a character of it), and at most
// `limit` characters are kept.
std::vector<std::string> expected_lines(const std::string& bytes, size_t limit = 79, bool keep_nul = false)
{
    std::string data = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < data.size()) {
        size_t nl = data.find('\n', i);
        size_t stop = nl == std::string::npos ? data.size() : nl;
        std::string text;
        for (size_t k = i; k < stop && (keep_nul || data[k] != '\0'); ++k)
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
// across the reader's block boundaries, with NULs ending lines or kept.
TEST_P(text_view_table, views_and_copies_follow_the_text_rules)
{
    const view_case& c = GetParam();
    write_file("IN.TXT", c.bytes);
    for (int mode = 0; mode < 6; ++mode) {
        const bool keep_nul = mode >= 3;
        const std::vector<std::string> expected = expected_lines(c.bytes, c.limit, keep_nul);
        text_reader r = open_text_reader("IN.TXT");
        ASSERT_TRUE(r.file);
        r.keep_nul = keep_nul;
        std::vector<std::string> got;
        std::string copy;
        std::string_view view;
        for (size_t n = 0;; ++n) {
            bool as_view = mode % 3 == 0 || (mode % 3 == 2 && n % 2 == 0);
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

std::vector<std::string> read_views(text_reader& r)
{
    std::vector<std::string> lines;
    std::string_view view;
    while (read_text_view(r, view, 79)) lines.emplace_back(view);
    return lines;
}

// Plain CR LF lines of 50 to 89 characters up to `size` bytes.
std::string plain_text(size_t size)
{
    std::string out;
    for (size_t n = 0; out.size() < size; ++n) out += std::string(50 + n % 40, static_cast<char>('a' + n % 26)) + "\r\n";
    out.resize(size);
    return out;
}

struct edge_case {
    const char* name;
    const char* bytes;   // put so that its byte `at` is the first byte of the second block
    size_t length;
    size_t at;
};

class text_block_edges : public scratch_dir_test, public ::testing::WithParamInterface<edge_case> {};

// Whatever lies across the end of the first block reads as it does anywhere else.
TEST_P(text_block_edges, bytes_across_a_block_end_follow_the_text_rules)
{
    const edge_case& c = GetParam();
    std::string bytes = plain_text(text_first_block_size - c.at) + std::string(c.bytes, c.length) +
                        plain_text(text_first_block_size / 2) + "last";
    write_file("IN.TXT", bytes);
    text_reader r = open_text_reader("IN.TXT");
    ASSERT_TRUE(r.file);
    EXPECT_EQ(read_views(r), expected_lines(bytes));
}

const edge_case edge_cases[] = {
    {"cr_lf_split", "x\r\ny", 4, 2},
    {"lf_first", "x\ny", 3, 1},
    {"lone_cr_last", "x\rz\r\n", 5, 2},
    {"nul_before_lf_split", "x\0\ny", 4, 2},
    {"ctrl_z_first", "x\x1az\r\n", 5, 1},
    {"line_across", "abcdefgh\r\n", 10, 4},
};

INSTANTIATE_TEST_SUITE_P(text, text_block_edges, ::testing::ValuesIn(edge_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class text_reader_sources : public scratch_dir_test {};

// A pipe is read in blocks like a file: its lines come out the same.
TEST_F(text_reader_sources, a_pipe_is_read_in_blocks)
{
    const std::string bytes("one\r\ntwo\0gone\r\nthree\rfour\nlast", 30);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    FILE* in = fdopen(fds[0], "rb");
    ASSERT_NE(in, nullptr);
    text_reader r = make_text_reader(data_file(in, "pipe"));
    EXPECT_EQ(read_views(r), (std::vector<std::string>{"one", "two", "threefour", "last"}));
}

// A file taken over part-read goes on from where it stands, though it is big enough to map.
TEST_F(text_reader_sources, a_part_read_file_goes_on_from_its_position)
{
    const std::string bytes = "skip me\n" + plain_text(300'000) + "\nend\n";
    write_file("IN.TXT", bytes);
    data_file f = open_file("IN.TXT", "rb");
    ASSERT_TRUE(f);
    char skipped[8];
    ASSERT_EQ(std::fread(skipped, 1, sizeof skipped, f.fp), sizeof skipped);
    text_reader r = make_text_reader(std::move(f));
    EXPECT_EQ(read_views(r), expected_lines(bytes.substr(8)));
}

}  // namespace
