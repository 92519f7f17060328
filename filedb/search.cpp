// Searching all areas of the database for a text.  Both scans read the index
// (and, for the full text, the data file) in large blocks.  Each block is
// copied with the letters a to z turned to upper case and the places where
// the text's first and last characters stand are marked, so memchr over the
// marks finds the next candidate; a candidate is a match when the whole text
// is there and lies inside the text of one of the record's text fields.
// Once the results list is full, nothing more can be shown: the rest of the
// index is only counted off on the spinner.
#include "filedb/search.h"

#include <algorithm>
#include <cstring>

#include "control/browse.h"
#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/records.h"
#include "screen/dialogs.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

constexpr size_t max_search_length = 20;

// The rows the results list covers on top of the main screen.
constexpr int list_top = 1;
constexpr int list_left = 0;
constexpr int list_bottom = 21;
constexpr int list_right = 79;

// Text fields of the records, as (offset, width) within the record.
struct text_field {
    size_t at;
    size_t width;
};
constexpr text_field index_name_field{2, 13};
constexpr text_field record_name_field{0, 13};
constexpr text_field record_desc1_field{33, 43};
constexpr text_field record_desc2_field{77, 43};
static_assert(index_name_field.at + index_name_field.width + 4 == index_entry_size);
static_assert(record_desc2_field.at + record_desc2_field.width + 1 == file_record_size);

constexpr text_field index_fields[] = {index_name_field};
constexpr text_field record_fields[] = {record_name_field, record_desc1_field, record_desc2_field};

// The index entry's area number and data offset.
constexpr size_t index_area_at = 0;
constexpr size_t index_offset_at = 15;

// Records of the data file the full scan reads at once: reading on, and after a jump.
constexpr size_t data_window_records = 8192;
constexpr size_t jump_window_records = 16;

// A block of records prepared for searching.
struct folded_block {
    std::vector<uint8_t> bytes;     // the records with a to z folded
    std::vector<uint8_t> starts;    // 1 where the text's first and last characters both stand
    size_t size = 0;          // bytes in use, whole records
    size_t next_hit = 0;      // first verified match at or after `searched_from`
    size_t searched_from = 0;
    bool hit_known = false;
};

// Copies a block with a to z folded, and marks where a match of the
// (non-empty) text can start: its first and its last character in place.
// Both are straight passes the compiler turns into vector code; memchr over
// the marks then skips to the candidates.
void fold_block(folded_block& block, const uint8_t* data, size_t size, std::string_view text)
{
    block.size = size;
    if (block.bytes.size() < size) {
        block.bytes.resize(size);
        block.starts.resize(size);
    }
    uint8_t* out = block.bytes.data();
    for (size_t i = 0; i < size; ++i) {
        const uint8_t ch = data[i];
        out[i] = static_cast<uint8_t>(ch - (static_cast<uint8_t>(ch - 'a') < 26 ? 'a' - 'A' : 0));
    }
    block.hit_known = false;
    if (text.empty())
        return;   // an empty text is in every field: nothing to look for
    uint8_t* marks = block.starts.data();
    const size_t last = text.size() - 1;
    const uint8_t first_ch = static_cast<uint8_t>(text.front());
    const uint8_t last_ch = static_cast<uint8_t>(text.back());
    const size_t candidates = size >= text.size() ? size - last : 0;
    for (size_t i = 0; i < candidates; ++i)
        marks[i] = static_cast<uint8_t>((out[i] == first_ch) & (out[i + last] == last_ch));
    std::memset(marks + candidates, 0, size - candidates);
}

// Whether `length` bytes from `pos` lie inside the text of one field: the
// bytes of a field up to its first NUL, at most its width less one.
template <size_t n>
bool inside_field_text(const uint8_t* base, size_t pos, size_t length, size_t record_size,
                       const text_field (&fields)[n])
{
    const size_t in_record = pos % record_size;
    for (const text_field& f : fields) {
        if (in_record >= f.at && in_record < f.at + f.width) {
            const uint8_t* start = base + (pos - in_record + f.at);
            const void* nul = std::memchr(start, 0, f.width - 1);
            const size_t text_length =
                nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : f.width - 1;
            return in_record - f.at + length <= text_length;
        }
    }
    return false;
}

// The first match of the text at or after `from`, or the block's size when there is none.
template <size_t n>
size_t find_match(folded_block& block, size_t from, std::string_view text, size_t record_size,
                  const text_field (&fields)[n])
{
    if (block.hit_known && from >= block.searched_from && block.next_hit >= from)
        return block.next_hit;
    const uint8_t* base = block.bytes.data();
    const uint8_t* marks = block.starts.data();
    size_t pos = from;
    size_t found = block.size;
    while (pos + text.size() <= block.size) {
        const void* mark = std::memchr(marks + pos, 1, block.size - pos);
        if (mark == nullptr)
            break;
        const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(mark) - marks);
        // Bytes of the binary fields, and bytes after a field's first NUL, are
        // not part of any text, whatever they hold.
        if (std::memcmp(base + at, text.data(), text.size()) == 0 &&
            inside_field_text(base, at, text.size(), record_size, fields)) {
            found = at;
            break;
        }
        pos = at + 1;
    }
    block.searched_from = from;
    block.next_hit = found;
    block.hit_known = true;
    return found;
}

// The text the scans look for: upper-cased, ending at a NUL as a typed text would.
std::string search_text(const std::string& text)
{
    std::string t = text.substr(0, text.find('\0'));
    upper_ascii(t);
    return t;
}

bool results_full()
{
    return list_at(run.files_list).count >= max_list_items;
}

void add_result(int16_t area_number, const file_record& rec)
{
    pick_list_add(run.files_list, "%4d %s %6ldk %s %-34s", area_number, rec.file_name.c_str(),
                  static_cast<long>(size_k(rec.file_size)), date_text(rec.file_date).c_str(),
                  rec.desc_line1.c_str());
}

// Opens the data file, then the index file, as both scans do.
void open_database(data_file& data, data_file& index)
{
    const std::string data_name = data_file_name(run.database_id);
    data = open_file(data_name, "rb");
    if (!data)
        fatal_error(9, "Cannot open %s for %s", data_name.c_str(), run.database_id.c_str());
    const std::string index_name = index_file_name(run.database_id);
    index = open_file(index_name, "rb");
    if (!index)
        fatal_error(9, "Cannot open %s for %s", index_name.c_str(), run.database_id.c_str());
}

// The part of the data file the full scan holds: whole records from `start`.
struct data_window {
    data_file* file = nullptr;
    std::vector<uint8_t> raw;
    folded_block folded;
    int64_t start = -1;
    size_t records = 0;
};

// Makes the record at `offset` part of the window; false when the data file
// does not hold it whole.  Reading on where the window ends (the usual case:
// the data file is in index order) takes a large block; a jump elsewhere
// takes a few records only, so an index out of order is not read a large
// block per entry.
bool window_holds(data_window& w, int64_t offset, std::string_view text)
{
    const int64_t window_end = w.start + static_cast<int64_t>(w.folded.size);
    // The window is used only where the record lies wholly inside it on a record boundary.
    if (w.start >= 0 && offset >= w.start && offset + static_cast<int64_t>(file_record_size) <= window_end &&
        (offset - w.start) % static_cast<int64_t>(file_record_size) == 0)
        return true;
    const bool reading_on = w.start < 0 || offset == window_end;
    if (!seek_to(*w.file, offset))
        return false;
    w.raw.resize((reading_on ? data_window_records : jump_window_records) * file_record_size);
    const size_t got = std::fread(w.raw.data(), 1, w.raw.size(), w.file->fp);
    w.records = got / file_record_size;
    w.start = offset;
    fold_block(w.folded, w.raw.data(), w.records * file_record_size, text);
    return w.records > 0;
}

}  // namespace

bool text_matches(std::string_view field, std::string_view text)
{
    if (text.size() > field.size())
        return false;
    std::string f(field);
    std::string t(text);
    upper_ascii(f);
    upper_ascii(t);
    return f.find(t) != std::string::npos;
}

void search_files()
{
    const int answer = ask_yes_no("Search just the filenames (much faster) ?", answer_yes);
    if (answer == answer_escape)
        return;
    std::string text;
    prompt_box(text, "", "Enter Search String : ", 17, 39, static_cast<int>(max_search_length), false);
    if (text.empty())
        return;
    upper_ascii(text);
    show_search_results(answer == answer_yes, text);
}

void show_search_results(bool names_only, const std::string& text)
{
    save_screen_rect(run.list_save_area, list_top, list_left, list_bottom, list_right);
    const std::string title = "Search : \"" + text + "\"";
    const int slot = pick_list_create(list_top, list_left, list_bottom, list_right, title, "");
    run.files_list = slot;
    print_text_at(10, 33, run.colours.status, " SEARCHING FILES ");
    if (names_only)
        scan_names_only(text);
    else
        scan_full_text(text);
    pick_list_show(slot);
    run_search_results();

    pick_list_destroy(slot);
    next_list_slot = slot;
    run.files_list = -1;
    restore_screen_rect(run.list_save_area, list_top, list_left, list_bottom, list_right);
    active_list = run.tagged_list;
    pick_list_show(run.tagged_list);
    pick_list_show(run.area_list);
}

void scan_names_only(const std::string& text)
{
    data_file data;
    data_file index;
    open_database(data, index);
    const std::string wanted = search_text(text);

    folded_block block;
    record_block_reader reader = make_block_reader(index, index_entry_size);
    const uint8_t* entries = nullptr;
    size_t count = 0;
    while (read_block(reader, entries, count)) {
        if (results_full()) {
            for (size_t i = 0; i < count; ++i)
                busy_spinner(0, 1, run.colours.border);
            continue;
        }
        fold_block(block, entries, count * index_entry_size, wanted);
        for (size_t i = 0; i < count; ++i) {
            busy_spinner(0, 1, run.colours.border);
            const size_t at = i * index_entry_size;
            if (results_full())
                continue;
            if (!wanted.empty() &&
                find_match(block, at, wanted, index_entry_size, index_fields) >= at + index_entry_size)
                continue;
            const uint8_t* entry = entries + at;
            file_record rec;
            if (read_file_record_at(data, static_cast<int32_t>(get_le32(entry + index_offset_at)), rec))
                add_result(static_cast<int16_t>(get_le16(entry + index_area_at)), rec);
        }
    }
}

void scan_full_text(const std::string& text)
{
    data_file data;
    data_file index;
    open_database(data, index);
    const std::string wanted = search_text(text);

    data_window window;
    window.file = &data;
    record_block_reader reader = make_block_reader(index, index_entry_size);
    const uint8_t* entries = nullptr;
    size_t count = 0;
    while (read_block(reader, entries, count)) {
        for (size_t i = 0; i < count; ++i) {
            busy_spinner(0, 1, run.colours.border);
            if (results_full())
                continue;
            const uint8_t* entry = entries + i * index_entry_size;
            const int64_t offset = static_cast<int32_t>(get_le32(entry + index_offset_at));
            if (!window_holds(window, offset, wanted))
                continue;
            const size_t at = static_cast<size_t>(offset - window.start);
            if (!wanted.empty() &&
                find_match(window.folded, at, wanted, file_record_size, record_fields) >= at + file_record_size)
                continue;
            add_result(static_cast<int16_t>(get_le16(entry + index_area_at)),
                       unpack_file(window.raw.data() + at));
        }
    }
}
