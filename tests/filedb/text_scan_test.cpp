#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filedb/records.h"
#include "filedb/search.h"
#include "filedb/text_scan.h"

namespace {

struct layout {
    size_t record_size;
    std::vector<text_field> fields;
};

// Whether a record holds the text, field by field with the matching rule.
bool holds_text(const layout& l, const uint8_t* record, const std::string& text)
{
    for (const text_field& f : l.fields)
        if (text_matches(get_text(record + f.at, f.width), text))
            return true;
    return false;
}

}  // namespace

TEST(text_scan, every_kernel_marks_the_records_the_matching_rule_finds)
{
    const layout layouts[] = {
        {index_entry_size, {{2, 13}}},
        {file_record_size, {{0, 13}, {33, 43}, {77, 43}}},
        {area_record_size, {{2, 35}}},   // any other size takes the general path
    };
    // Few letters, so that texts are found often, in both cases and next to
    // blanks, NULs and bytes above 127.
    const std::string alphabet = std::string("aAbBzZ .9\x82\xE9") + '\0';
    std::mt19937 rng(7);
    for (const layout& l : layouts) {
        for (size_t count : {size_t{1}, size_t{2}, size_t{3}, size_t{40}, size_t{700}}) {
            std::vector<uint8_t> block(count * l.record_size);
            for (uint8_t& b : block)
                b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : alphabet[rng() % alphabet.size()]);
            for (size_t length = 1; length <= 20; ++length) {
                // Texts taken from the block (folded, cut at a NUL) or made up.
                std::string text;
                const size_t from = rng() % block.size();
                for (size_t i = from; i < block.size() && text.size() < length && block[i] != 0; ++i)
                    text += static_cast<char>(block[i]);
                if (text.empty() || rng() % 4 == 0)
                    for (size_t i = 0; i < length; ++i)
                        text += alphabet[rng() % (alphabet.size() - 1)];
                for (char& c : text)
                    if (c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 'a' + 'A');
                const text_search search = make_text_search(text, l.record_size, l.fields);
                std::vector<bool> expected(count);
                for (size_t r = 0; r < count; ++r)
                    expected[r] = holds_text(l, block.data() + r * l.record_size, text);
                for (scan_kernel kernel : {scan_kernel::vectors, scan_kernel::bytes}) {
                    // The marks start at bit 37 of words already holding other marks.
                    const uint64_t first_bit = 37;
                    std::vector<uint64_t> bits((first_bit + count + 63) / 64 + 1, 0);
                    bits[0] = (uint64_t{1} << first_bit) - 1;
                    mark_matching_records(search, block.data(), count, bits.data(), first_bit, kernel);
                    EXPECT_EQ(bits[0] & ((uint64_t{1} << first_bit) - 1), (uint64_t{1} << first_bit) - 1);
                    for (size_t r = 0; r < count; ++r)
                        ASSERT_EQ((bits[(first_bit + r) / 64] >> ((first_bit + r) % 64)) & 1, expected[r] ? 1u : 0u)
                            << "record size " << l.record_size << ", " << count << " records, record " << r
                            << ", text \"" << text << "\", kernel " << static_cast<int>(kernel);
                    EXPECT_EQ(bits.back(), 0u);
                }
            }
        }
    }
}

TEST(text_scan, an_empty_text_is_in_every_record_and_a_long_one_in_none)
{
    std::vector<uint8_t> block(5 * file_record_size, 0);
    const std::vector<text_field> fields = {{0, 13}, {33, 43}, {77, 43}};
    uint64_t bits = 0;
    mark_matching_records(make_text_search("", file_record_size, fields), block.data(), 5, &bits, 0);
    EXPECT_EQ(bits, 0x1Fu);
    // 43 letters fill a description field to its last byte: more than its text can hold.
    std::fill(block.begin(), block.end(), 'A');
    bits = 0;
    mark_matching_records(make_text_search(std::string(43, 'A'), file_record_size, fields), block.data(), 5, &bits, 0);
    EXPECT_EQ(bits, 0u);
    mark_matching_records(make_text_search(std::string(42, 'A'), file_record_size, fields), block.data(), 5, &bits, 0);
    EXPECT_EQ(bits, 0x1Fu);
    // No block at all marks nothing.
    bits = 0;
    mark_matching_records(make_text_search("A", file_record_size, fields), nullptr, 0, &bits, 0);
    EXPECT_EQ(bits, 0u);
}
