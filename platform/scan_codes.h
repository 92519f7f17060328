// The PC BIOS scan codes and character codes of the keys the program names,
// shared by the key decoder, the dialogs and the list screens.
#pragma once

#include <cstdint>

// Plain compile-time constants in two sets that must not be mixed: scan codes say which key was
// pressed, character codes what it types, so Esc is 1 in one and 27 in the other.
inline constexpr uint8_t scan_esc = 1;
inline constexpr uint8_t scan_backspace = 14;
inline constexpr uint8_t scan_tab = 15;
// In the BIOS scheme an Alt code is the letter key's own scan code, so 18 alone also fits a plain
// E; the character code tells them apart.
inline constexpr uint8_t scan_alt_e = 18;
inline constexpr uint8_t scan_alt_r = 19;
inline constexpr uint8_t scan_enter = 28;
inline constexpr uint8_t scan_alt_s = 31;
inline constexpr uint8_t scan_alt_c = 46;
inline constexpr uint8_t scan_f1 = 59;
inline constexpr uint8_t scan_f2 = 60;
inline constexpr uint8_t scan_f6 = 64;
inline constexpr uint8_t scan_f7 = 65;
inline constexpr uint8_t scan_f8 = 66;
inline constexpr uint8_t scan_f10 = 68;
inline constexpr uint8_t scan_home = 71;
inline constexpr uint8_t scan_up = 72;
inline constexpr uint8_t scan_pgup = 73;
inline constexpr uint8_t scan_left = 75;
inline constexpr uint8_t scan_centre = 76;
inline constexpr uint8_t scan_right = 77;
inline constexpr uint8_t scan_end = 79;
inline constexpr uint8_t scan_down = 80;
inline constexpr uint8_t scan_pgdn = 81;
inline constexpr uint8_t scan_ins = 82;
inline constexpr uint8_t scan_del = 83;
// Not reachable by counting on from F1: F10 is 59 + 9 = 68, but F11 jumps to 133.
inline constexpr uint8_t scan_f11 = 133;
inline constexpr uint8_t scan_f12 = 134;

inline constexpr uint8_t char_tab = 9;
inline constexpr uint8_t char_enter = 13;
inline constexpr uint8_t char_esc = 27;
inline constexpr uint8_t char_space = 32;
