// The File Areas list and the file list of one area.  The area file is read
// from its start; an area's files are the file_count consecutive records from
// its first_file_offset in the data file, read in large blocks.
#include "filedb/areas.h"

#include <algorithm>

#include "control/browse.h"
#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/commit.h"
#include "filedb/records.h"
#include "screen/dialogs.h"
#include "screen/pick_list.h"
#include "screen/screen.h"

namespace {

// Columns of a File Areas line: the number in 0-3, the name in the 34 from 4.
constexpr size_t area_number_width = 4;
constexpr size_t area_name_col = 4;
constexpr size_t area_name_width = 34;

// The rows the file list covers on top of the main screen.
constexpr int list_top = 1;
constexpr int list_left = 0;
constexpr int list_bottom = 21;
constexpr int list_right = 79;

// Reads the area file's records in order, giving each to `visit` until it
// returns true; true when one did.  An area file that cannot be opened is
// fatal error 9, told with `cannot_open` ("Cannot open" or "Can't open").
template <typename visit_fn>
bool walk_areas(const char* cannot_open, visit_fn visit)
{
    data_file file = open_database_file(run.database_id, part_area);
    if (!file)
        fatal_error(9, "%s %s for %s", cannot_open, area_file_name(run.database_id).c_str(),
                    run.database_id.c_str());
    record_block_reader reader = make_block_reader(file, area_record_size);
    const uint8_t* data = nullptr;
    size_t count = 0;
    while (read_block(reader, data, count)) {
        for (size_t i = 0; i < count; ++i) {
            if (visit(unpack_area(data + i * area_record_size)))
                return true;
        }
    }
    return false;
}

// Reads the record of one area from the area file; false when no record has that number.
bool find_area(int area_number, area_record& found)
{
    return walk_areas("Cannot open", [&](area_record&& rec) {
        if (rec.area_number != area_number)
            return false;
        found = std::move(rec);
        return true;
    });
}

// Adds the files of one area to the file list.  Only the first 2,000 can be
// shown, so reading stops there.
void add_area_files(const area_record& area)
{
    debug_message("File records start at %ld for %d", static_cast<long>(area.first_file_offset),
                  area.file_count);
    const std::string name = data_file_name(run.database_id);
    data_file file = open_database_file(run.database_id, part_data);
    if (!file)
        fatal_error(9, "Cannot open %s for %s", name.c_str(), run.database_id.c_str());
    const uint32_t wanted = std::min<uint32_t>(area.file_count, max_list_items);
    if (wanted == 0 || !seek_to(file, area.first_file_offset))
        return;
    record_block_reader reader = make_block_reader(file, file_record_size, wanted);
    const uint8_t* data = nullptr;
    size_t count = 0;
    while (read_block(reader, data, count)) {
        for (size_t i = 0; i < count; ++i) {
            busy_spinner(0, 1, run.colours.border);
            const file_record rec = unpack_file(data + i * file_record_size);
            pick_list_add(run.files_list, " %s %6ldk %s %s", rec.file_name.c_str(),
                          static_cast<long>(size_k(rec.file_size)), date_text(rec.file_date).c_str(),
                          rec.desc_line1.c_str());
        }
    }
}

}  // namespace

void load_area_list()
{
    debug_message("Area File (%s)", area_file_name(run.database_id).c_str());
    walk_areas("Can't open", [](area_record&& rec) {
        busy_spinner(0, 2, run.colours.border);
        pick_list_add(run.area_list, "%3d %-34s %4d", rec.area_number, rec.area_name.c_str(), rec.file_count);
        return false;
    });
}

void show_area_files(const std::string& area_line)
{
    save_screen_rect(run.list_save_area, list_top, list_left, list_bottom, list_right);
    run.current_area = static_cast<int16_t>(
        decimal_value(std::string_view(area_line).substr(0, std::min(area_line.size(), area_number_width))));
    debug_message("Current area is %d", run.current_area);
    std::string area_name =
        area_line.size() > area_name_col ? area_line.substr(area_name_col, area_name_width) : std::string();
    trim_right(area_name);
    run.current_area_line = area_line;

    // The area is opened by its number, so two areas of one name each list their own files.
    area_record area;
    if (!find_area(run.current_area, area)) {
        show_message("Area %d is not in the database any more.", run.current_area);
        return;
    }

    const int slot = pick_list_create(list_top, list_left, list_bottom, list_right, area_name, "");
    run.files_list = slot;
    print_text_at(13, 27, run.colours.status, " READING FILES IN THIS AREA ");
    add_area_files(area);
    pick_list_show(slot);
    run_file_list();

    pick_list_destroy(slot);
    next_list_slot = slot;
    run.files_list = -1;
    restore_screen_rect(run.list_save_area, list_top, list_left, list_bottom, list_right);
    active_list = run.tagged_list;
    debug_message("poked it back");
    pick_list_show(run.tagged_list);
    debug_message("done sels now file area");
    pick_list_show(run.area_list);
}

void load_area_files(int area_number)
{
    area_record area;
    if (find_area(area_number, area))
        add_area_files(area);
}
