/*
 * Checks the two-way mapping between code page 437 bytes and Unicode, first on chosen glyphs, then
 * on all 256 codes, then on characters that have no code.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/platform.h"

namespace {

TEST(cp437, glyphs_the_program_draws)
{
    struct glyph {
        uint8_t ch;
        char32_t cp;
    };
    const glyph glyphs[] = {
        {201, U'╔'}, {187, U'╗'}, {200, U'╚'}, {188, U'╝'}, {186, U'║'}, {205, U'═'},
        {218, U'┌'}, {217, U'┘'}, {179, U'│'}, {196, U'─'}, {213, U'╒'}, {190, U'╛'},
        {176, U'░'}, {177, U'▒'}, {178, U'▓'}, {219, U'█'}, {254, U'■'}, {24, U'↑'},
        {25, U'↓'}, {1, U'☺'}, {0x7F, U'⌂'}, {130, U'é'}, {128, U'Ç'}, {225, U'ß'},
        {227, U'π'}, {241, U'±'}, {255, 0x00A0}, {'A', U'A'}, {' ', U' '},
    };
    for (const glyph& g : glyphs) {
        EXPECT_EQ(cp437_to_unicode(g.ch), g.cp) << int(g.ch);
        EXPECT_EQ(unicode_to_cp437(g.cp), g.ch) << int(g.ch);
    }
}

TEST(cp437, table_is_a_bijection_on_all_codes)
{
    std::set<char32_t> seen;
    for (int c = 0; c < 256; ++c) {
        char32_t cp = cp437_to_unicode(static_cast<uint8_t>(c));
        // insert reports false for a character already seen, so two codes sharing a glyph fail
        // here.
        EXPECT_TRUE(seen.insert(cp).second) << "duplicate glyph for " << c;
        EXPECT_EQ(unicode_to_cp437(cp), c);
    }
}

TEST(cp437, characters_without_a_code_give_zero)
{
    // Zero is also what code 0's own character gives, as the round trip over all codes shows, so a
    // zero result alone does not mean "no code".
    EXPECT_EQ(unicode_to_cp437(U'€'), 0);
    EXPECT_EQ(unicode_to_cp437(U'ł'), 0);
    EXPECT_EQ(unicode_to_cp437(0x1F600), 0);
}

}  // namespace
