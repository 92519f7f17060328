// Replacing the three database files as one.  The new files are written
// under names of their own (".tarvek-db-ID.DAT" and so on, which only the
// holder of the BBS's database lock writes), flushed to the disk and closed.
// Then a small commit record listing them and their targets is put in place
// (written whole under a temporary name, flushed, renamed), the three are
// renamed over the old files, and the record is removed.  A start finishes
// the renames of a record it finds (only of one with the very text this
// program writes for its id: a record never chooses what is renamed) and
// removes new files without one.  So whatever instant a copy dies at, the
// next start sees the whole old database or the whole new one.
//
// The flush to the disk takes longer than the whole import before it, so a
// thread flushes and commits the open new files while the user already reads
// them under their own names; a new file renamed meanwhile is opened under
// its target's (an open file stays the same file through a rename).  The
// program joins the thread before every end and reports a failure at the next key.
#include "filedb/commit.h"

#include <mutex>
#include <optional>
#include <set>

#include "control/text_helpers.h"
#include "filedb/database_lock.h"
#include "filedb/records.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace {

constexpr std::string_view staged_prefix = ".tarvek-db-";
constexpr std::array<std::string_view, part_count + 1> part_exts = {".DAT", ".IDX", ".ARX", ".PRV"};
// The index a commit replaces, last in a staged database's names.
constexpr size_t kept_part = part_count;

std::string record_name(const std::string& id)
{
    return std::string(staged_prefix) + id + ".commit";
}

// A name of the program folder as seen from `dir` ("" the current folder).
std::string in_dir(const std::string& dir, const std::string& name)
{
    return dir.empty() ? name : dir + "/" + name;
}

// The commit record of the first `count` renames of `db` (the three new
// files, then the replaced index when one was kept): each temporary name and its target.
std::string record_text(const staged_database& db, size_t count)
{
    std::string text = "tarvek database commit\n";
    for (size_t i = 0; i < count; ++i) text += db.temps[i] + "\n" + db.targets[i] + "\n";
    return text + "end\n";
}

// How many renames the commit record of `id` stands for, with `db` their
// names; 0 when the record is not whole or not one this program wrote for
// `id`.  Its targets carry the id as the import had it, which may differ from
// `id` in letter case: that is all the record's own text decides.
size_t recorded_renames(const std::string& id, staged_database& db)
{
    data_file file = open_file(record_name(id), "rb");
    std::string text(1024, '\0');   // far more than any record
    text.resize(file ? read_at(file, 0, reinterpret_cast<uint8_t*>(text.data()), text.size()) : 0);
    // The third line, the first target, begins with the id as the import had it.
    db = stage_database(text.substr(text.find('\n', text.find('\n') + 1) + 1, id.size()));
    if (db.id != id)
        return 0;
    for (size_t count = part_count; count <= db.temps.size(); ++count)
        if (text == record_text(db, count))
            return count;
    return 0;
}

// Gives the index about to be replaced a second name, to become id.PRV in
// the renames (a copy where the folder takes no links): how many renames the
// commit then makes, or 0 when that fails.  With no index in place there is
// no earlier import: an id.PRV of a database gone before is dropped.
size_t keep_replaced_index(const staged_database& db)
{
    const std::string index = in_dir(db.dir, db.targets[part_index]);
    const std::string kept = in_dir(db.dir, db.temps[kept_part]);
    delete_file(kept);
    if (!file_exists(index)) {
        delete_file(in_dir(db.dir, db.targets[kept_part]));
        return part_count;
    }
    if (link_file(index, kept) || copy_whole_file(index, kept))
        return part_count + 1;
    delete_file(kept);
    return 0;
}

// Renames each of the first `count` new files of `db` still under its own
// name over its target, then drops the record.  The first rename that failed
// is cannot_open with its part; a folder that could not be flushed, a failed write.
commit_result apply_renames(const staged_database& db, size_t count)
{
    commit_result result;
    for (size_t i = 0; i < count; ++i) {
        const std::string temp = in_dir(db.dir, db.temps[i]), target = in_dir(db.dir, db.targets[i]);
        if (!file_exists(temp))
            continue;   // renamed before the copy that began this ended
        // The kept index names no part of its own: it is the index's.  A staged
        // file is owner-only until it takes its name, then has the old file's
        // permissions or a new one's.
        if ((!match_file_mode(target, temp) || !rename_file(temp, target)) && result.outcome == commit_outcome::done)
            result = {commit_outcome::cannot_open, i == kept_part ? part_index : static_cast<int>(i)};
    }
    // The folder not flushed: the renames may not stand.
    if (!sync_dir(db.dir) && result.outcome == commit_outcome::done)
        result = {commit_outcome::write_failed, 0};
    // The record goes only once every rename stands; a failed one is tried again at the next start.
    if (result.outcome == commit_outcome::done) {
        delete_file(in_dir(db.dir, record_name(db.id)));
        sync_dir(db.dir);
    }
    return result;
}

// The record and the renames, once the new files are whole on the disk.
commit_result commit_now(const staged_database& db)
{
    const size_t count = keep_replaced_index(db);
    const std::string record = in_dir(db.dir, record_name(db.id));
    if (count == 0 || !replace_file(record, record_text(db, count), "dbcommit") || !sync_dir(db.dir)) {
        delete_file(record);
        return {commit_outcome::write_failed, 0};
    }
    return apply_renames(db, count);
}

// A commit finished by a thread of its own while the user reads the new
// files.  Never destroyed, so that a thread still at work when the program ends finds it.
struct later_state {
    std::mutex lock;               // over the state that opening a part by name looks at
    bool under_way = false;        // begun and not yet settled
    std::optional<commit_result> result;   // once the thread has finished the commit
    staged_database db;            // with `dir` the program folder's absolute name
    std::array<data_file, part_count> files;   // the new files, the thread's alone until it has closed them
    file_lock writing;             // a handle on the database's lock, made shared when the commit ends
    thread_crew crew;              // the one thread
};

later_state& later()
{
    static later_state* state = new later_state;
    return *state;
}

// The thread's work: the new files onto the disk and closed, then the
// commit.  A rename over a big old file frees its blocks there and then:
// the renames take no lock, so that no reader waits for that.
void finish_later(later_state& l)
{
    bool ok = true;
    for (data_file& f : l.files) ok = ok && sync_file(f);
    for (data_file& f : l.files) ok = close_file(f) && ok;
    const commit_result result = ok ? commit_now(l.db) : commit_result{commit_outcome::write_failed, 0};
    {
        std::lock_guard<std::mutex> hold(l.lock);
        l.result = result;
    }
    // The commit has ended: other copies may browse the database from now on.
    change_lock_mode(l.writing, lock_mode::shared);
}

}  // namespace

staged_database stage_database(const std::string& bbs_id)
{
    staged_database db;
    db.id = upper_cased(bbs_id);
    db.targets = {data_file_name(bbs_id), index_file_name(bbs_id), area_file_name(bbs_id), previous_index_file_name(bbs_id)};
    for (size_t i = 0; i < db.temps.size(); ++i) db.temps[i] = std::string(staged_prefix) + db.id + std::string(part_exts[i]);
    return db;
}

void discard_staged(const staged_database& db)
{
    for (const std::string& temp : db.temps) delete_file(in_dir(db.dir, temp));
}

int unwritable_target(const staged_database& db)
{
    // A name that cannot take its file (a directory, say) leaves the old
    // database whole.  Names that hold no file yet get an empty one to prove
    // it, removed again at once.
    for (int i = 0; i < part_count; ++i) {
        const std::string target = in_dir(db.dir, db.targets[i]);
        const bool was_there = file_exists(target);
        data_file probe = open_file(target, "ab");
        if (!probe || !close_file(probe))
            return i;
        if (!was_there)
            delete_file(target);
    }
    return -1;
}

void start_commit_after_import(const staged_database& db, std::array<data_file, part_count> files, file_lock lock)
{
    join_commit_thread();   // one at a time
    later_state& l = later();
    {
        std::lock_guard<std::mutex> hold(l.lock);
        l.db = db;
        if (l.db.dir.empty())
            l.db.dir = current_dir();   // the main thread may change folders before the thread is done
        l.files = std::move(files);
        l.writing = std::move(lock);
        l.under_way = true;
        l.result.reset();
    }
    if (start_crew(l.crew, 1, [&l](int) { finish_later(l); }) == 0)
        finish_later(l);   // no thread to be had: done here and now
}

commit_result join_commit_thread()
{
    later_state& l = later();
    stop_crew(l.crew);
    std::lock_guard<std::mutex> hold(l.lock);
    if (!l.under_way)
        return {};
    // Failed before its record stood: the new files go.  Failed in the
    // renames: the record stands, and the next start rolls them forward.
    if (l.result->outcome == commit_outcome::write_failed)
        discard_staged(l.db);
    l.under_way = false;
    l.writing = file_lock{};
    return *l.result;
}

bool commit_thread_failed()
{
    later_state& l = later();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.under_way && l.result && l.result->outcome != commit_outcome::done;
}

data_file open_database_file(const std::string& id, database_part part)
{
    later_state& l = later();
    std::lock_guard<std::mutex> hold(l.lock);
    const staged_database names = stage_database(id);
    const bool in_place = l.result && l.result->outcome == commit_outcome::done;
    if (l.under_way && !in_place && l.db.id == names.id) {
        const std::string temp = in_dir(l.db.dir, l.db.temps[part]);
        data_file file = open_file(temp, "rb");
        if (file || file_exists(temp))
            return file;
        // Gone from its own name: renamed over its target meanwhile, which is then the new file.
    }
    return open_file(names.targets[part], "rb");
}

void recover_commit_before_import(const std::string& bbs_id)
{
    const std::string id = upper_cased(bbs_id);
    if (file_exists(record_name(id))) {
        staged_database db;
        if (const size_t count = recorded_renames(id, db))
            apply_renames(db, count);
        else
            delete_file(record_name(id));   // not one this program wrote whole
    }
    // What is left of the new files never got as far as a record.
    if (!file_exists(record_name(id))) discard_staged(stage_database(id));
}

void recover_commits_at_start()
{
    std::set<std::string> ids;
    for (const std::string& name : names_starting_with("", staged_prefix)) {
        std::string id = name.substr(staged_prefix.size());
        id = id.substr(0, id.rfind('.'));
        if (!id.empty()) ids.insert(id);
    }
    for (const std::string& id : ids) {
        // A copy holding the lock is writing or browsing that database: its files are left alone.
        lock_outcome outcome = lock_outcome::no_lock_file;
        file_lock lock = try_mode_lock("", database_lock_name(id), lock_mode::exclusive, outcome);
        if (lock) recover_commit_before_import(id);
    }
    remove_stale_temps("");
}
