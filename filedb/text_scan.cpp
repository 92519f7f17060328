// Finding a text in the text fields of fixed-size records.  A block of
// records is looked through once, as it was read: 16 or 32 places at a time
// are tested for the text's first character and, as many bytes further on,
// its last one (each letter in either case); only where both stand is the
// rest compared, folded byte by byte, and the place checked to lie inside the
// text of one field (before the field's first NUL and its last byte).  A
// record found is not looked at further.
#include "filedb/text_scan.h"

#include <algorithm>
#include <cstring>

#include "filedb/records.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TEXT_SCAN_X86 1
#endif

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

// Looks at every place from `pos` one by one; `skip_to` is the end of the last record found.
template <size_t fixed>
void mark_tail(const text_search& s, const uint8_t* block, size_t bytes, size_t pos, uint64_t* bits,
               uint64_t first_bit)
{
    const size_t size = record_size_of<fixed>(s);
    const size_t last = s.text.size() - 1;
    for (; pos + last < bytes; ++pos) {
        if ((block[pos] | s.first_mask) != s.first_value || (block[pos + last] | s.last_mask) != s.last_value ||
            !match_at<fixed>(s, block, pos))
            continue;
        const size_t record = pos / size;
        set_bit(bits, first_bit + record);
        pos = (record + 1) * size - 1;
    }
}

// Handles the candidate places of one step, bit i of `hits` for place pos + i;
// gives the place the next step may start from.
template <size_t fixed>
inline size_t take_hits(const text_search& s, const uint8_t* block, size_t pos, uint32_t hits, size_t skip_to,
                        uint64_t* bits, uint64_t first_bit)
{
    const size_t size = record_size_of<fixed>(s);
    while (hits != 0) {
        const size_t at = pos + static_cast<size_t>(__builtin_ctz(hits));
        hits &= hits - 1;
        if (at < skip_to || !match_at<fixed>(s, block, at))
            continue;
        const size_t record = at / size;
        set_bit(bits, first_bit + record);
        skip_to = (record + 1) * size;
    }
    return skip_to;
}

#ifdef TEXT_SCAN_X86

template <size_t fixed>
size_t mark_sse2(const text_search& s, const uint8_t* block, size_t bytes, uint64_t* bits, uint64_t first_bit)
{
    const size_t last = s.text.size() - 1;
    const __m128i first_mask = _mm_set1_epi8(static_cast<char>(s.first_mask));
    const __m128i first_value = _mm_set1_epi8(static_cast<char>(s.first_value));
    const __m128i last_mask = _mm_set1_epi8(static_cast<char>(s.last_mask));
    const __m128i last_value = _mm_set1_epi8(static_cast<char>(s.last_value));
    size_t pos = 0;
    size_t skip_to = 0;
    for (; pos + last + 16 <= bytes; pos += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + pos));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + pos + last));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first_value),
                                           _mm_cmpeq_epi8(_mm_or_si128(b, last_mask), last_value));
        const uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(both));
        if (hits != 0)
            skip_to = take_hits<fixed>(s, block, pos, hits, skip_to, bits, first_bit);
    }
    return std::max(pos, skip_to);
}

template <size_t fixed>
__attribute__((target("avx2"))) size_t mark_avx2(const text_search& s, const uint8_t* block, size_t bytes,
                                                 uint64_t* bits, uint64_t first_bit)
{
    const size_t last = s.text.size() - 1;
    const __m256i first_mask = _mm256_set1_epi8(static_cast<char>(s.first_mask));
    const __m256i first_value = _mm256_set1_epi8(static_cast<char>(s.first_value));
    const __m256i last_mask = _mm256_set1_epi8(static_cast<char>(s.last_mask));
    const __m256i last_value = _mm256_set1_epi8(static_cast<char>(s.last_value));
    size_t pos = 0;
    size_t skip_to = 0;
    for (; pos + last + 32 <= bytes; pos += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + pos));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + pos + last));
        const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, first_mask), first_value),
                                              _mm256_cmpeq_epi8(_mm256_or_si256(b, last_mask), last_value));
        const uint32_t hits = static_cast<uint32_t>(_mm256_movemask_epi8(both));
        if (hits != 0)
            skip_to = take_hits<fixed>(s, block, pos, hits, skip_to, bits, first_bit);
    }
    return std::max(pos, skip_to);
}

bool cpu_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

template <size_t fixed>
void mark_block(const text_search& s, const uint8_t* block, size_t bytes, uint64_t* bits, uint64_t first_bit,
                scan_kernel kernel)
{
    size_t pos = 0;
#ifdef TEXT_SCAN_X86
    if (kernel == scan_kernel::widest && cpu_has_avx2())
        pos = mark_avx2<fixed>(s, block, bytes, bits, first_bit);
    else if (kernel != scan_kernel::bytes)
        pos = mark_sse2<fixed>(s, block, bytes, bits, first_bit);
#else
    (void)kernel;
#endif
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
