// The box showing everything the database holds about one file.  The file
// is found through the index by its area and its 12-character name; only its
// one data record is read.
#include "filedb/details.h"

#include <algorithm>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/text_helpers.h"
#include "filedb/commit.h"
#include "filedb/records.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

constexpr size_t name_length = 12;
// Where the lines of the two lists hold what the box needs.
constexpr size_t file_list_name_col = 1;
constexpr size_t results_area_width = 4;
constexpr size_t results_name_col = 5;
constexpr size_t area_line_name_col = 4;
constexpr size_t area_line_name_width = 34;

// The box's top-left corner in box style 3, redrawn over the spinner.
constexpr char box_corner = static_cast<char>(213);

// Cuts `length` characters from `col` of a line, blank-padded to that length.
std::string line_field(const std::string& line, size_t col, size_t length)
{
    std::string field = line.size() > col ? line.substr(col, length) : std::string();
    pad_right(field, length);
    return field;
}

void draw_details_box()
{
    const uint16_t border = run.colours.border;
    draw_box(box_list, border, 8, 16, 16, 65);
    print_at(9, 18, border, "Area      :                                   ");
    print_at(10, 18, border, "File Name :              ");
    print_at(11, 18, border, "File Size :              Downloads :     ");
    print_at(12, 18, border, "File Date :              Last DL'd :       ");
    print_at(13, 18, border, "Description");
}

// Looks the file up in the index by area and name; false when no entry matches.
bool find_entry(data_file& index, int area, const std::string& name, index_entry& found)
{
    record_block_reader reader = make_block_reader(index, index_entry_size);
    const uint8_t* data = nullptr;
    size_t count = 0;
    while (read_block(reader, data, count)) {
        for (size_t i = 0; i < count; ++i) {
            busy_spinner(16, 8, run.colours.border);
            index_entry entry = unpack_index(data + i * index_entry_size);
            if (entry.area_number != area)
                continue;
            if (entry.file_name == name) {
                debug_message("Found index entry");
                found = std::move(entry);
                return true;
            }
        }
    }
    return false;
}

void show_details(int area, const std::string& name, const std::string& area_value)
{
    draw_details_box();

    const std::string data_name = data_file_name(run.database_id);
    const std::string index_name = index_file_name(run.database_id);
    debug_message("Dat file (%s)", data_name.c_str());
    data_file data = open_database_file(run.database_id, part_data);
    if (!data)
        fatal_error(9, "Cannot open %s for read", data_name.c_str());
    data_file index = open_database_file(run.database_id, part_index);
    if (!index)
        fatal_error(9, "Cannot open %s for read", index_name.c_str());

    index_entry entry;
    const bool found = find_entry(index, area, name, entry);
    close_file(index);
    if (!found) {
        show_message("This file is not in the database any more.");
        return;
    }

    // Everything but the numbers comes from the list as the BBS wrote it:
    // drawn as glyphs, so a tab or bell in it neither moves nor rings.
    const uint16_t window = run.colours.window;
    print_glyphs_at(9, 30, window, area_value);
    file_record rec;
    // A data file cut short holds no record for the entry: the box then
    // shows only what the index tells, never bytes of another record.
    if (read_file_record_at(data, entry.data_offset, rec)) {
        print_glyphs_at(10, 30, window, rec.file_name);
        print_at(11, 30, window, "%ldk", static_cast<long>(size_k(rec.file_size)));
        print_at(11, 55, window, "%d", rec.downloads);
        print_glyphs_at(12, 30, window, date_text(rec.file_date));
        print_glyphs_at(12, 55, window, date_text(rec.last_dl_date));
        print_glyphs_at(14, 18, window, rec.desc_line1);
        print_glyphs_at(15, 18, window, rec.desc_line2);
    } else {
        print_glyphs_at(10, 30, window, entry.file_name);
    }
    close_file(data);

    print_text_at(8, 16, run.colours.border, std::string(1, box_corner));
    print_at(16, 23, run.colours.status, " Press any key to return to picklist ");
    uint8_t scan = 0;
    uint8_t ch = 0;
    read_key(scan, ch);
}

}  // namespace

void show_file_details(const std::string& line)
{
    const std::string name = line_field(line, file_list_name_col, name_length);
    const std::string area_value = line_field(run.current_area_line, area_line_name_col, area_line_name_width);
    show_details(run.current_area, name, area_value);
}

void show_found_file_details(const std::string& line)
{
    const int area = static_cast<int>(
        decimal_value(std::string_view(line).substr(0, std::min(line.size(), results_area_width))));
    debug_message("srch area is %d", area);
    const std::string name = line_field(line, results_name_col, name_length);
    debug_message("Compare with is (%s)", name.c_str());
    show_details(area, name, format_text("%3d", area));
}
