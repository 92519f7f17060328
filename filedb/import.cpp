// Importing a BBS's downloaded file list into its database: the list is read
// once from top to bottom, its area headers and two-line file entries become
// area records, file records and index entries, and the three files are
// written under temporary names (by writer threads, while the list is read
// on) and put in place together only once all are complete and on the disk
// (by another thread, while the user reads the new files), so a failed or
// killed import leaves the previous database as it was.  The list is read in
// chunks by a thread of its own and parsed by worker threads; this thread
// joins their records in order (or, with no thread to be had, reads and
// parses the list itself line by line).
#include "filedb/import.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/startup.h"
#include "control/text_helpers.h"
#include "filedb/block_writer.h"
#include "filedb/commit.h"
#include "filedb/list_feeder.h"
#include "filedb/list_lines.h"
#include "filedb/parse_workers.h"
#include "filedb/records.h"
#include "platform/platform.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

using namespace list_parse;

// The list opened by check_file_list, read on by build_database.
text_reader list_reader;

constexpr size_t header_read_limit = 27;   // characters of the first line read by the check
constexpr std::string_view header_text = "File listing date:";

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
    fatal_error(10, "%s", write_failed_message);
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

// Writes out the last blocks and has the new files put in place of the old
// database as a whole, by a thread of its own: their flush to the disk is
// the longest part, and the user need not wait for it to read them.
void replace_database(database_out& out, file_lock writing)
{
    list_reader = text_reader{};
    if (!finish_block_writer(out.writer)) fail_write(out);

    int failed = 0;
    if (!targets_writable(out.names, failed)) {
        abandon(out);
        fatal_error(8, "Cannot open %s", out.names.targets[failed].c_str());
    }
    commit_database_later(out.names, std::move(out.writer.files), std::move(writing));
}

// The import's state while the list is read.
struct import_state {
    uint64_t area_counter = 1;     // number of the area being read (next area record)
    uint64_t file_count = 0;       // files read for the current area
    uint64_t area_offset = 0;      // data file position of the current area's first file
    std::string area_name;
    bool header_seen = false;
};

// Writes the area record of the area at hand; false once a write has failed.
bool write_area(database_out& out, const import_state& state)
{
    uint8_t* slot = next_record_slot(out.writer, part_area);
    if (!slot)
        return false;
    area_record area;
    area.area_number = low16(state.area_counter);
    area.area_name = state.area_name;
    area.first_file_offset = low32(state.area_offset);
    // More files than the field holds: as many as it can say, not the count wrapped round.
    area.file_count = static_cast<uint16_t>(std::min<uint64_t>(state.file_count, UINT16_MAX));
    pack_area(area, slot);
    debug_message("Files for area %s is %d", state.area_name.c_str(), static_cast<int>(area.file_count));
    return true;
}

// An area header at the list's `records`-th file: the area before it is
// written (but for the first header's), and the new one starts; false once a write has failed.
bool begin_area(database_out& out, import_state& state, std::string_view name, uint64_t records)
{
    if (state.header_seen) {
        if (!write_area(out, state))
            return false;
        ++state.area_counter;
    }
    state.header_seen = true;
    state.area_name.assign(name);
    state.area_offset = records * file_record_size;
    state.file_count = 0;
    return true;
}

// Reads the rest of the list line by line on this thread, writing as it goes.
void parse_on_one_thread(database_out& out, import_state& state)
{
    start_read_ahead(list_reader);   // the list's next block is read while this one is parsed
    std::string_view line;   // valid until the next read of the list
    bool have_list = static_cast<bool>(list_reader.file);
    line_copy first;
    line_copy second;

    while (have_list && read_text_view(list_reader, line, line_limit)) {
        busy_spinner(4, 10, run.colours.message);
        first.take(list_reader, line);
        if (first.is_area_header()) {
            if (!begin_area(out, state, column_field(first.line, area_name_col, area_name_width), out.file_records))
                fail_write(out);
        } else if (first.is_file_line()) {
            // The line after a file line is its second line, whatever it
            // holds; the first is kept in its copy while it is read.
            if (!read_text_view(list_reader, line, line_limit)) break;
            second.take(list_reader, line);

            uint8_t* rec = next_record(out, part_data);
            pack_file_entry(first, second, rec, next_record(out, part_index), state.area_counter,
                            out.file_records * file_record_size);
            ++out.file_records;
            ++state.file_count;
        }
    }
}

// Adds a parsed chunk to the database: its entries' area numbers and data
// positions made the list's, its areas written in order, its records and
// entries handed to the writer (a block of each); false once a write has failed.
bool join_chunk(database_out& out, import_state& state, list_chunk& c)
{
    const uint64_t base = out.file_records;
    // An entry after the chunk's k-th header is k areas on from the one at
    // the chunk's start; before any header of the list it is of area 1, and
    // the list's first header starts no new number.
    const uint64_t before_header = c.areas.empty() ? c.records : c.areas.front().first_record;
    const uint16_t area_on = state.header_seen ? static_cast<uint16_t>(low16(state.area_counter)) : 0;
    const uint32_t offset_on = static_cast<uint32_t>(low32(base * file_record_size));
    for (uint64_t k = 0; k < c.lines; ++k) busy_spinner(4, 10, run.colours.message);   // once a line, as read on one thread
    for (uint64_t k = 0; k < c.records; ++k) {
        uint8_t* entry = c.index.data + k * index_entry_size;
        const uint16_t area_add = !state.header_seen && k < before_header ? 1 : area_on;
        store_le16(entry + layout::index_area_at, static_cast<uint16_t>(get_le16(entry + layout::index_area_at) + area_add));
        store_le32(entry + layout::index_offset_at, get_le32(entry + layout::index_offset_at) + offset_on);
    }
    uint64_t counted = 0;
    for (const area_start& area : c.areas) {
        state.file_count += area.first_record - counted;
        counted = area.first_record;
        if (!begin_area(out, state, area.name, base + area.first_record))
            return false;
    }
    state.file_count += c.records - counted;
    out.file_records += c.records;
    return queue_outside_block(out.writer, part_data, &c.data, c.records * file_record_size) &&
           queue_outside_block(out.writer, part_index, &c.index, c.records * index_entry_size);
}

// Chunks beyond one per worker: one being filled, and those the writer has yet to write.
constexpr int spare_chunks = 3;

// A joined chunk kept until the writer has written its blocks (the first `blocks` handed over of each part).
struct chunk_in_writing {
    list_chunk* chunk;
    uint64_t blocks;
};

// Whether the writer has written the first `blocks` chunks' records and entries.
bool written_out(block_writer& writer, uint64_t blocks)
{
    return outside_blocks_written(writer, part_data) >= blocks && outside_blocks_written(writer, part_index) >= blocks;
}

// Waits until it has; false once a write has failed.
bool wait_written_out(block_writer& writer, uint64_t blocks)
{
    return wait_outside_written(writer, part_data, blocks) && wait_outside_written(writer, part_index, blocks);
}

// Reads the rest of the list in chunks parsed by worker threads and joined
// here in order; false (nothing read) when no worker can be had.
bool parse_in_parallel(database_out& out, import_state& state)
{
    const int wanted = parse_threads_wanted();
    if (wanted == 0 || !list_reader.file || list_reader.ahead)
        return false;
    std::vector<std::unique_ptr<list_chunk>> chunks;   // outlive the threads
    parse_workers workers;
    list_feeder feeder;
    const int threads = start_parse_workers(workers, wanted);
    if (threads == 0)
        return false;
    auto stop_threads = [&] {
        stop_list_feeder(feeder);
        stop_parse_workers(workers);
        end_list_feeder(feeder);
    };
    auto give_up = [&] {
        stop_threads();
        fail_write(out);
    };
    try {
        // The first chunk is made ready here, the others by the workers meanwhile.
        const size_t chunk_bytes = std::max(parse_tuning.chunk_bytes, smallest_chunk_bytes);
        std::vector<list_chunk*> others;
        for (int i = 0; i < threads + spare_chunks; ++i) {
            chunks.push_back(std::make_unique<list_chunk>());
            if (i > 0)
                others.push_back(chunks.back().get());
        }
        prepare_in_workers(workers, others, chunk_bytes);
        prepare_chunk(*chunks.front(), chunk_bytes);
        if (!start_list_feeder(feeder, workers, list_reader, *chunks.front(), others.size())) {
            stop_threads();
            return false;   // nothing of the list has been read yet
        }
        // The latest joined chunk stays: the next one may carry on from its tail or its last line.
        std::deque<chunk_in_writing> writing;
        uint64_t blocks = 0;
        for (;;) {
            while (writing.size() >= 2 && written_out(out.writer, writing.front().blocks)) {
                give_back(feeder, *writing.front().chunk);
                writing.pop_front();
            }
            list_chunk* c = nullptr;
            const feed next = next_filled(feeder, c);
            if (next == feed::ended)
                break;
            if (next == feed::starving) {
                if (!wait_written_out(out.writer, writing.front().blocks))
                    give_up();
                continue;
            }
            wait_parsed(workers, *c);
            if (c->failed || !join_chunk(out, state, *c))
                give_up();
            ++blocks;
            writing.push_back({c, blocks});
            if (c->ends_list)
                break;   // a Ctrl-Z: nothing after it counts
        }
        stop_threads();
        if (feeder.out_of_memory)
            fail_write(out);
        // The chunks go with this call: the writer writes them first.
        if (!wait_written_out(out.writer, blocks))
            fail_write(out);
    } catch (const std::bad_alloc&) {
        give_up();
    }
    return true;
}

}  // namespace

void check_file_list()
{
    list_reader = open_text_reader(run.file_list_path.empty() ? run.file_list_name : run.file_list_path);
    list_reader.keep_nul = true;   // a NUL stands in its column of the line like any other byte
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
    finish_database_build();   // an import of this run still being put in place holds the lock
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
    wait_box_open("Generating a new BBS file list database. This may take sometime!", 6, true);

    import_state state;
    if (!parse_in_parallel(out, state))
        parse_on_one_thread(out, state);
    if (!write_area(out, state))
        fail_write(out);

    replace_database(out, std::move(writing));
    wait_box_close();
}

void finish_database_build()
{
    int failed = 0;
    switch (settle_database_commit(&failed)) {
    case commit_result::done:
        return;
    case commit_result::write_failed:
        fatal_error(10, "%s", write_failed_message);
    case commit_result::cannot_open:
        fatal_error(8, "Cannot open %s", stage_database(run.bbs_id).targets[static_cast<size_t>(failed)].c_str());
    }
}

void check_database_build()
{
    if (database_commit_failed())
        finish_database_build();
}
