/*
 * Checks how raw terminal bytes become PC scan code and character pairs. A table drives decode_key
 * through complete, incomplete and unknown sequences, and each row runs as a test of its own. The
 * last test ties decode_key to key_for_char: both must give a letter the same scan code.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

struct decode_case {
    const char* name;
    std::string bytes;
    // True when no further bytes are expected, which settles a lone Esc: idle makes it the Esc
    // key, otherwise it may begin a sequence and the decoder waits.
    bool idle;
    bool utf8;
    // Bytes consumed. Zero asks the caller to come back with more input; a nonzero count with scan
    // and ch both zero means the bytes were dropped.
    size_t used;
    uint8_t scan;
    uint8_t ch;
};

class decode_table : public ::testing::TestWithParam<decode_case> {};

TEST_P(decode_table, gives_the_pc_key)
{
    const decode_case& c = GetParam();
    // The odd starting values show that decode_key writes both fields whenever it consumes
    // something.
    key_press key{99, 99};
    EXPECT_EQ(decode_key(c.bytes, c.idle, c.utf8, key), c.used);
    if (c.used != 0) {
        EXPECT_EQ(key.scan, c.scan);
        EXPECT_EQ(key.ch, c.ch);
    }
}

// Some rows worked through: "\x1b[24;2~" is seven bytes and gives F12 with its shift modifier
// ignored. Byte 0xe5 without UTF-8 is 'e' (0x65) plus the high bit, hence Alt-E. The euro sign
// uses three bytes but has no code, so it yields an empty key. Alt-E and Alt-C split their
// literals because e and c are hex digits and would extend the \x1b escape.
const decode_case cases[] = {
    {"lone_esc_idle", "\x1b", true, true, 1, 1, 27},
    {"lone_esc_busy_waits", "\x1b", false, true, 0, 0, 0},
    {"esc_then_esc", "\x1b\x1b[A", false, true, 1, 1, 27},
    {"alt_e", "\x1b" "e", false, true, 2, 18, 0},
    {"alt_s_upper", "\x1bS", false, true, 2, 31, 0},
    {"alt_c", "\x1b" "c", false, true, 2, 46, 0},
    {"alt_r", "\x1br", false, true, 2, 19, 0},
    {"meta_bit_alt_e", "\xe5", false, false, 1, 18, 0},
    {"del_byte_is_backspace", "\x7f", false, true, 1, 14, 8},
    {"ctrl_h_is_backspace", "\x08", false, true, 1, 14, 8},
    {"cr_is_enter", "\r", false, true, 1, 28, 13},
    {"lf_is_enter", "\n", false, true, 1, 28, 13},
    {"tab", "\t", false, true, 1, 15, 9},
    {"shift_tab", "\x1b[Z", false, true, 3, 15, 0},
    {"ctrl_c", "\x03", false, true, 1, 46, 3},
    {"digit_seven_not_home", "7", false, true, 1, 8, 55},
    {"small_a", "a", false, true, 1, 30, 97},
    {"capital_a", "A", false, true, 1, 30, 65},
    {"space", " ", false, true, 1, 57, 32},
    {"keypad_home_app_mode", "\x1bOw", false, true, 3, 71, '7'},
    {"csi_home", "\x1b[H", false, true, 3, 71, 0},
    {"ss3_home", "\x1bOH", false, true, 3, 71, 0},
    {"tilde_home", "\x1b[1~", false, true, 4, 71, 0},
    {"tilde_end", "\x1b[4~", false, true, 4, 79, 0},
    {"csi_end", "\x1b[F", false, true, 3, 79, 0},
    {"up", "\x1b[A", false, true, 3, 72, 0},
    {"down_ss3", "\x1bOB", false, true, 3, 80, 0},
    {"right_ctrl_modifier", "\x1b[1;5C", false, true, 6, 77, 0},
    {"left", "\x1b[D", false, true, 3, 75, 0},
    {"pgup", "\x1b[5~", false, true, 4, 73, 0},
    {"pgdn", "\x1b[6~", false, true, 4, 81, 0},
    {"ins", "\x1b[2~", false, true, 4, 82, 0},
    {"del", "\x1b[3~", false, true, 4, 83, 0},
    {"f1_ss3", "\x1bOP", false, true, 3, 59, 0},
    {"f4_ss3", "\x1bOS", false, true, 3, 62, 0},
    {"f1_vt", "\x1b[11~", false, true, 5, 59, 0},
    {"f5", "\x1b[15~", false, true, 5, 63, 0},
    {"f6", "\x1b[17~", false, true, 5, 64, 0},
    {"f8", "\x1b[19~", false, true, 5, 66, 0},
    {"f10", "\x1b[21~", false, true, 5, 68, 0},
    {"f11", "\x1b[23~", false, true, 5, 133, 0},
    {"f12_shifted", "\x1b[24;2~", false, true, 7, 134, 0},
    {"linux_console_f2", "\x1b[[B", false, true, 4, 60, 0},
    {"keypad_enter", "\x1bOM", false, true, 3, 28, 13},
    {"utf8_e_acute", "\xc3\xa9", false, true, 2, 0, 130},
    {"utf8_box_corner", "\xe2\x95\x94", false, true, 3, 0, 201},
    {"utf8_without_cp437_dropped", "\xe2\x82\xac", false, true, 3, 0, 0},
    {"unknown_tilde_dropped", "\x1b[99~", false, true, 5, 0, 0},
    {"only_first_key_used", "ab", false, true, 1, 30, 97},
    {"incomplete_csi_waits", "\x1b[1", false, true, 0, 0, 0},
    {"incomplete_ss3_waits", "\x1bO", false, true, 0, 0, 0},
    {"incomplete_tilde_waits", "\x1b[2", false, true, 0, 0, 0},
    {"incomplete_utf8_waits", "\xc3", false, true, 0, 0, 0},
    {"incomplete_csi_idle_dropped", "\x1b[1", true, true, 3, 0, 0},
    {"incomplete_utf8_idle_dropped", "\xc3", true, true, 1, 0, 0},
    {"stray_continuation_dropped", "\x80", false, true, 1, 0, 0},
};

// The row name becomes the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(keys, decode_table, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(decode_key, empty_input_gives_nothing)
{
    // Starts nonzero to show that empty input clears the key as well as consuming nothing.
    key_press key{5, 5};
    EXPECT_EQ(decode_key("", true, true, key), 0u);
    EXPECT_EQ(key.scan, 0);
    EXPECT_EQ(key.ch, 0);
}

TEST(key_for_char, letters_share_one_scan_code_plain_shifted_ctrl_and_alt)
{
    // Small letters only: Esc followed by a capital O starts a longer sequence, so decode_key
    // would wait for a third byte.
    for (char c = 'a'; c <= 'z'; ++c) {
        uint8_t scan = key_for_char(static_cast<uint8_t>(c)).scan;
        EXPECT_EQ(key_for_char(static_cast<uint8_t>(c - 32)).scan, scan) << c;
        std::string alt = std::string("\x1b") + c;
        key_press k;
        ASSERT_EQ(decode_key(alt, false, true, k), 2u);
        EXPECT_EQ(k.scan, scan) << c;
        EXPECT_EQ(k.ch, 0) << c;
        // Ctrl-H, I, J and M arrive as Backspace, Tab and Enter.
        if (c != 'h' && c != 'i' && c != 'j' && c != 'm') {
            // Subtracting 96 gives the control code, for example 'c' (99) becomes 3.
            key_press ctrl = key_for_char(static_cast<uint8_t>(c - 96));
            EXPECT_EQ(ctrl.scan, scan) << c;
            EXPECT_EQ(ctrl.ch, c - 96) << c;
        }
    }
    const key_press others[] = {key_for_char(27), key_for_char('1'), key_for_char('0'),
                                key_for_char('!'), key_for_char('/'), key_for_char('~')};
    // '1' and '!' both expect 2, being the same key plain and shifted.
    const uint8_t scans[] = {1, 2, 11, 2, 53, 41};
    for (size_t i = 0; i < std::size(scans); ++i)
        EXPECT_EQ(others[i].scan, scans[i]) << i;
}

}  // namespace
