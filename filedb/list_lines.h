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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The character in a column of the line buffer: after a line of length L the
// buffer holds the line, terminators at L and L + 1, and blanks after them.
inline char column_char(std::string_view line, size_t col)
{
    if (col < line.size()) return line[col];
    if (col <= line.size() + 1) return '\0';
    return ' ';
}

// A text field cut from the line buffer: from `col`, `width` characters at
// most, ending at the first terminator.  A NUL byte of the line stands in its
// column as a terminator: it ends a field that holds it, and no other.
inline std::string_view column_field(std::string_view line, size_t col, size_t width)
{
    static constexpr char blanks[buffer_cols + 1] =
        "                                                                                ";
    if (col < line.size()) {
        std::string_view text = line.substr(col, width);
        return text.substr(0, text.find('\0'));
    }
    if (col <= line.size() + 1 || col >= buffer_cols) return {};
    return std::string_view(blanks, std::min(width, buffer_cols - col));
}

// Stores a field's text in its fixed place of a record: the text, then zeros
// to the field's end.  The texts cut by column_field hold no NUL and are always
// shorter than their field (checked below), so nothing is cut here.
inline void put_field(uint8_t* p, size_t width, std::string_view text)
{
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    std::memset(p + text.size(), 0, width - text.size());
}

namespace layout = record_layout;

static_assert(name_width < layout::file_name_width && desc_width < layout::desc_width && date_cols.size() < layout::date_width);

// Stores a six-character date from its three two-column parts; a terminator ends it.
inline void put_column_date(std::string_view line, uint8_t* field)
{
    char date[date_cols.size()];
    size_t n = 0;
    for (size_t col : date_cols) {
        char c = column_char(line, col);
        if (c == '\0') break;
        date[n++] = c;
    }
    put_field(field, layout::date_width, std::string_view(date, n));
}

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

// A count or number kept wide while importing, stored in a 16-bit field (low 16 bits).
inline int16_t low16(uint64_t v)
{
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

// A data file position stored in a 32-bit field (low 32 bits).
inline int32_t low32(uint64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFFu));
}

// The value of eight digits held one per byte (0 to 9, the first the most
// significant) in the bytes of a 64-bit word, lowest address first.
inline uint32_t eight_digit_value(uint64_t v)
{
    v = v * 10 + (v >> 8);   // each pair of digits in its lower byte
    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    return static_cast<uint32_t>(v);
}

// Eight bytes of a line as one number, the first the lowest.
inline uint64_t load_le64(const char* p)
{
    return get_le64(reinterpret_cast<const uint8_t*>(p));
}

#if defined(__SSE2__)
// Bit i set for each byte i of the 16 at p that is a digit, a blank, a comma.
struct digit_marks {
    unsigned digits, blanks, commas;
};

inline digit_marks mark_digits(const char* p)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i value = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
    return {static_cast<unsigned>(_mm_movemask_epi8(digit)),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))))};
}
#endif

// The size column as lists usually hold it: right-aligned in its ten
// columns, digits grouped in threes by commas ("     1,234" .. "99,999,999").
// Blanks may lead; columns 2 and 6 of the field hold a blank or a comma,
// every other column after the blanks a digit.  Then its value is that of
// the eight other columns, blanks counting as 0.  False for any other form.
inline bool plain_size_value(const char* field, uint32_t& value)
{
    static_assert(size_width == 10);
#if defined(__SSE2__)
    digit_marks m = mark_digits(field);
    constexpr unsigned all = 0x3FF, gaps = 0x44;
    unsigned blanks = m.blanks & all, commas = m.commas & all, digits = m.digits & all;
    if ((digits | blanks | commas) != all || (blanks & (blanks + 1)) != 0 || (commas & ~gaps) != 0 ||
        (digits & gaps) != 0)
        return false;
    uint64_t a = load_le64(field), b = load_le64(field + 2);
    uint64_t packed = (a & 0xFFFF) | ((a >> 8) & 0x000000FFFFFF0000ull) | (b & 0xFFFFFF0000000000ull);
    value = eight_digit_value(packed & 0x0F0F0F0F0F0F0F0Full);   // a blank's low bits are 0
    return true;
#else
    (void)field;
    (void)value;
    return false;
#endif
}

// The downloads column as lists usually hold it: blanks, then digits to its end.
inline bool plain_downloads_value(const char* field, uint32_t& value)
{
    static_assert(downloads_width == 5);
#if defined(__SSE2__)
    digit_marks m = mark_digits(field);
    constexpr unsigned all = 0x1F;
    unsigned blanks = m.blanks & all;
    if (((m.digits | blanks) & all) != all || (blanks & (blanks + 1)) != 0) return false;
    uint64_t digits = (load_le64(field) & 0x0F0F0F0F0Full) << 24;   // three leading zeros
    uint32_t v = eight_digit_value(digits);
    value = std::min(v, downloads_limit);
    return true;
#else
    (void)field;
    (void)value;
    return false;
#endif
}

// A line of the list laid out as the columns are cut from it: the line's
// characters, then zeros.  A field starting inside the line (or at its end,
// where the line buffer holds its terminators) is then a fixed-size copy
// ended by the first zero; a field starting past that, on a short line, is
// blanks, and those lines go through column_field instead.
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
        size_t n = from.size();
        line = std::string_view(text, n);   // the copy outlives the reader's view
#if defined(__SSE2__)
        if (text_view_room(reader, from) >= buffer_cols) {
            // Eighty bytes copied as they lie, those past the line's end masked to zero.
            const __m128i length = _mm_set1_epi8(static_cast<char>(n));
            __m128i column = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            const __m128i step = _mm_set1_epi8(16);
            __m128i nuls = _mm_setzero_si128();
            for (size_t at = 0; at < buffer_cols; at += 16) {
                __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from.data() + at));
                __m128i inside = _mm_cmplt_epi8(column, length);
                _mm_store_si128(reinterpret_cast<__m128i*>(text + at), _mm_and_si128(bytes, inside));
                nuls = _mm_or_si128(nuls, _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), inside));
                column = _mm_add_epi8(column, step);
            }
            has_nul = _mm_movemask_epi8(nuls) != 0;
            return;
        }
#else
        (void)reader;
#endif
        std::memset(text, 0, buffer_cols);
        if (n > 0) std::memcpy(text, from.data(), n);
        has_nul = std::memchr(text, 0, n) != nullptr;
    }

    bool is_area_header() const
    {
        return std::memcmp(text, area_header_mark.data(), area_header_mark.size()) == 0;
    }

    bool is_file_line() const
    {
        return text[bar_col] == '|' && text[colon_col] != ':';
    }

    // A text field: `width` characters from `col`, a zero after them (a line holding no NUL).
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

    // Whether every field of a line reaches no further than its end and the
    // two terminators after it (the desc column is the last to start).
    bool fields_inside() const { return line.size() + 1 >= desc_col; }

    // The name, size, date and first description line of a file line.
    void put_first_line(uint8_t* rec) const
    {
        if (!fields_inside() || has_nul) {
            put_field(rec + layout::file_name_at, layout::file_name_width, column_field(line, name_col, name_width));
            put_le32(rec + layout::file_size_at, field_number(column_field(line, size_col, size_width), size_limit, true));
            put_column_date(line, rec + layout::file_date_at);
            put_field(rec + layout::desc_line1_at, layout::desc_width, column_field(line, desc_col, desc_width));
        } else {
            put_text_field(rec + layout::file_name_at, name_col, name_width);
            uint32_t size = 0;
            if (!plain_size_value(text + size_col, size)) size = field_number(std::string_view(text + size_col, size_width), size_limit, true);
            put_le32(rec + layout::file_size_at, size);
            put_date(rec + layout::file_date_at);
            put_text_field(rec + layout::desc_line1_at, desc_col, desc_width);
        }
        rec[layout::reserved1_at] = 0;
    }

    // The downloads, last download date and second description line.
    void put_second_line(uint8_t* rec) const
    {
        if (!fields_inside() || has_nul) {
            uint32_t downloads = field_number(column_field(line, downloads_col, downloads_width), downloads_limit, false);
            put_le16(rec + layout::downloads_at, static_cast<uint16_t>(downloads));
            put_column_date(line, rec + layout::last_dl_date_at);
            put_field(rec + layout::desc_line2_at, layout::desc_width, column_field(line, desc_col, desc_width));
        } else {
            uint32_t downloads = 0;
            if (!plain_downloads_value(text + downloads_col, downloads))
                downloads = field_number(std::string_view(text + downloads_col, downloads_width), downloads_limit, false);
            put_le16(rec + layout::downloads_at, static_cast<uint16_t>(downloads));
            put_date(rec + layout::last_dl_date_at);
            put_text_field(rec + layout::desc_line2_at, desc_col, desc_width);
        }
        rec[layout::reserved2_at] = 0;
    }
};

static_assert(desc_col + desc_width <= buffer_cols && buffer_cols <= line_copy::size);
static_assert(line_limit < buffer_cols, "the copy holds a whole line and its terminator");

// Packs a file entry from its two lines: the data record at `rec` and its
// index entry at `entry`, of area `area` (low 16 bits) with the record at `offset`.
inline void pack_file_entry(const line_copy& first, const line_copy& second, uint8_t* rec, uint8_t* entry,
                            uint64_t area, uint64_t offset)
{
    first.put_first_line(rec);
    second.put_second_line(rec);
    put_le16(entry + layout::index_area_at, static_cast<uint16_t>(low16(area)));
    std::memcpy(entry + layout::index_name_at, rec + layout::file_name_at, layout::file_name_width);
    put_le32(entry + layout::index_offset_at, static_cast<uint32_t>(low32(offset)));
}

}  // namespace list_parse
