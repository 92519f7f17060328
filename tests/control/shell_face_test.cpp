// The shell commands' lines: aligned columns with and without the header,
// tab-separated fields, and code page 437 in and out of UTF-8.
#include <string>

#include <gtest/gtest.h>

#include "control/shell_face.h"

namespace {

const std::vector<shell_column> columns = {{"BBS", 8, false}, {"AREA", 4, true}, {"FILE", 0, false}};

TEST(shell_face, aligned_columns_pad_each_field_but_the_last)
{
    shell_table t = make_shell_table(columns, false, false, true);
    add_shell_row(t, {"MYBBS", "12", "DOOM.ZIP"});
    // A field longer than its column pushes the rest along, uncut.
    add_shell_row(t, {"LONGERBBSID", "12345", "X"});
    EXPECT_EQ(t.out, "BBS      AREA FILE\n"
                     "MYBBS      12 DOOM.ZIP\n"
                     "LONGERBBSID 12345 X\n");
    shell_table bare = make_shell_table(columns, false, false, false);
    add_shell_row(bare, {"MYBBS", "1", ""});
    EXPECT_EQ(bare.out, "MYBBS       1\n");
}

TEST(shell_face, tab_separated_fields_have_no_header_and_no_tab_inside)
{
    shell_table t = make_shell_table(columns, true, false, true);
    add_shell_row(t, {"MYBBS", "12", "A\tB\nC"});
    add_shell_row(t, {"", "", ""});
    EXPECT_EQ(t.out, "MYBBS\t12\tA B C\n\t\t\n");
}

TEST(shell_face, code_page_437_becomes_utf8_or_stays_as_stored)
{
    const std::string cp437 = "M\x81ller \xC9\xCD\xBB \x01";
    std::string utf8;
    append_shell_text(utf8, cp437, true);
    EXPECT_EQ(utf8, "M\u00FCller \u2554\u2550\u2557 \u263A");
    std::string raw;
    append_shell_text(raw, cp437, false);
    EXPECT_EQ(raw, cp437);

    // Aligned under UTF-8 by characters, not bytes.
    shell_table t = make_shell_table({{"NAME", 8, false}, {"X", 0, false}}, false, true, false);
    add_shell_row(t, {"M\x81ller", "1"});
    EXPECT_EQ(t.out, "M\u00FCller   1\n");
}

TEST(shell_face, typed_text_is_taken_back_to_code_page_437)
{
    std::string out;
    EXPECT_TRUE(shell_text_to_cp437("M\u00FCller \u2554", true, out));
    EXPECT_EQ(out, "M\x81ller \xC9");
    EXPECT_TRUE(shell_text_to_cp437("M\x81ller", false, out));
    EXPECT_EQ(out, "M\x81ller");
    // No code page 437 character, and a broken UTF-8 sequence.
    EXPECT_FALSE(shell_text_to_cp437("\u4E2D", true, out));
    EXPECT_FALSE(shell_text_to_cp437("M\x81ller", true, out));
}

}  // namespace
