// Importing a BBS's downloaded file list into its database: the list is read
// once from top to bottom, its area headers and two-line file entries become
// area records, file records and index entries, and the three files are
// written under temporary names (by writer threads, while the list is read
// on) and put in place together only once all are complete and on the disk
// (by another thread, while the user reads the new files), so a failed or
// killed import leaves the previous database as it was.  This thread reads
// the list in chunks, has worker threads parse them (or parses them itself
// where the cores are too few for workers, or no thread is to be had), and
// joins their records in order.
#include "filedb/import.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <array>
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
#include "filedb/database_lock.h"
#include "filedb/list_chunks.h"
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

void open_outputs(database_out& out)
{
    out.names = stage_database(run.bbs_id);
    int failed = open_block_writer(out.writer, out.names);
    if (failed >= 0) {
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

// Packs the area record of the area at hand.
void pack_current_area(const import_state& state, uint8_t* slot)
{
    area_record area;
    area.area_number = low16(state.area_counter);
    area.area_name = state.area_name;
    area.first_file_offset = low32(state.area_offset);
    // More files than the field holds: as many as it can say, not the count wrapped round.
    area.file_count = static_cast<uint16_t>(std::min<uint64_t>(state.file_count, UINT16_MAX));
    pack_area(area, slot);
    debug_message("Files for area %s is %d", state.area_name.c_str(), static_cast<int>(area.file_count));
}

// An area header at the list's `records`-th file: the area before it is
// packed into the chunk's area records (but for the first header's), and the new one starts.
void begin_area(list_chunk& c, import_state& state, std::string_view name, uint64_t records)
{
    if (state.header_seen) {
        make_room(c.area_records, c.area_bytes + area_record_size);
        pack_current_area(state, c.area_records.data + c.area_bytes);
        c.area_bytes += area_record_size;
        ++state.area_counter;
    }
    state.header_seen = true;
    state.area_name.assign(name);
    state.area_offset = records * file_record_size;
    state.file_count = 0;
}

// Adds a parsed chunk to the database: its entries' area numbers and data
// positions made the list's, its areas closed, its records, entries and
// area records handed to the writer; false once a write has failed.
bool join_chunk(database_out& out, import_state& state, list_chunk& c)
{
    const uint64_t base = out.file_records;
    // An entry after the chunk's k-th header is k areas on from the one at
    // the chunk's start; before any header of the list it is of area 1, and
    // the list's first header starts no new number.
    const uint64_t before_header = c.areas.empty() ? c.records : c.areas.front().first_record;
    const uint16_t area_on = state.header_seen ? static_cast<uint16_t>(low16(state.area_counter)) : 0;
    const uint32_t offset_on = static_cast<uint32_t>(low32(base * file_record_size));
    busy_spinner_steps(4, 10, run.colours.message, c.lines);   // once a line of the list
    for (uint64_t k = 0; k < c.records; ++k) {
        uint8_t* entry = c.index.data + k * index_entry_size;
        const uint16_t area_add = !state.header_seen && k < before_header ? 1 : area_on;
        put_le16(entry + layout::index_area_at, static_cast<uint16_t>(get_le16(entry + layout::index_area_at) + area_add));
        put_le32(entry + layout::index_offset_at, get_le32(entry + layout::index_offset_at) + offset_on);
    }
    c.area_bytes = 0;
    uint64_t counted = 0;
    for (const area_start& area : c.areas) {
        state.file_count += area.first_record - counted;
        counted = area.first_record;
        begin_area(c, state, area.name, base + area.first_record);
    }
    state.file_count += c.records - counted;
    out.file_records += c.records;
    return queue_blocks(out.writer, {queued_block{&c.data, c.records * file_record_size},
                                     queued_block{&c.index, c.records * index_entry_size},
                                     queued_block{&c.area_records, c.area_bytes}});
}

// Chunks beyond one per worker: one being filled, and the latest joined one
// (the writer writes from it while the next may carry on from it); a third
// measured no faster and took 2.5 MB more.
constexpr int spare_chunks = 2;

// A joined chunk kept until the writer has written its blocks (the first `sets` handed over).
struct chunk_in_writing {
    list_chunk* chunk;
    uint64_t sets;
};

// Reads the rest of the list in chunks, parsed by the workers (or here, with
// none) and joined here in the list's order; false once a write has failed
// or memory has run out.
bool parse_list(database_out& out, import_state& state)
{
    std::vector<std::unique_ptr<list_chunk>> chunks;   // outlive the workers
    parse_workers workers;
    const int threads = start_parse_workers(workers, parse_threads_wanted());
    const size_t chunk_bytes = parse_tuning.chunk_bytes == 0 ? parse_settings{}.chunk_bytes
                                                             : std::max(parse_tuning.chunk_bytes, smallest_chunk_bytes);
    list_source source = list_source_after(list_reader);
    std::deque<list_chunk*> idle;              // to be filled
    std::deque<list_chunk*> parsing;           // filled, in the list's order
    std::deque<chunk_in_writing> writing;      // joined, in the list's order
    list_chunk* last_filled = nullptr;
    bool all_read = false;
    uint64_t sets = 0;
    // The workers and the writer hold the chunks: both end before the chunks go.
    auto give_up = [&] {
        stop_crew(workers.crew);
        finish_block_writer(out.writer);
        return false;
    };
    try {
        for (int i = 0; i < threads + spare_chunks; ++i) {
            chunks.push_back(std::make_unique<list_chunk>());
            idle.push_back(chunks.back().get());
        }
        for (;;) {
            // The latest joined chunk stays: the next one may carry on from its tail or its last line.
            while (writing.size() >= 2 && sets_written(out.writer, writing.front().sets, false)) {
                idle.push_back(writing.front().chunk);
                writing.pop_front();
            }
            // Workers get every chunk there is room for; this thread parses one at a time.
            while (!all_read && !idle.empty() && (threads > 0 || parsing.empty())) {
                list_chunk* c = idle.front();
                if (c->room == 0)
                    prepare_chunk(*c, chunk_bytes);
                if (!fill_chunk(source, *c)) {
                    all_read = true;
                    break;
                }
                idle.pop_front();
                c->before = last_filled && last_filled->next_follows_on ? last_filled : nullptr;
                last_filled = c;
                if (threads > 0)
                    submit_chunk(workers, *c);
                parsing.push_back(c);
            }
            if (parsing.empty()) {
                if (all_read)
                    break;
                // Every chunk waits for the writer.
                if (!sets_written(out.writer, writing.front().sets, true))
                    return give_up();
                continue;
            }
            list_chunk* c = parsing.front();
            parsing.pop_front();
            if (threads > 0)
                wait_parsed(workers, *c);
            else
                parse_chunk(*c);
            if (c->failed || !join_chunk(out, state, *c))
                return give_up();
            writing.push_back({c, ++sets});
            if (c->ends_list)
                break;   // a Ctrl-Z: nothing after it counts
        }
    } catch (const std::bad_alloc&) {
        return give_up();
    }
    stop_crew(workers.crew);
    // The chunks go with this call: the writer writes them first.
    return sets_written(out.writer, sets, true);
}

// Writes out the last blocks and the last area record, and has the new files
// put in place of the old database as a whole, by a thread of its own: their
// flush to the disk is the longest part, and the user need not wait for it to read them.
void replace_database(database_out& out, const import_state& state, file_lock writing)
{
    list_reader = text_reader{};
    std::array<uint8_t, area_record_size> last_area;
    pack_current_area(state, last_area.data());
    if (!finish_block_writer(out.writer) || !write_whole(out.writer.files[part_area], last_area.data(), last_area.size()))
        fail_write(out);

    int failed = 0;
    if (!targets_writable(out.names, failed)) {
        abandon(out);
        fatal_error(8, "Cannot open %s", out.names.targets[failed].c_str());
    }
    start_commit_after_import(out.names, std::move(out.writer.files), std::move(writing));
}

// Reads the list's first line as far as the check looks; whether it is the header line.
bool read_header_line(text_reader& list)
{
    // Told from the header's own bytes: a list that is not one is never read on to find its first line's end.
    if (!first_line_may_start_with(list, header_text))
        return false;
    std::string first;
    return read_text_line(list, first, header_read_limit) && first.substr(0, header_text.size()) == header_text;
}

}  // namespace

bool begins_as_file_list(const std::string& path)
{
    text_reader list = open_text_reader(path);
    return list.file && read_header_line(list);
}

void check_file_list()
{
    list_reader = open_text_reader(run.file_list_path.empty() ? run.file_list_name : run.file_list_path);
    list_reader.keep_nul = true;   // a NUL stands in its column of the line like any other byte
    if (!list_reader.file) {
        std::string shown = run.file_list_name;
        upper_ascii(shown);
        fatal_error(2, "Cannot open input file list: %s", shown.c_str());
    }
    if (!read_header_line(list_reader)) {
        list_reader = text_reader{};
        fatal_error(2, "The input file list is not in the correct format");
    }
}

// The program folder cannot be written (its databases are only read): says so and ends in order.
[[noreturn]] static void refuse_import_here()
{
    list_reader = text_reader{};
    show_message("Tarvek cannot write in its folder %s, so it cannot import a list there.", current_dir().c_str());
    orderly_exit();
}

void claim_database_for_import()
{
    // One copy at a time writes a BBS's database, and none while another
    // browses it; a refused one is told and ends, losing nothing.
    switch (lock_database(run.bbs_id, lock_mode::exclusive)) {
    case lock_outcome::taken:
        return;
    case lock_outcome::held_shared:
        show_message("Tarvek is browsing the database of %s in another copy; close it first.", run.bbs_id.c_str());
        break;
    case lock_outcome::held_exclusive:
        show_message("Tarvek is already writing the database of %s; try again when the other copy has finished.",
                     run.bbs_id.c_str());
        break;
    case lock_outcome::no_lock_file:
        refuse_import_here();
    }
    list_reader = text_reader{};
    orderly_exit();
}

void check_import_folder()
{
    if (!dir_is_writable(""))
        refuse_import_here();
}

void build_database()
{
    wait_for_import_commit();   // an import of this run still being put in place holds the lock
    claim_database_for_import();
    // A replacement that an earlier copy left half-done is finished before this one starts.
    recover_commit_before_import(run.bbs_id);

    database_out out;
    open_outputs(out);
    wait_box_open("Generating a new BBS file list database. This may take sometime!", 6, true);

    import_state state;
    if (!parse_list(out, state))
        fail_write(out);
    replace_database(out, state, database_lock_for_commit());
    wait_box_close();
}

void wait_for_import_commit()
{
    const commit_result result = join_commit_thread();
    switch (result.outcome) {
    case commit_outcome::done:
        return;
    case commit_outcome::write_failed:
        fatal_error(10, "%s", write_failed_message);
    case commit_outcome::cannot_open:
        fatal_error(8, "Cannot open %s", stage_database(run.bbs_id).targets[static_cast<size_t>(result.part)].c_str());
    }
}

void report_commit_failure_at_key()
{
    if (commit_thread_failed())
        wait_for_import_commit();
}
