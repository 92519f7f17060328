// The lines of a BBS file list as the import reads them: the columns the
// fields are cut from, the line kinds, and the packing of a file entry's two
// lines into its data record.  Kept inline: this is the per-line work of the
// import, done for every line of lists of millions of lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "filedb/records.h"
#include "platform/platform.h"

namespace list_parse {

constexpr size_t line_limit = 79;          // characters taken per line of the list
constexpr std::string_view area_header_mark = "**** ";

// Columns of the list's lines (counting from 0).
constexpr size_t area_name_col = 5;
constexpr size_t area_name_width = 34;
constexpr size_t name_col = 0;
constexpr size_t name_width = 12;
constexpr size_t size_col = 12;
constexpr size_t size_width = 10;
constexpr size_t colon_col = 6;
constexpr size_t bar_col = 33;
constexpr size_t desc_col = 35;
constexpr size_t desc_width = 42;
constexpr size_t downloads_col = 7;
constexpr size_t downloads_width = 5;
constexpr std::array<size_t, 6> date_cols = {24, 25, 27, 28, 30, 31};
constexpr size_t buffer_cols = 80;         // the line buffer the columns are cut from

namespace layout = record_layout;

static_assert(name_width + 1 == layout::file_name_width && desc_width + 1 == layout::desc_width &&
              date_cols.size() + 1 == layout::date_width);

// The decimal value at the front of a field: leading blanks skipped, then the
// digits up to the first other character; no digits give 0.  A value past
// `limit` is held at `limit`, so no field can overflow its record.  With
// `skip_commas` every comma counts as not there at all, as if the field had
// been stripped of them first.
inline uint32_t field_number(std::string_view text, uint32_t limit, bool skip_commas)
{
    size_t i = 0;
    for (; i < text.size(); ++i) {
        if (text[i] != ' ' && !(skip_commas && text[i] == ',')) break;
    }
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (skip_commas && c == ',') continue;
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > limit) return limit;
    }
    return static_cast<uint32_t>(value);
}

// The largest size stored: the size field is read as unsigned 32-bit
// (size_k), so every size below 4 GiB is kept as it is.
constexpr uint32_t size_limit = UINT32_MAX;
// The largest download count stored: it is shown as a signed 16-bit number.
constexpr uint32_t downloads_limit = INT16_MAX;

// The value of eight digits held one per byte (0 to 9, the first the most
// significant) in the bytes of a 64-bit word, lowest address first.
inline uint32_t eight_digit_value(uint64_t v)
{
    v = v * 10 + (v >> 8);   // each pair of digits in its lower byte
    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    return static_cast<uint32_t>(v);
}

// Sixteen bytes of a line tested at once: a test true of a byte sets all its bits.
using bytes16 = signed char __attribute__((vector_size(16)));
using words2 = uint64_t __attribute__((vector_size(16)));   // the same bytes as two words
constexpr bytes16 byte_numbers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

inline bytes16 load_bytes16(const char* p)
{
    bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether the `width` bytes at p (the byte before them is looked at too) are
// a number column as lists usually hold it: blanks, then digits, where each
// byte of `gaps` past the blanks holds a comma instead.  Its value is then
// that of its digits, the blanks counting as 0.
inline bool plain_number(const char* p, signed char width, bytes16 gaps)
{
    const bytes16 v = load_bytes16(p), blank_before = (load_bytes16(p - 1) == ' ') | (byte_numbers == 0);
    const bytes16 ok = ((v == ' ') & blank_before) | (gaps & (v == ',')) | (~gaps & (v >= '0') & (v <= '9')) |
                       (byte_numbers >= width);
    const auto half = reinterpret_cast<words2>(ok);
    return (half[0] & half[1]) == ~uint64_t{0};
}

// The size column's value: right-aligned in its ten columns, digits grouped in threes
// by commas ("     1,234" .. "99,999,999"), it is read at once; any other form by field_number.
inline uint32_t size_value(const char* field)
{
    static_assert(size_width == 10);
    if (!plain_number(field, size_width, bytes16{0, 0, -1, 0, 0, 0, -1}))
        return field_number(std::string_view(field, size_width), size_limit, true);
    const uint64_t a = get_le64(reinterpret_cast<const uint8_t*>(field));
    const uint64_t b = get_le64(reinterpret_cast<const uint8_t*>(field + 2));
    const uint64_t packed = (a & 0xFFFF) | ((a >> 8) & 0x000000FFFFFF0000ull) | (b & 0xFFFFFF0000000000ull);
    return eight_digit_value(packed & 0x0F0F0F0F0F0F0F0Full);   // a blank's low bits are 0
}

// The downloads column's value: blanks, then digits to its end are read at once; any other form by field_number.
inline uint32_t downloads_value(const char* field)
{
    static_assert(downloads_width == 5);
    if (!plain_number(field, downloads_width, bytes16{}))
        return field_number(std::string_view(field, downloads_width), downloads_limit, false);
    const uint64_t digits = (get_le64(reinterpret_cast<const uint8_t*>(field)) & 0x0F0F0F0F0Full) << 24;
    return std::min(eight_digit_value(digits), downloads_limit);   // three leading zeros
}

// Zeros a field of the record from its first zero on (its last byte is one).
inline void end_at_zero(uint8_t* field, size_t width)
{
    auto* zero = static_cast<uint8_t*>(std::memchr(field, 0, width));
    std::memset(zero, 0, static_cast<size_t>(field + width - zero));
}

// A line of the list laid out as the columns are cut from it: the line's
// characters, then zeros, so that each field is a fixed-size copy; on a line
// too short to reach the last field's column the fields starting past its two
// terminators hold blanks, as in the line buffer.  On a line holding a NUL the
// fields copied are then cut at their first zero.
struct line_copy {
    static constexpr size_t size = 96;
    alignas(16) char text[size] = {};
    std::string_view line;   // the line as copied (points into text: never copied)
    bool has_nul = false;    // a NUL byte among the line's characters ends the fields holding it

    line_copy() = default;
    line_copy(const line_copy&) = delete;
    line_copy& operator=(const line_copy&) = delete;

    void take(const text_reader& reader, std::string_view from)
    {
        const size_t n = from.size();
        line = std::string_view(text, n);   // the copy outlives the reader's view
        if (text_view_room(reader, from) < buffer_cols) {   // the bytes after the line are not there to read
            from.copy(text, n);
            from = line;
        }
        // Eighty bytes copied as they lie, those past the line's end masked to zero.
        const bytes16 length = bytes16{} + static_cast<signed char>(n);
        bytes16 nuls = {};
        for (size_t at = 0; at < buffer_cols; at += 16) {
            const bytes16 inside = byte_numbers + static_cast<signed char>(at) < length;
            const bytes16 bytes = load_bytes16(from.data() + at) & inside;
            nuls |= (bytes == 0) & inside;
            std::memcpy(text + at, &bytes, sizeof bytes);
        }
        const auto half = reinterpret_cast<words2>(nuls);
        has_nul = (half[0] | half[1]) != 0;
        if (n + 1 < desc_col) {
            // Blanks from the date's or else the description's column: the zeros
            // before them end the field the line ends in, and a number reads
            // the same from zeros as from blanks.
            const size_t col = n + 2 <= date_cols[0] ? date_cols[0] : desc_col;
            std::memset(text + col, ' ', buffer_cols - col);
        }
    }

    bool is_area_header() const
    {
        return std::memcmp(text, area_header_mark.data(), area_header_mark.size()) == 0;
    }

    bool is_file_line() const
    {
        return text[bar_col] == '|' && text[colon_col] != ':';
    }

    // A header line's area name: from its column to the line's end or a NUL, at most its width.
    std::string_view area_name() const
    {
        const std::string_view field(text + area_name_col, area_name_width);
        return field.substr(0, field.find('\0'));
    }

    // A text field: `width` characters from `col`, a zero after them.
    void put_text_field(uint8_t* field, size_t col, size_t width) const
    {
        std::memcpy(field, text + col, width);
        field[width] = 0;
    }

    void put_date(uint8_t* field) const
    {
        for (size_t i = 0; i < date_cols.size(); ++i) field[i] = static_cast<uint8_t>(text[date_cols[i]]);
        field[date_cols.size()] = 0;
    }

    // The name, size, date and first description line of a file line.
    void put_first_line(uint8_t* rec) const
    {
        put_text_field(rec + layout::file_name_at, name_col, name_width);
        put_le32(rec + layout::file_size_at, size_value(text + size_col));
        put_date(rec + layout::file_date_at);
        put_text_field(rec + layout::desc_line1_at, desc_col, desc_width);
        rec[layout::reserved1_at] = 0;
        if (has_nul) {
            end_at_zero(rec + layout::file_name_at, layout::file_name_width);
            end_at_zero(rec + layout::file_date_at, layout::date_width);
            end_at_zero(rec + layout::desc_line1_at, layout::desc_width);
        }
    }

    // The downloads, last download date and second description line.
    void put_second_line(uint8_t* rec) const
    {
        put_le16(rec + layout::downloads_at, static_cast<uint16_t>(downloads_value(text + downloads_col)));
        put_date(rec + layout::last_dl_date_at);
        put_text_field(rec + layout::desc_line2_at, desc_col, desc_width);
        rec[layout::reserved2_at] = 0;
        if (has_nul) {
            end_at_zero(rec + layout::last_dl_date_at, layout::date_width);
            end_at_zero(rec + layout::desc_line2_at, layout::desc_width);
        }
    }
};

static_assert(desc_col + desc_width <= buffer_cols && buffer_cols <= line_copy::size);
static_assert(line_limit < buffer_cols, "the copy holds a whole line and its terminator");

// Packs a file entry from its two lines: the data record at `rec` and its
// index entry at `entry`, of area `area` with the record at `offset` (their low 16 and 32 bits).
inline void pack_file_entry(const line_copy& first, const line_copy& second, uint8_t* rec, uint8_t* entry,
                            uint64_t area, uint64_t offset)
{
    first.put_first_line(rec);
    second.put_second_line(rec);
    put_le16(entry + layout::index_area_at, static_cast<uint16_t>(area));
    std::memcpy(entry + layout::index_name_at, rec + layout::file_name_at, layout::file_name_width);
    put_le32(entry + layout::index_offset_at, static_cast<uint32_t>(offset));
}

}  // namespace list_parse
