// The shell commands.  Each one reads the databases, TARVEK.XRF and the REP
// packet through the routines the full-screen program uses, and prints its
// lines through shell_face.  An error is one line on standard error and
// exit code 2, found before anything is written to standard output.
#include "control/shell_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "control/command_line.h"
#include "control/config.h"
#include "control/errors.h"
#include "control/run_state.h"
#include "control/shell_face.h"
#include "control/shell_options.h"
#include "control/startup.h"
#include "control/text_helpers.h"
#include "filedb/commit.h"
#include "filedb/database_lock.h"
#include "filedb/records.h"
#include "filedb/search.h"
#include "filedb/xrf.h"
#include "platform/platform.h"
#include "rep/rep.h"
#include "requests/requests.h"
#include "screen/screen.h"

namespace {

// Code 1 is an answer rather than a breakdown: a search without a match, a request that was
// refused, or a REP packet that is busy.
constexpr int exit_done = 0;
constexpr int exit_none = 1;
constexpr int exit_error = 2;

// How a command's lines are written.
struct output_form {
    bool tsv = false;
    bool utf8 = false;
    bool header = false;
};

// The header line appears only for a table on a terminal, so a pipe, a file or --tsv style output
// gets rows alone.
output_form form_of(const shell_options& o)
{
    return {o.tsv, locale_is_utf8(), !o.tsv && stdout_is_terminal()};
}

// Standard output is flushed first so that rows already printed stay ahead of the error when both
// streams go to one place. The code is returned, not acted on, so that run_shell_command can still
// clean up.
int error_exit(const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "tarvek: %s\n", message.c_str());
    return exit_error;
}

// The code of a command whose writing failed: a reader that went away ends it quietly.
int output_failed(const shell_table& t)
{
    if (t.pipe_closed)
        return exit_error;
    return error_exit("cannot write to standard output");
}

// The database of `id` among those present (letter case ignored), or nullptr.
const database_entry* find_database(const std::vector<database_entry>& present, const std::string& id)
{
    // Only the stored id is upper-cased for the comparison, so the caller must pass an id that is
    // already in upper case.
    for (const database_entry& db : present) {
        std::string upper = upper_cased(db.id);
        if (upper == id)
            return &db;
    }
    return nullptr;
}

// The databases the ids name, in their order; false (with `missing`) when one has none.
bool named_databases(const std::vector<std::string>& ids, std::vector<database_entry>& out, std::string& missing)
{
    // No ids means every database present. An id given twice is taken twice. The entries are
    // copied into out because find_database returns a pointer into this local list.
    const std::vector<database_entry> present = database_entries();
    if (ids.empty()) {
        out = present;
        return true;
    }
    for (const std::string& id : ids) {
        const database_entry* db = find_database(present, id);
        if (db == nullptr) {
            missing = id;
            return false;
        }
        out.push_back(*db);
    }
    return true;
}

std::string no_database(const std::string& id)
{
    return "no database for BBS '" + id + "' in " + current_dir();
}

// Takes the database of `id` for reading under a shared lock, as a browse
// does, so that no import replaces it meanwhile; false, with the error
// shown, while another copy writes it.
bool claim_database(const std::string& id)
{
    // Any outcome other than held_exclusive lets the reading go on. The lock outlives this call
    // and is given up by run_shell_command once the command has returned.
    if (lock_database(id, lock_mode::shared) != lock_outcome::held_exclusive)
        return true;
    error_exit("Tarvek is writing the database of " + id + " in another copy; try again when it has finished.");
    return false;
}

// The date and time of a directory entry, as 2026-12-26 07:01.
std::string entry_date(const dir_entry& entry)
{
    // DOS packs the date as 7 bits of year since 1980, 4 of month and 5 of day, and the time as 5
    // bits of hour and 6 of minute above the seconds. Date 0x5D9A gives 46 + 1980, 12 and 26; time
    // 0x3820 gives 07:01. The seconds are dropped.
    return format_text("%04u-%02u-%02u %02u:%02u", ((entry.dos_date >> 9) & 0x7F) + 1980u,
                       (entry.dos_date >> 5) & 0x0Fu, entry.dos_date & 0x1Fu, (entry.dos_time >> 11) & 0x1Fu,
                       (entry.dos_time >> 5) & 0x3Fu);
}

uint64_t records_in(const std::string& id, database_part part, size_t record_size)
{
    // The count comes from the file's length, without reading a record. An incomplete record at
    // the end is rounded away, and a file that cannot be opened counts as 0.
    const data_file file = open_database_file(id, part);
    return file ? file_length(file) / record_size : 0;
}

// The request texts of the BBS's REP packet as it is now; false when the
// packet is there but cannot be unpacked (the unpacker's message is shown).
bool rep_request_texts(const std::string& id, std::vector<std::string>& texts)
{
    // The reading routine is given no id, so the BBS has to be set in run before the call.
    run.bbs_id = id;
    return read_rep_request_texts(texts);
}

// The area names of a database by area number.
std::vector<std::string> area_names(const std::string& id)
{
    std::vector<std::string> names;
    data_file file = open_database_file(id, part_area);
    if (!file)
        return names;
    for (const area_record& area : read_areas(file)) {
        // Going through uint16_t keeps a negative area number within 65535; converted straight to
        // size_t it would ask for an enormous vector. Numbers without an area keep an empty name,
        // and add_file_row uses the same conversion to find the slot again.
        const size_t number = static_cast<uint16_t>(area.area_number);
        if (names.size() <= number)
            names.resize(number + 1);
        names[number] = area.area_name;
    }
    return names;
}

// The columns of a found file: those of --search and --new.
shell_table file_table(const output_form& f)
{
    // add_file_row fills these seven columns by position, so a change of order here has to be made
    // there too.
    return make_shell_table({{"BBS", 8, false},
                             {"AREA", 4, true},
                             {"AREA NAME", 34, false},
                             {"FILE", 12, false},
                             {"SIZE", 7, true},
                             {"DATE", 9, false},
                             {"DESCRIPTION", 0, false}},
                            f.tsv, f.utf8, f.header);
}

void add_file_row(shell_table& t, const std::string& id, const std::vector<std::string>& names, int16_t area,
                  const file_record& rec)
{
    const size_t number = static_cast<uint16_t>(area);
    std::string file_name = rec.file_name;
    trim_right(file_name);
    std::string desc = rec.desc_line1;
    trim_right(desc);
    const std::string area_text = std::to_string(area);
    const std::string size = std::to_string(size_k(rec.file_size)) + "k";
    const std::string date = date_text(rec.file_date);
    // The names may end before this area's number, or be missing altogether when the area file
    // could not be opened; the cell is then left empty and the row still printed.
    add_shell_row(t, {id, area_text, number < names.size() ? std::string_view(names[number]) : std::string_view{},
                      file_name, size, date, desc});
}

int list_databases(const output_form& f)
{
    shell_table t = make_shell_table({{"BBS", 8, false},
                                      {"USER", 25, false},
                                      {"CONF", 4, true},
                                      {"FILE LIST", 12, false},
                                      {"AREAS", 5, true},
                                      {"FILES", 7, true},
                                      {"DATE", 16, false},
                                      {"REQUESTS", 8, true}},
                                     f.tsv, f.utf8, f.header);
    int code = exit_done;
    for (const database_entry& db : database_entries()) {
        xrf_record first, last;
        // Both lookups must succeed, since the row takes the user and conference from one record
        // and the file list from the other. Otherwise all three cells show the placeholder.
        const bool known = find_xrf_record(db.id, first) && find_xrf_record(db.id, last, true);
        std::vector<std::string> texts;
        std::string requests = "?";
        // An unreadable packet does not stop the listing: its row shows "?", the other databases
        // follow, and the command ends with code 2.
        if (rep_request_texts(db.id, texts))
            requests = std::to_string(texts.size());
        else
            code = exit_error;
        // A TSV cell stays empty so that a script need not tell a dash from a real value.
        const std::string none = f.tsv ? "" : "-";
        const std::string conf = known ? std::to_string(first.request_conf) : none;
        add_shell_row(t, {db.id, known ? first.user_name : none, conf, known ? last.file_id : none,
                          std::to_string(records_in(db.id, part_area, area_record_size)),
                          std::to_string(records_in(db.id, part_index, index_entry_size)), entry_date(db.area_file),
                          requests});
        // Flushing after each row means a failed output ends the command before the next
        // database's packet is unpacked.
        if (!flush_shell_table(t))
            return output_failed(t);
    }
    if (!flush_shell_table(t, true))
        return output_failed(t);
    return code;
}

int search_databases(const shell_options& o, const std::vector<database_entry>& databases, const output_form& f)
{
    std::string text;
    // A character code page 437 lacks is in no file.
    if (!shell_text_to_cp437(o.text, f.utf8, text))
        return exit_none;

    shell_table t = file_table(f);
    bool found = false;
    std::vector<search_match> matches;
    for (const database_entry& db : databases) {
        // The lock is taken before any file of the database is opened, so that the matches and the
        // area names come from the same import.
        if (!claim_database(db.id))
            return exit_error;
        database_search s;
        if (!start_database_search(s, db.id, o.names_only, text))
            return error_exit("cannot read the database of BBS '" + db.id + "'");
        const std::vector<std::string> names = area_names(db.id);
        // The return value ends this loop, not an empty batch. That is why found is gathered
        // across batches and databases instead of being read from the last one.
        while (next_search_matches(s, matches)) {
            for (const search_match& m : matches)
                add_file_row(t, db.id, names, m.area, m.record);
            found = found || !matches.empty();
            if (!flush_shell_table(t))
                return output_failed(t);
        }
    }
    if (!flush_shell_table(t, true))
        return output_failed(t);
    return found ? exit_done : exit_none;
}

// The name of an index entry, trailing blanks removed (as --new compares them).
std::string entry_name(const index_entry& entry)
{
    std::string name = entry.file_name;
    trim_right(name);
    return name;
}

// The names of an index file's entries.
void index_names(data_file& index, std::unordered_set<std::string>& names)
{
    // Entries are packed back to back, so entry i of a block starts at i * index_entry_size. The
    // set folds together a name that occurs in several areas.
    record_block_reader reader = make_block_reader_at(index, 0, index_entry_size);
    const uint8_t* block = nullptr;
    size_t count = 0;
    while (read_block(reader, block, count))
        for (size_t i = 0; i < count; ++i)
            names.insert(entry_name(unpack_index(block + i * index_entry_size)));
}

// Files are compared by name alone: one that moved to another area or changed its size is not new,
// while a new name present in two areas gives two rows. Having nothing new still ends with code 0,
// unlike a search without a match. The list of databases must not be empty, as its first entry is
// the one compared.
int new_files(const std::vector<database_entry>& databases, const output_form& f)
{
    const std::string& id = databases.front().id;
    if (!claim_database(id))
        return exit_error;
    // Opened under the lock, so that no import can turn the current index into the previous one
    // between this open and those below.
    data_file previous = open_file(previous_index_file_name(id), "rb");
    if (!previous)
        return error_exit("BBS '" + id + "' has no earlier import to compare with");
    std::unordered_set<std::string> old_names;
    index_names(previous, old_names);

    data_file index = open_database_file(id, part_index);
    data_file data = open_database_file(id, part_data);
    if (!index || !data)
        return error_exit("cannot read the database of BBS '" + id + "'");
    const std::vector<std::string> names = area_names(id);
    shell_table t = file_table(f);
    record_block_reader reader = make_block_reader_at(index, 0, index_entry_size);
    const uint8_t* block = nullptr;
    size_t count = 0;
    while (read_block(reader, block, count)) {
        for (size_t i = 0; i < count; ++i) {
            const index_entry entry = unpack_index(block + i * index_entry_size);
            file_record rec;
            // The name is tested first, which saves a read of the data file for each entry already
            // known. An entry whose record cannot be read is passed over and the listing goes on.
            if (old_names.count(entry_name(entry)) != 0 || !read_file_record_at(data, entry.data_offset, rec))
                continue;
            add_file_row(t, id, names, entry.area_number, rec);
        }
        if (!flush_shell_table(t))
            return output_failed(t);
    }
    if (!flush_shell_table(t, true))
        return output_failed(t);
    return exit_done;
}

int list_requests(const shell_options& o, const std::vector<database_entry>& databases, const output_form& f)
{
    std::vector<std::string> texts;
    // No database lock is needed, as this command reads the REP packet and no database file.
    if (!rep_request_texts(databases.front().id, texts))
        return exit_error;
    shell_table t = make_shell_table({{"FILE", 14, false}, {"PASSWORD", 0, false}}, f.tsv, f.utf8, f.header);
    for (const std::string& text : texts) {
        // An entry is the name, a blank and the password, as in "FILE.ZIP SECRET". The name is
        // taken from the front part only, while the password is looked for in the whole text.
        std::string name = text.substr(0, request_name_length);
        keep_before(name, ' ');
        std::string password = text;
        keep_after(password, ' ');
        // The mask has a fixed width, so it does not give away the password's length. An empty
        // password stays empty, which shows that the request has none.
        if (!password.empty() && !o.show_passwords)
            password = "******";
        add_shell_row(t, {name, password});
    }
    if (!flush_shell_table(t, true))
        return output_failed(t);
    return exit_done;
}

// A request as typed: "NAME [PASSWORD]", upper-cased and cut as the line
// editor cuts the name (12 characters) and the password (14); false when
// it holds a character code page 437 lacks.
bool request_entry_of(const std::string& typed, bool utf8, std::string& name, std::string& password)
{
    std::string text;
    if (!shell_text_to_cp437(typed, utf8, text))
        return false;
    // Traced for "  file.zip  secret": start is 2, the blank is then found at 8, the name is
    // "file.zip", and the second blank is skipped before "secret"; the result is FILE.ZIP and
    // SECRET. Input of blanks alone gives an empty name, which is left to request_refusal to
    // judge.
    const size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
    const size_t blank = text.find(' ');
    // Without a blank the position is npos, the largest size_t, so the length limit wins. Because
    // the blank was sought in the uncut text, an overlong name is shortened without its tail
    // slipping into the password.
    name = text.substr(0, std::min(blank, request_name_length));
    password = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    const size_t word = password.find_first_not_of(' ');
    password = word == std::string::npos ? std::string() : password.substr(word, request_password_length);
    // Trimming follows the cut because the cut itself can end on a blank: "ABCDEFGHIJKLM NOP" is
    // cut after 14 characters and loses the blank at its end. Blanks inside a password are kept.
    trim_right(name);
    trim_right(password);
    upper_ascii(name);
    upper_ascii(password);
    return true;
}

// The packet's requests are loaded first and the typed ones appended, so the rewritten packet
// holds both. A refused name is skipped and the rest go on, but a character that cannot be
// converted ends the command before anything is written.
int add_requests(const shell_options& o, const std::vector<database_entry>& databases, const output_form& f)
{
    const std::string& id = databases.front().id;
    // The caller's name and conference, as for /m:.
    xrf_record rec;
    if (!find_xrf_record(id, rec))
        return error_exit("no caller name is known for BBS '" + id + "'; import one of its file lists again");
    // The REP routines called below receive no name, conference or id, so these fields must be set
    // before the packet is read or written.
    run.bbs_id = run.database_id = id;
    run.user_name = rec.user_name.substr(0, 25);
    run.request_conf = rec.request_conf;

    std::vector<std::string> texts;
    if (!read_rep_request_texts(texts))
        return exit_error;
    take_packet_requests(texts);
    bool refused = false;
    for (const std::string& typed : o.requests) {
        std::string name, password;
        if (!request_entry_of(typed, f.utf8, name, password))
            return error_exit("the request '" + typed + "' holds a character code page 437 lacks");
        // An empty text means the name is accepted.
        const std::string refusal = request_refusal(name);
        if (!refusal.empty()) {
            std::string shown;
            // The name is in code page 437 by now and has to be turned back into the terminal's
            // encoding for the message.
            append_shell_text(shown, name, f.utf8);
            std::fprintf(stderr, "tarvek: %s: %s\n", shown.c_str(), refusal.c_str());
            refused = true;
            continue;
        }
        // The blank is added even without a password, which keeps the entry in the form that
        // list_requests splits.
        run.request_list.push_back(name + " " + password);
    }
    // The loop above only appends, so comparing sizes shows whether anything was added. With 3
    // requests in both lists and two typed, one refusal leaves 4 against 3 and the packet is
    // written; two refusals leave 3 against 3 and it is not touched.
    if (run.request_list.size() > run.rep_requests.size()) {
        const rep_write_result written = write_rep_requests(clock_now());
        if (!written.written) {
            std::fprintf(stderr, "tarvek: %s%s%s\n", written.reason.c_str(), written.cause.empty() ? "" : ": ",
                         written.cause.c_str());
            // A busy packet gets the milder code, so a script can tell it from a write that
            // failed.
            return written.busy ? exit_none : exit_error;
        }
    }
    // Code 1 can therefore come with a packet that was written, when some of the names were
    // refused and others accepted.
    return refused ? exit_none : exit_done;
}

int run_command(const shell_options& o)
{
    const output_form f = form_of(o);
    // Listing covers all databases and ignores ids, so it is dealt with before they are looked up.
    if (o.command == shell_command::list)
        return list_databases(f);
    // Every BBS named has a database, or nothing is done.
    std::vector<database_entry> databases;
    std::string missing;
    if (!named_databases(o.ids, databases, missing))
        return error_exit(no_database(missing));
    switch (o.command) {
    case shell_command::search:
        return search_databases(o, databases, f);
    case shell_command::new_files:
        return new_files(databases, f);
    case shell_command::requests:
        return list_requests(o, databases, f);
    case shell_command::request:
        return add_requests(o, databases, f);
    // Naming these two instead of using a default lets a compiler warn when a new command is added
    // without a case.
    case shell_command::list:
    case shell_command::none:
        break;
    }
    return exit_error;
}

}  // namespace

int run_shell_command(int argc, const char* const* argv, std::string_view program_file)
{
    // Set before anything can fail: fatal_error looks at this flag to report one line on standard
    // error and end with code 2 instead of using the screen.
    run.shell_mode = true;
    const shell_options o = parse_shell_options(argc, argv);
    // Returning here needs no cleanup, as no directory has been changed and no lock taken.
    if (!o.error.empty())
        return error_exit(o.error);

    if (program_file.empty())
        enter_program_dir(running_program_file(argc > 0 && argv[0] != nullptr ? argv[0] : ""));
    else
        enter_program_dir(program_file);
    // A replacement some copy left half-done is finished before anything is read.
    recover_commits_at_start();
    read_mail_reader_config();

    // Every outcome of the command comes back through this one call, so the steps below also run
    // after an error. They drop the lock left by claim_database, then the REP work files, and
    // change the directory last, in the order fatal_error uses for the latter two.
    const int code = run_command(o);
    unlock_database();
    discard_rep_work();
    if (!run.start_dir.empty())
        change_dir(run.start_dir);
    return code;
}
