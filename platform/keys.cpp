// Turns the bytes a terminal sends into the (scan code, character code)
// pairs of the PC BIOS keyboard: ASCII keys get their US-layout scan codes,
// the cursor and function key sequences of xterm, VT and the Linux console
// become the extended keys, UTF-8 input becomes code page 437.
#include "platform/platform.h"
#include "platform/scan_codes.h"

namespace {

// US-layout scan codes of the printable ASCII characters 0x20-0x7E.
constexpr uint8_t printable_scan[95] = {
    57, 2, 40, 4, 5, 6, 8, 40, 10, 11, 9, 13, 51, 12, 52, 53,     // space ! " # $ % & ' ( ) * + , - . /
    11, 2, 3, 4, 5, 6, 7, 8, 9, 10,                               // 0-9
    39, 39, 51, 13, 52, 53, 3,                                    // : ; < = > ? @
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,           // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,           // N-Z
    26, 43, 27, 7, 12, 41,                                        // [ \ ] ^ _ `
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,           // a-m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,           // n-z
    26, 43, 27, 41,                                               // { | } ~
};

// Scan codes of the control characters 0x00-0x1F (Ctrl with a letter or symbol).
constexpr uint8_t control_scan[32] = {
    3, 30, 48, 46, 32, 18, 33, 34, 14, 15, 28, 37, 38, 28, 49, 24,
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 1, 43, 27, 7, 12,
};

constexpr key_press extended(uint8_t scan)
{
    return key_press{scan, 0};
}

// The key an Alt combination gives: the scan code of the key alone, character 0.
key_press alt_key(uint8_t ch)
{
    if (ch >= '1' && ch <= '9')
        return extended(static_cast<uint8_t>(120 + ch - '1'));
    if (ch == '0')
        return extended(129);
    if (ch == '-')
        return extended(130);
    if (ch == '=')
        return extended(131);
    return extended(key_for_char(ch).scan);
}

// Final letters of cursor sequences (ESC [ x and ESC O x).
bool cursor_final(uint8_t f, key_press& out)
{
    switch (f) {
    case 'A': out = extended(scan_up); return true;
    case 'B': out = extended(scan_down); return true;
    case 'C': out = extended(scan_right); return true;
    case 'D': out = extended(scan_left); return true;
    case 'H': out = extended(scan_home); return true;
    case 'F': out = extended(scan_end); return true;
    case 'E': case 'G': out = extended(scan_centre); return true;
    case 'P': out = extended(scan_f1); return true;
    case 'Q': out = extended(scan_f1 + 1); return true;
    case 'R': out = extended(scan_f1 + 2); return true;
    case 'S': out = extended(scan_f1 + 3); return true;
    case 'Z': out = key_press{15, 0}; return true;
    default: return false;
    }
}

// The numeric keypad in application mode (ESC O p..y and friends), read as
// the PC keypad with NumLock on: the scan code of the cursor key, the digit
// as character.
bool keypad_final(uint8_t f, key_press& out)
{
    static constexpr uint8_t digit_scan[10] = {scan_ins, scan_end, scan_down, scan_pgdn, scan_left,
                                               scan_centre, scan_right, scan_home, scan_up, scan_pgup};
    if (f >= 'p' && f <= 'y') {
        out = key_press{digit_scan[f - 'p'], static_cast<uint8_t>('0' + (f - 'p'))};
        return true;
    }
    switch (f) {
    case 'n': out = key_press{scan_del, '.'}; return true;
    case 'M': out = key_press{28, 13}; return true;
    case 'j': out = key_press{55, '*'}; return true;
    case 'k': out = key_press{78, '+'}; return true;
    case 'l': out = key_press{51, ','}; return true;
    case 'm': out = key_press{74, '-'}; return true;
    case 'o': out = key_press{53, '/'}; return true;
    case 'X': out = key_press{13, '='}; return true;
    default: return false;
    }
}

// ESC [ number ~ keys.
key_press tilde_key(int number)
{
    switch (number) {
    case 1: case 7: return extended(scan_home);
    case 2: return extended(scan_ins);
    case 3: return extended(scan_del);
    case 4: case 8: return extended(scan_end);
    case 5: return extended(scan_pgup);
    case 6: return extended(scan_pgdn);
    case 11: case 12: case 13: case 14: case 15:
        return extended(static_cast<uint8_t>(scan_f1 + number - 11));
    case 17: case 18: case 19: case 20: case 21:
        return extended(static_cast<uint8_t>(scan_f1 + 5 + number - 17));
    case 23: return extended(scan_f11);
    case 24: return extended(scan_f12);
    default: return key_press{};
    }
}

// A control sequence introduced by ESC [ (already checked); `bytes` starts at the ESC.
size_t decode_csi(std::string_view bytes, bool input_idle, key_press& out)
{
    size_t i = 2;
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (i < bytes.size() && bytes[i] == '[') {
        if (i + 1 >= bytes.size()) {
            if (!input_idle)
                return 0;
            out = {};
            return bytes.size();
        }
        uint8_t f = static_cast<uint8_t>(bytes[i + 1]);
        out = (f >= 'A' && f <= 'E') ? extended(static_cast<uint8_t>(scan_f1 + f - 'A')) : key_press{};
        return i + 2;
    }
    int number = -1;
    bool first_param = true;
    while (i < bytes.size()) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if (b >= 0x40 && b <= 0x7E) {
            out = {};
            if (b == '~')
                out = tilde_key(number);
            else if (!cursor_final(b, out))
                out = {};
            return i + 1;
        }
        if (b < 0x20 || b > 0x3F) {
            // Not a well-formed sequence: drop what was read so far.
            out = {};
            return i;
        }
        if (b >= '0' && b <= '9' && first_param)
            number = (number < 0 ? 0 : number) * 10 + (b - '0');
        else if (b == ';' || b == ':')
            first_param = false;
        ++i;
        if (number > 1000)
            number = 1000;
    }
    if (!input_idle)
        return 0;
    out = {};
    return bytes.size();
}

// ESC O x (SS3): cursor keys, F1-F4 and the keypad; modifier digits are skipped.
size_t decode_ss3(std::string_view bytes, bool input_idle, key_press& out)
{
    size_t i = 2;
    while (i < bytes.size() && (bytes[i] >= '0' && bytes[i] <= '9'))
        ++i;
    if (i >= bytes.size()) {
        if (!input_idle)
            return 0;
        out = {};
        return bytes.size();
    }
    uint8_t f = static_cast<uint8_t>(bytes[i]);
    if (!cursor_final(f, out) && !keypad_final(f, out))
        out = {};
    return i + 1;
}

size_t decode_escape(std::string_view bytes, bool input_idle, key_press& out)
{
    if (bytes.size() == 1) {
        if (!input_idle)
            return 0;
        out = key_press{scan_esc, char_esc};
        return 1;
    }
    uint8_t next = static_cast<uint8_t>(bytes[1]);
    if (next == '[' || next == 'O') {
        if (bytes.size() == 2) {
            if (!input_idle)
                return 0;
            out = alt_key(next);   // Alt-[ or Alt-O typed alone
            return 2;
        }
        return next == '[' ? decode_csi(bytes, input_idle, out) : decode_ss3(bytes, input_idle, out);
    }
    if (next >= 0x20 && next < 0x7F) {
        out = alt_key(next);
        return 2;
    }
    out = key_press{scan_esc, char_esc};
    return 1;
}

size_t decode_utf8(std::string_view bytes, bool input_idle, key_press& out)
{
    uint8_t lead = static_cast<uint8_t>(bytes[0]);
    size_t len;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07;
    } else {
        out = {};
        return 1;
    }
    for (size_t i = 1; i < len; ++i) {
        if (i >= bytes.size()) {
            if (!input_idle)
                return 0;
            out = {};
            return bytes.size();
        }
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        if ((b & 0xC0) != 0x80) {
            out = {};
            return i;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    uint8_t ch = unicode_to_cp437(cp);
    out = ch >= 0x80 ? key_press{0, ch} : key_press{};
    return len;
}

}  // namespace

key_press key_for_char(uint8_t ch)
{
    if (ch == 0x7F)
        return key_press{14, 8};
    if (ch == '\n')
        return key_press{28, 13};
    if (ch < 0x20)
        return key_press{control_scan[ch], ch};
    if (ch < 0x7F)
        return key_press{printable_scan[ch - 0x20], ch};
    return key_press{0, ch};
}

size_t decode_key(std::string_view bytes, bool input_idle, bool utf8, key_press& out)
{
    out = {};
    if (bytes.empty())
        return 0;
    uint8_t b = static_cast<uint8_t>(bytes[0]);
    if (b == char_esc)
        return decode_escape(bytes, input_idle, out);
    if (b < 0x80) {
        out = key_for_char(b);
        return 1;
    }
    if (utf8)
        return decode_utf8(bytes, input_idle, out);
    // Without UTF-8 the top bit is the terminal's meta key: Alt with a letter.
    uint8_t low = b & 0x7F;
    if ((low >= 'a' && low <= 'z') || (low >= 'A' && low <= 'Z'))
        out = alt_key(low);
    else {
        // Other bytes are taken as Latin-1 text.
        uint8_t ch = unicode_to_cp437(b);
        out = ch >= 0x80 ? key_press{0, ch} : key_press{};
    }
    return 1;
}
