// Finding a text in the text fields of fixed-size records: the letters a to z
// folded to upper case, one pass over the raw bytes of a block of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A text field of a record: `width` bytes from `at`, its text ending at the
// first NUL and holding at most width - 1 bytes.
struct text_field {
    size_t at;
    size_t width;
};

// A text prepared for looking through records of one layout.
struct text_search {
    std::string text;                 // upper case (a to z), no NUL
    size_t record_size = 0;
    std::vector<text_field> fields;
    std::vector<uint8_t> field_of;    // per byte of a record: 0 outside the fields, else field number + 1
    bool can_match = true;            // false when the text is longer than every field's text
    // The first and the last character of the text are found as
    // (byte | mask) == value: a letter in either case, anything else as it is.
    uint8_t first_mask = 0;
    uint8_t first_value = 0;
    uint8_t last_mask = 0;
    uint8_t last_value = 0;
};

// Prepares a text, already upper-cased and cut at any NUL, for records of `record_size` bytes.
text_search make_text_search(std::string_view text, size_t record_size, const std::vector<text_field>& fields);
// The ways of looking through a block: 64 places at a time (then 16, then
// byte by byte for the last few), or byte by byte throughout.  Both give the same marks.
enum class scan_kernel { vectors, bytes };

// Sets bit `first_bit + i` of `bits` (bit b is bit b % 64 of word b / 64) for
// each record i of the `count` records at `records` whose fields hold the text.
void mark_matching_records(const text_search& search, const uint8_t* records, size_t count, uint64_t* bits,
                           uint64_t first_bit, scan_kernel kernel = scan_kernel::vectors);
// Whether one record's fields hold the text.
bool record_holds_text(const text_search& search, const uint8_t* record);
