// Finding a text in the text fields of fixed-size records.  A block of
// records is looked through once, as it was read: 64 places at a time (then
// 16) are tested for the text's first character and, as many bytes further
// on, its last one (each letter in either case); only where both stand is
// the rest compared, folded byte by byte, and the place checked to lie inside
// the text of one field (before the field's first NUL and its last byte).  A
// record found is not looked at further.
#include "filedb/text_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "filedb/records.h"

namespace {

inline uint8_t fold(uint8_t ch)
{
    return static_cast<uint8_t>(ch - (static_cast<uint8_t>(ch - 'a') < 26 ? 'a' - 'A' : 0));
}

// The record size: fixed at compile time for the two scanned layouts (so the
// division by it is a multiplication), else the search's own.
template <size_t fixed>
inline size_t record_size_of(const text_search& s)
{
    return fixed != 0 ? fixed : s.record_size;
}

inline void set_bit(uint64_t* bits, uint64_t bit)
{
    bits[bit >> 6] |= uint64_t{1} << (bit & 63);
}

// Whether the whole text stands at byte `pos` of the block, inside the text
// of one field; its first and last characters are known to be there.
template <size_t fixed>
inline bool match_at(const text_search& s, const uint8_t* block, size_t pos)
{
    const size_t size = record_size_of<fixed>(s);
    const size_t record = pos / size;
    const size_t in_record = pos - record * size;
    const uint8_t field_number = s.field_of[in_record];
    if (field_number == 0)
        return false;
    const text_field& field = s.fields[field_number - 1];
    const size_t length = s.text.size();
    if (in_record + length > field.at + field.width - 1)
        return false;
    for (size_t k = 1; k + 1 < length; ++k)
        if (fold(block[pos + k]) != static_cast<uint8_t>(s.text[k]))
            return false;
    // The matched bytes hold no NUL (the text has none): the field's text
    // reaches past them unless a NUL stands before them.
    const uint8_t* field_start = block + record * size + field.at;
    return in_record == field.at || std::memchr(field_start, 0, in_record - field.at) == nullptr;
}

// Marks the record holding the match at `at`; gives the end of that record,
// where the search goes on.
template <size_t fixed>
inline size_t mark_found(const text_search& s, size_t at, uint64_t* bits, uint64_t first_bit)
{
    const size_t size = record_size_of<fixed>(s);
    const size_t record = at / size;
    set_bit(bits, first_bit + record);
    return (record + 1) * size;
}

// Looks at every place from `pos` one by one.
template <size_t fixed>
void mark_tail(const text_search& s, const uint8_t* block, size_t bytes, size_t pos, uint64_t* bits,
               uint64_t first_bit)
{
    const size_t last = s.text.size() - 1;
    while (pos + last < bytes) {
        if ((block[pos] | s.first_mask) == s.first_value && (block[pos + last] | s.last_mask) == s.last_value &&
            match_at<fixed>(s, block, pos))
            pos = mark_found<fixed>(s, pos, bits, first_bit);
        else
            ++pos;
    }
}

// 16 bytes handled as one: the compiler's vector types, which become the
// processor's vector instructions (SSE2 on x86-64) without naming them.
typedef uint8_t byte_vector __attribute__((vector_size(16)));
typedef char char_vector __attribute__((vector_size(16)));

inline byte_vector load_vector(const uint8_t* p)
{
    byte_vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The places of a vector of compare results (each byte all ones or none) as
// bits 0 to 15, in memory order.
inline uint64_t place_bits(byte_vector found)
{
#if defined(__SSE2__)
    return static_cast<uint16_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<char_vector>(found)));
#else
    uint64_t lanes[2];
    std::memcpy(lanes, &found, sizeof lanes);
    // The top bit of each byte gathered into the top byte of the product.
    constexpr uint64_t gather = 0x0002040810204081ull;
    return (((lanes[0] & 0x8080808080808080ull) * gather) >> 56) |
           ((((lanes[1] & 0x8080808080808080ull) * gather) >> 56) << 8);
#endif
}

// Whether any byte of a vector of compare results is set.
inline bool any_place(byte_vector found)
{
    uint64_t lanes[2];
    std::memcpy(lanes, &found, sizeof lanes);
    return (lanes[0] | lanes[1]) != 0;
}

// Tests `vectors` x 16 places at a time from `pos`, as long as they fit;
// gives the place the next, shorter steps go on from.  `skip_to` is the end
// of the last record found, before which nothing is looked at again.
template <size_t fixed, size_t vectors>
size_t mark_vectors(const text_search& s, const uint8_t* block, size_t bytes, size_t pos, size_t& skip_to,
                    uint64_t* bits, uint64_t first_bit)
{
    static_assert(vectors * sizeof(byte_vector) <= 64, "the places of one step fit a word");
    constexpr size_t step = vectors * sizeof(byte_vector);
    const size_t last = s.text.size() - 1;
    const byte_vector first_mask = byte_vector{} + s.first_mask;
    const byte_vector first_value = byte_vector{} + s.first_value;
    const byte_vector last_mask = byte_vector{} + s.last_mask;
    const byte_vector last_value = byte_vector{} + s.last_value;
    for (; pos + last + step <= bytes; pos += step) {
        byte_vector found[vectors];
        byte_vector any{};
        for (size_t k = 0; k < vectors; ++k) {
            const byte_vector a = load_vector(block + pos + k * sizeof(byte_vector));
            const byte_vector b = load_vector(block + pos + last + k * sizeof(byte_vector));
            const auto both = ((a | first_mask) == first_value) & ((b | last_mask) == last_value);
            found[k] = reinterpret_cast<byte_vector>(both);
            any |= found[k];
        }
        if (!any_place(any))
            continue;
        uint64_t hits = 0;
        for (size_t k = 0; k < vectors; ++k)
            hits |= place_bits(found[k]) << (k * sizeof(byte_vector));
        while (hits != 0) {
            const size_t at = pos + static_cast<size_t>(__builtin_ctzll(hits));
            hits &= hits - 1;
            if (at >= skip_to && match_at<fixed>(s, block, at))
                skip_to = mark_found<fixed>(s, at, bits, first_bit);
        }
    }
    return pos;
}

template <size_t fixed>
void mark_block(const text_search& s, const uint8_t* block, size_t bytes, uint64_t* bits, uint64_t first_bit,
                scan_kernel kernel)
{
    size_t pos = 0;
    // The lanes are read in memory order only on a little-endian processor.
    if (kernel == scan_kernel::vectors && std::endian::native == std::endian::little) {
        size_t skip_to = 0;
        pos = mark_vectors<fixed, 4>(s, block, bytes, pos, skip_to, bits, first_bit);
        pos = mark_vectors<fixed, 1>(s, block, bytes, pos, skip_to, bits, first_bit);
        pos = std::max(pos, skip_to);
    }
    mark_tail<fixed>(s, block, bytes, pos, bits, first_bit);
}

// The text's first or last character as (byte | mask) == value.
void set_probe(uint8_t ch, uint8_t& mask, uint8_t& value)
{
    const bool letter = ch >= 'A' && ch <= 'Z';
    mask = letter ? 0x20 : 0;
    value = static_cast<uint8_t>(ch | mask);
}

}  // namespace

text_search make_text_search(std::string_view text, size_t record_size, const std::vector<text_field>& fields)
{
    text_search s;
    s.text = std::string(text.substr(0, text.find('\0')));
    s.record_size = record_size;
    s.fields = fields;
    s.field_of.assign(record_size, 0);
    size_t longest = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const text_field& f = fields[i];
        for (size_t b = f.at; b < f.at + f.width && b < record_size; ++b)
            s.field_of[b] = static_cast<uint8_t>(i + 1);
        if (f.width > 0)
            longest = std::max(longest, f.width - 1);
    }
    s.can_match = s.text.size() <= longest;
    if (!s.text.empty()) {
        set_probe(static_cast<uint8_t>(s.text.front()), s.first_mask, s.first_value);
        set_probe(static_cast<uint8_t>(s.text.back()), s.last_mask, s.last_value);
    }
    return s;
}

void mark_matching_records(const text_search& s, const uint8_t* records, size_t count, uint64_t* bits,
                           uint64_t first_bit, scan_kernel kernel)
{
    if (count == 0 || records == nullptr || s.record_size == 0 || !s.can_match)
        return;
    if (s.text.empty()) {
        // An empty text stands in every field.
        for (size_t i = 0; i < count; ++i)
            set_bit(bits, first_bit + i);
        return;
    }
    const size_t bytes = count * s.record_size;
    if (s.record_size == index_entry_size)
        mark_block<index_entry_size>(s, records, bytes, bits, first_bit, kernel);
    else if (s.record_size == file_record_size)
        mark_block<file_record_size>(s, records, bytes, bits, first_bit, kernel);
    else
        mark_block<0>(s, records, bytes, bits, first_bit, kernel);
}

bool record_holds_text(const text_search& s, const uint8_t* record)
{
    uint64_t bit = 0;
    mark_matching_records(s, record, 1, &bit, 0);
    return bit != 0;
}
