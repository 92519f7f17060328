// Importing a BBS's downloaded file list into its database: the list is read
// once from top to bottom, its area headers and two-line file entries become
// area records, file records and index entries, and the three files are
// written under temporary names and put in place together only once all are
// complete and on the disk (by another thread, while the user reads the new
// files), so a failed or killed import leaves the previous database as it
// was.  The list is read in chunks, parsed side by side by this thread and
// its helpers, and joined and written in the list's order.
#include "filedb/import.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <mutex>
#include <new>
#include <utility>
#include <string>
#include <string_view>

#include "control/errors.h"
#include "control/run_state.h"
#include "control/startup.h"
#include "control/text_helpers.h"
#include "filedb/commit.h"
#include "filedb/database_lock.h"
#include "filedb/list_chunks.h"
#include "filedb/list_lines.h"
#include "filedb/records.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

using namespace list_parse;

// The list opened by check_file_list, read on by build_database.
text_reader list_reader;

constexpr size_t header_read_limit = 27;   // characters of the first line read by the check
constexpr std::string_view header_text = "File listing date:";

// The new database being written and where it goes, and the state of the
// list as its chunks are joined in its order (the turn's, as are the counts).
struct database_out {
    staged_database names;
    std::array<data_file, part_count> files;
    uint64_t file_records = 0;     // file records written or being written
    uint64_t area_records = 0;     // area records likewise
    uint64_t area_counter = 1;     // number of the area being read (next area record)
    uint64_t file_count = 0;       // files read for the current area
    uint64_t area_offset = 0;      // data file position of the current area's first file
    std::string area_name;
    bool header_seen = false;
    bool open = false;             // the chunk before ended on a file line still open
    std::string open_line;         // that line
    bool ended = false;            // a Ctrl-Z has ended the list
};

// Drops an unfinished import: closes and deletes the new files and the list.
void abandon(database_out& out)
{
    out.files = {};   // closed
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
    for (int i = 0; i < part_count; ++i) {
        out.files[i] = create_private_file(out.names.temps[i]);
        if (!out.files[i]) {
            abandon(out);
            fatal_error(8, "Cannot open %s", out.names.targets[i].c_str());
        }
    }
}

// Packs the area record of the area at hand.
void pack_current_area(const database_out& out, uint8_t* slot)
{
    area_record area;
    area.area_number = static_cast<int16_t>(out.area_counter);   // the low bits of the counts kept wide
    area.area_name = out.area_name;
    area.first_file_offset = static_cast<int32_t>(out.area_offset);
    // More files than the field holds: as many as it can say, not the count wrapped round.
    area.file_count = static_cast<uint16_t>(std::min<uint64_t>(out.file_count, UINT16_MAX));
    pack_area(area, slot);
    debug_message("Files for area %s is %d", out.area_name.c_str(), static_cast<int>(area.file_count));
}

// An area header at the list's `records`-th file: the area before it is
// packed into the chunk's area records (but for the first header's), and the new one starts.
void begin_area(chunk_records& c, database_out& out, std::string_view name, uint64_t records)
{
    if (out.header_seen) {
        c.area_records.resize(c.area_records.size() + area_record_size);
        pack_current_area(out, c.area_records.data() + c.area_records.size() - area_record_size);
        ++out.area_counter;
    }
    out.header_seen = true;
    out.area_name.assign(name);
    out.area_offset = records * file_record_size;
    out.file_count = 0;
}

// Takes the next chunk into the list's order: parsed again first where it
// was parsed as if it began afresh but the chunk before left a file line
// open, its place in the files fixed and its areas closed; false once
// memory has run out.
bool join_chunk(database_out& out, const list_chunk& chunk, chunk_records& c)
try {
    c.area_records.clear();
    if (out.ended) {
        c.records = c.lines = 0;   // after a Ctrl-Z nothing counts
        return true;
    }
    if (out.open && !c.after_partner && !parse_chunk(chunk, c, &out.open_line))
        return false;
    // An entry after the chunk's k-th header is k areas on from the one at
    // the chunk's start; before any header of the list it is of area 1, and
    // the list's first header starts no new number.
    c.first_record = out.file_records;
    c.first_area = out.area_records;
    c.before_header = c.areas.empty() ? c.records : c.areas.front().first_record;
    c.area_on = out.header_seen ? static_cast<uint16_t>(out.area_counter) : 0;
    c.area_before = out.header_seen ? c.area_on : 1;
    uint64_t counted = 0;
    for (const area_start& area : c.areas) {
        out.file_count += area.first_record - counted;
        counted = area.first_record;
        begin_area(c, out, area.name, out.file_records + area.first_record);
    }
    out.file_count += c.records - counted;
    out.file_records += c.records;
    out.area_records += c.area_records.size() / area_record_size;
    out.open = c.left_open;
    std::swap(out.open_line, c.open_line);
    out.ended = c.ends_list;
    return true;
} catch (const std::bad_alloc&) {
    return false;
}

// Writes a joined chunk's records, entries and area records in their places; false when a write failed.
bool write_chunk(database_out& out, chunk_records& c)
{
    const uint32_t offset_on = static_cast<uint32_t>(c.first_record * file_record_size);
    for (uint64_t k = 0; k < c.records; ++k) {
        uint8_t* entry = c.index.data + k * index_entry_size;
        const uint16_t area_add = k < c.before_header ? c.area_before : c.area_on;
        put_le16(entry + layout::index_area_at, static_cast<uint16_t>(get_le16(entry + layout::index_area_at) + area_add));
        put_le32(entry + layout::index_offset_at, get_le32(entry + layout::index_offset_at) + offset_on);
    }
    auto put = [&](int part, const uint8_t* bytes, uint64_t first, size_t size, size_t count) {
        return count == 0 || write_whole_at(out.files[part], static_cast<int64_t>(first * size), bytes, count * size);
    };
    return put(part_data, c.data.data, c.first_record, file_record_size, c.records) &&
           put(part_index, c.index.data, c.first_record, index_entry_size, c.records) &&
           put(part_area, c.area_records.data(), c.first_area, area_record_size, c.area_records.size() / area_record_size);
}

// The import's own thread and its helpers each fill a chunk of their own with
// the list's next lines, one at a time, parse it side by side with the others,
// and take turns in the list's order to join and write it (under the crew's
// lock but for the fills, the parses, the turn's own work and the writes).
struct parse_pipeline {
    database_out* out = nullptr;
    list_source source;               // the filling thread's
    bool filling = false;             // a thread is filling its chunk
    bool at_end = false;              // the list is all read
    uint64_t filled = 0;              // chunks filled: the next one filled is of that seq
    uint64_t joined = 0;              // chunks joined: the next turn is the chunk of that seq
    uint64_t lines = 0;               // lines joined that the spinner has not yet shown
    bool failed = false;              // a write failed or memory ran out: the chunks after are dropped
    bool ended = false;               // a Ctrl-Z has ended the list
    thread_crew crew;                 // last, so that it stops before what it uses goes
};

// Fills, parses, joins and writes chunks until the list is all read, a
// Ctrl-Z has ended it or a chunk has failed; the import's own thread (`shows`)
// also steps the spinner once a line joined.
void parse_chunks(parse_pipeline& p, bool shows)
{
    list_chunk chunk;
    chunk_records records;
    // Made whether or not a chunk comes this thread's way, so that the peak is the same for a list of any size.
    const bool memory = make_chunk_blocks(p.source, chunk, records);
    std::unique_lock<std::mutex> hold(p.crew.lock);
    p.failed = p.failed || !memory;
    for (;;) {
        p.crew.changed.wait(hold, [&] { return !p.filling; });
        if (p.at_end || p.failed || p.ended)
            return;
        p.filling = true;
        const uint64_t lines = shows ? std::exchange(p.lines, 0) : 0;
        hold.unlock();
        if (shows)
            busy_spinner_steps(4, 10, run.colours.message, lines);
        bool got = false, filled = true;
        try {
            got = fill_chunk(p.source, chunk);
        } catch (const std::bad_alloc&) {
            filled = false;
        }
        hold.lock();
        p.filling = false;
        p.at_end = !got;
        p.failed = p.failed || !filled;
        p.crew.changed.notify_all();
        if (!got)
            return;
        // Once the chunks before it are joined, its first line's partner is known.
        const uint64_t seq = p.filled++;
        const std::string* partner = p.joined == seq && p.out->open ? &p.out->open_line : nullptr;
        bool ok = !p.failed;
        hold.unlock();
        ok = ok && parse_chunk(chunk, records, partner);
        hold.lock();
        p.crew.changed.wait(hold, [&] { return p.joined == seq; });
        ok = ok && !p.failed;
        hold.unlock();
        ok = ok && join_chunk(*p.out, chunk, records);
        hold.lock();
        p.failed = p.failed || !ok;
        p.ended = p.out->ended;
        p.lines += ok ? records.lines : 0;
        ++p.joined;
        p.crew.changed.notify_all();
        hold.unlock();
        ok = ok && write_chunk(*p.out, records);
        hold.lock();
        p.failed = p.failed || !ok;
    }
}

// Reads the rest of the list in chunks, parsed side by side and joined in
// the list's order; false once a write has failed or memory has run out.
bool parse_list(database_out& out)
{
    parse_pipeline p;
    p.out = &out;
    p.source = list_source_after(list_reader);
    start_crew(p.crew, parse_threads_wanted(), [&p](int) { parse_chunks(p, false); });
    parse_chunks(p, true);
    stop_crew(p.crew);
    busy_spinner_steps(4, 10, run.colours.message, p.lines);
    return !p.failed;
}

// Writes out the last blocks and the last area record, and has the new files
// put in place of the old database as a whole, by a thread of its own: their
// flush to the disk is the longest part, and the user need not wait for it to read them.
void replace_database(database_out& out, file_lock writing)
{
    list_reader = text_reader{};
    std::array<uint8_t, area_record_size> last_area;
    pack_current_area(out, last_area.data());
    const int64_t at = static_cast<int64_t>(out.area_records * area_record_size);
    if (!write_whole_at(out.files[part_area], at, last_area.data(), last_area.size()))
        fail_write(out);

    if (const int failed = unwritable_target(out.names); failed >= 0) {
        abandon(out);
        fatal_error(8, "Cannot open %s", out.names.targets[failed].c_str());
    }
    start_commit_after_import(out.names, std::move(out.files), std::move(writing));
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
    if (!list_reader.file)
        fatal_error(2, "Cannot open input file list: %s", upper_cased(run.file_list_name).c_str());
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

    if (!parse_list(out))
        fail_write(out);
    replace_database(out, database_lock_for_commit());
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
