// Searching all areas of the database for a text.  Both scans go through
// the index in entry order: worker threads look through chunks of the index
// (names only) or of the index and the data file together (full text), in
// page-aligned blocks, and this thread takes their matches chunk by chunk in
// index order, turning the spinner once per entry and adding the result
// lines.  An entry whose record is not wholly inside the data file (a damaged
// database) is never a match.  Once the results list is full, nothing more
// can be shown: the workers stop and the rest of the index is only counted
// off on the spinner.
#include "filedb/search.h"

#include <algorithm>
#include <cstring>

#include "control/browse.h"
#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/commit.h"
#include "filedb/records.h"
#include "filedb/scan_workers.h"
#include "filedb/text_scan.h"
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

// The text fields each scan looks in: the index entry's name, or the data
// record's name and its two description lines.
constexpr text_field index_name_field{record_layout::index_name_at, record_layout::file_name_width};
const std::vector<text_field> record_fields = {
    {record_layout::file_name_at, record_layout::file_name_width},
    {record_layout::desc_line1_at, record_layout::desc_width},
    {record_layout::desc_line2_at, record_layout::desc_width},
};

// The text the scans look for: upper-cased, ending at a NUL as a typed text would.
std::string search_text(const std::string& text)
{
    std::string t = upper_cased(text.substr(0, text.find('\0')));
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
    data = open_database_file(run.database_id, part_data);
    if (!data)
        fatal_error(9, "Cannot open %s for %s", data_name.c_str(), run.database_id.c_str());
    const std::string index_name = index_file_name(run.database_id);
    index = open_database_file(run.database_id, part_index);
    if (!index)
        fatal_error(9, "Cannot open %s for %s", index_name.c_str(), run.database_id.c_str());
}

// What the workers of a scan of the open files look for; at most `keep` matches a chunk.
scan_setup make_scan_setup(bool names_only, const std::string& text, const data_file& data, const data_file& index,
                           size_t keep)
{
    scan_setup setup;
    setup.names_only = names_only;
    setup.data = &data;
    setup.index = &index;
    setup.data_length = file_length(data);
    setup.entries = file_length(index) / index_entry_size;
    setup.search = names_only ? make_text_search(search_text(text), index_entry_size, {index_name_field})
                              : make_text_search(search_text(text), file_record_size, record_fields);
    setup.keep = keep;
    return setup;
}

// Unpacks the record at `offset`; false when the data file does not hold it whole.
bool result_record(search_record_cache& cache, int32_t offset, file_record& out)
{
    if (offset < 0)
        return false;
    const uint64_t at = static_cast<uint64_t>(offset);
    if (at < cache.start || at + file_record_size > cache.start + cache.held) {
        cache.start = at - at % read_unit;
        cache.held = read_at(*cache.file, cache.start, cache.block.data, search_record_cache::read_size);
        if (at + file_record_size > cache.start + cache.held)
            return false;
    }
    out = unpack_file(cache.block.data + (at - cache.start));
    return true;
}

// Runs one scan: the workers find the matching entries, and here they are
// taken in index order with the spinner turned once for every entry.
void run_scan(bool names_only, const std::string& text)
{
    data_file data;
    data_file index;
    open_database(data, index);

    uint64_t counted = 0;
    const auto count_to = [&](uint64_t entry) {
        for (; counted < entry; ++counted)
            busy_spinner(0, 1, run.colours.border);
    };
    search_record_cache records;
    records.file = &data;
    scan_workers workers;
    start_scan_workers(workers, make_scan_setup(names_only, text, data, index, max_list_items));
    for (uint64_t chunk = 0; chunk < chunk_count(workers) && !results_full(); ++chunk) {
        for (const found_entry& f : wait_for_chunk(workers, chunk)) {
            count_to(chunk_start(workers, chunk) + f.in_chunk + 1);
            file_record rec;
            if (result_record(records, f.offset, rec))
                add_result(f.area, rec);
            if (results_full())
                break;
        }
        release_chunk(workers, chunk, static_cast<size_t>(max_list_items - list_at(run.files_list).count));
        // The spinner turns on while the workers look through the next chunks.
        count_to(std::min(chunk_start(workers, chunk + 1), workers.setup.entries));
    }
    stop_scan_workers(workers);
    count_to(workers.setup.entries);
}

}  // namespace

bool start_database_search(database_search& s, const std::string& id, bool names_only, const std::string& text)
{
    s.data = open_database_file(id, part_data);
    s.index = open_database_file(id, part_index);
    if (!s.data || !s.index)
        return false;
    s.records.file = &s.data;
    s.next_chunk = 0;
    start_scan_workers(s.workers, make_scan_setup(names_only, text, s.data, s.index, SIZE_MAX));
    return true;
}

bool next_search_matches(database_search& s, std::vector<search_match>& out)
{
    out.clear();
    if (s.next_chunk >= chunk_count(s.workers))
        return false;
    const uint64_t chunk = s.next_chunk++;
    for (const found_entry& f : wait_for_chunk(s.workers, chunk)) {
        search_match m;
        m.area = f.area;
        if (result_record(s.records, f.offset, m.record))
            out.push_back(std::move(m));
    }
    release_chunk(s.workers, chunk, SIZE_MAX);
    return true;
}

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
    run_scan(true, text);
}

void scan_full_text(const std::string& text)
{
    run_scan(false, text);
}
