// Importing a BBS's downloaded file list into its database: the list is read
// once from top to bottom, its area headers and two-line file entries become
// area records, file records and index entries, and the three files are
// written under temporary names (by a writer thread, while the list is read
// on) and put in place together only once all are complete and on the disk,
// so a failed or killed import leaves the previous database as it was.
#include "filedb/import.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/startup.h"
#include "control/text_helpers.h"
#include "filedb/block_writer.h"
#include "filedb/commit.h"
#include "filedb/list_lines.h"
#include "filedb/records.h"
#include "platform/platform.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

using namespace list_lines;

// The list opened by check_file_list, read on by build_database.
text_reader list_reader;

constexpr size_t header_read_limit = 27;   // characters of the first line read by the check
constexpr std::string_view header_text = "File listing date:";

constexpr const char* write_failed = "Unsuccesful write to disk. Please check!";

// The new database being written, and where it goes.
struct database_out {
    staged_database names;
    block_writer writer;
    uint64_t file_records = 0;   // file records written or pending
};

// Drops an unfinished import: ends the writer, closes and deletes the new files and the list.
void abandon(database_out& out)
{
    close_block_writer(out.writer);
    discard_staged(out.names);
    list_reader = text_reader{};
}

[[noreturn]] void fail_write(database_out& out)
{
    abandon(out);
    fatal_error(10, "%s", write_failed);
}

// Room for one more record at the end of a file's block (handed on first when full).
[[gnu::always_inline]] inline uint8_t* next_record(database_out& out, int which)
{
    uint8_t* slot = next_record_slot(out.writer, which);
    if (!slot) [[unlikely]]
        fail_write(out);
    return slot;
}

void open_outputs(database_out& out)
{
    out.names = stage_database(run.bbs_id);
    int failed = open_block_writer(out.writer, out.names);
    if (failed >= 0) {
        abandon(out);
        fatal_error(8, "Cannot open %s", out.names.targets[failed].c_str());
    }
}

// Writes out the last blocks, flushes the new files to the disk and puts
// them in place of the old database as a whole.
void replace_database(database_out& out)
{
    list_reader = text_reader{};
    if (!finish_block_writer(out.writer)) fail_write(out);

    int failed = 0;
    switch (commit_database(out.names, failed)) {
    case commit_result::done:
        return;
    case commit_result::write_failed:
        fail_write(out);
    case commit_result::cannot_open:
        abandon(out);
        fatal_error(8, "Cannot open %s", out.names.targets[failed].c_str());
    }
}

// The import's state while the list is read.
struct import_state {
    uint64_t area_counter = 1;     // number of the area being read (next area record)
    uint64_t file_count = 0;       // files read for the current area
    uint64_t area_offset = 0;      // data file position of the current area's first file
    std::string area_name;
    bool header_seen = false;
};

void write_area(database_out& out, const import_state& state)
{
    area_record area;
    area.area_number = low16(state.area_counter);
    area.area_name = state.area_name;
    area.first_file_offset = low32(state.area_offset);
    // More files than the field holds: as many as it can say, not the count wrapped round.
    area.file_count = static_cast<uint16_t>(std::min<uint64_t>(state.file_count, UINT16_MAX));
    pack_area(area, next_record(out, part_area));
    debug_message("Files for area %s is %d", state.area_name.c_str(), static_cast<int>(area.file_count));
}

}  // namespace

void check_file_list()
{
    list_reader = open_text_reader(run.file_list_path.empty() ? run.file_list_name : run.file_list_path);
    if (!list_reader.file) {
        std::string shown = run.file_list_name;
        upper_ascii(shown);
        fatal_error(2, "Cannot open input file list: %s", shown.c_str());
    }
    std::string first;
    if (!read_text_line(list_reader, first, header_read_limit) ||
        first.substr(0, header_text.size()) != header_text) {
        list_reader = text_reader{};
        fatal_error(2, "The input file list is not in the correct format");
    }
}

void build_database()
{
    // One copy at a time writes a BBS's database; a second one is told and ends, losing nothing.
    file_lock writing = try_lock("", database_lock_name(run.bbs_id));
    if (!writing) {
        list_reader = text_reader{};
        show_message("Tarvek is already writing the database of %s; try again when the other copy has finished.",
                     run.bbs_id.c_str());
        orderly_exit();
    }
    // A replacement that an earlier copy left half-done is finished before this one starts.
    finish_database_commit(run.bbs_id);

    database_out out;
    open_outputs(out);
    start_read_ahead(list_reader);   // the list's next block is read while this one is parsed
    wait_box_open("Generating a new BBS file list database. This may take sometime!", 6, true);

    import_state state;
    std::string_view line;   // valid until the next read of the list
    bool have_list = static_cast<bool>(list_reader.file);
    line_copy first;
    line_copy second;

    while (have_list && read_text_view(list_reader, line, line_limit)) {
        busy_spinner(4, 10, run.colours.message);
        first.take(list_reader, line);
        if (first.is_area_header()) {
            if (state.header_seen) {
                write_area(out, state);
                ++state.area_counter;
            }
            state.header_seen = true;
            state.area_name.assign(column_field(first.line, area_name_col, area_name_width));
            state.area_offset = out.file_records * file_record_size;
            state.file_count = 0;
        } else if (first.is_file_line()) {
            // The line after a file line is its second line, whatever it
            // holds; the first is kept in its copy while it is read.
            if (!read_text_view(list_reader, line, line_limit)) break;
            second.take(list_reader, line);

            uint8_t* rec = next_record(out, part_data);
            first.put_first_line(rec);
            second.put_second_line(rec);

            uint8_t* entry = next_record(out, part_index);
            store_le16(entry + layout::index_area_at, static_cast<uint16_t>(low16(state.area_counter)));
            std::memcpy(entry + layout::index_name_at, rec + layout::file_name_at, layout::file_name_width);
            store_le32(entry + layout::index_offset_at, static_cast<uint32_t>(low32(out.file_records * file_record_size)));
            ++out.file_records;
            ++state.file_count;
        }
    }
    write_area(out, state);

    replace_database(out);
    wait_box_close();
}
