// Replacing the three database files as one.  The new files are written
// under names of their own (".tarvek-db-ID.DAT" and so on, which only the
// holder of the BBS's database lock writes), flushed to the disk and closed.
// Then a small commit record naming them and their targets is put in place
// (written whole under a temporary name, flushed, renamed), the three are
// renamed over the old files, and the record is removed.  A start that finds
// a record finishes its renames first; new files without a record are from an
// import that never reached its end, and are removed.  So whatever instant a
// copy dies at, the next start sees the whole old database or the whole new one.
//
// The flush to the disk takes longer than the whole import before it, so the
// import hands the open new files to a thread that flushes and commits them
// while the user already reads them: the readers open the new files under
// their own names until the renames (under a mutex with those opens), and an
// open file stays the same file through a rename.  The program joins the
// thread before every end and reports a failure at the next key.
//
// Renaming over a big old file makes the kernel free its blocks there and
// then, which the user would wait for.  Each old file is therefore given a
// second, temporary name first; the rename then only drops one of its names,
// and the old data is freed by the same thread once the new database
// stands (so that no end of the program leaves them behind).  Those names
// are private to this copy, so a copy that dies first leaves them to the
// start-up sweep of dead copies' temporaries.
#include "filedb/commit.h"

#include <mutex>
#include <set>
#include <vector>

#include "control/text_helpers.h"
#include "filedb/records.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace {

constexpr std::string_view staged_prefix = ".tarvek-db-";
constexpr std::string_view record_suffix = ".commit";
constexpr std::string_view record_head = "tarvek database commit";
constexpr std::string_view record_end = "end";
constexpr std::array<std::string_view, part_count> part_exts = {".DAT", ".IDX", ".ARX"};
constexpr std::string_view kept_index_ext = ".PRV";
// What apply_renames gives when every rename stands.
constexpr int all_renamed = -2;

std::string upper_id(const std::string& bbs_id)
{
    std::string id = bbs_id;
    upper_ascii(id);
    return id;
}

std::string record_name(const std::string& id)
{
    return std::string(staged_prefix) + id + std::string(record_suffix);
}

// A name of the program folder as seen from `dir` ("" the current folder).
std::string in_dir(const std::string& dir, const std::string& name)
{
    return dir.empty() ? name : dir + "/" + name;
}

// A name the record may hold: a plain name in the program folder.
bool plain_name(const std::string& name)
{
    return !name.empty() && name.find_first_of("/\\\n") == std::string::npos && name != "." && name != "..";
}

// The pairs a commit record names, or false when it is not a whole record.
bool read_record(const std::string& name, std::vector<std::pair<std::string, std::string>>& pairs)
{
    text_reader r = open_text_reader(name);
    if (!r.file)
        return false;
    std::string line;
    if (!read_text_line(r, line, 1024) || line != record_head)
        return false;
    for (;;) {
        std::string temp, target;
        if (!read_text_line(r, temp, 1024))
            return false;
        if (temp == record_end)
            return pairs.size() == part_count || pairs.size() == part_count + 1;
        if (!read_text_line(r, target, 1024) || !plain_name(temp) || !plain_name(target) ||
            temp.compare(0, staged_prefix.size(), staged_prefix) != 0 || pairs.size() == part_count + 1)
            return false;
        pairs.emplace_back(temp, target);
    }
}

// The renames of a commit: the three new files over the old ones, then the
// replaced index over id.PRV when one was kept.
std::vector<std::pair<std::string, std::string>> commit_pairs(const staged_database& db)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < part_count; ++i) pairs.emplace_back(db.temps[i], db.targets[i]);
    if (file_exists(in_dir(db.dir, db.kept_temp)))
        pairs.emplace_back(db.kept_temp, db.kept_index);
    return pairs;
}

// Gives the index about to be replaced a second name, to become id.PRV in
// the renames (a copy where the folder takes no links); false when that fails.
// With no index in place there is no earlier import: an id.PRV of a database
// gone before is dropped.
bool keep_replaced_index(const staged_database& db)
{
    const std::string index = in_dir(db.dir, db.targets[part_index]);
    const std::string kept = in_dir(db.dir, db.kept_temp);
    delete_file(kept);
    if (!file_exists(index)) {
        delete_file(in_dir(db.dir, db.kept_index));
        return true;
    }
    if (link_file(index, kept))
        return true;
    if (copy_whole_file(index, kept))
        return true;
    delete_file(kept);
    return false;
}

// Writes the commit record under a temporary name and renames it into place.
bool write_record(const staged_database& db)
{
    std::string text = std::string(record_head) + "\n";
    for (const auto& [temp, target] : commit_pairs(db)) text += temp + "\n" + target + "\n";
    text += std::string(record_end) + "\n";

    const std::string name = in_dir(db.dir, record_name(db.id));
    const bool ok = replace_file(name, text, "dbcommit") && sync_dir(db.dir);
    if (!ok)
        delete_file(name);
    return ok;
}

// Renames every new file still under its own name over its target, then
// drops the record.  `asides` gets the second names given to old files.
// The part whose rename failed (the first), or -1 when the folder could not be
// flushed, or all_renamed when all went well.
int apply_renames(const std::string& dir, const std::string& id,
                  const std::vector<std::pair<std::string, std::string>>& pairs, std::vector<std::string>* asides)
{
    int failed = all_renamed;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::string temp = in_dir(dir, pairs[i].first), target = in_dir(dir, pairs[i].second);
        if (!file_exists(temp))
            continue;   // renamed before the copy that began this ended
        if (asides && file_exists(target)) {
            static unsigned aside_count = 0;   // no two asides of this copy share a name
            std::string aside = private_temp_name(dir, "old" + std::to_string(++aside_count));
            delete_file(aside);
            if (link_file(target, aside))
                asides->push_back(aside);
        }
        // The kept index names no part of its own: it is the index's.  A staged
        // file is owner-only until it takes its name, then has the old file's
        // permissions or a new one's.
        if ((!match_file_mode(target, temp) || !rename_file(temp, target)) && failed == all_renamed)
            failed = i < part_count ? static_cast<int>(i) : part_index;
    }
    if (!sync_dir(dir) && failed == all_renamed)
        failed = -1;
    // The record goes only once every rename stands; a failed one is tried again at the next start.
    if (failed == all_renamed) {
        delete_file(in_dir(dir, record_name(id)));
        sync_dir(dir);
    }
    return failed;
}

// The record and the renames, once the new files are whole on the disk; the
// old files' second names go to `asides`, to be freed.
commit_result commit_now(const staged_database& db, std::vector<std::string>& asides)
{
    if (!keep_replaced_index(db) || !write_record(db))
        return {commit_outcome::write_failed, 0};
    const int failed = apply_renames(db.dir, db.id, commit_pairs(db), &asides);
    if (failed == all_renamed)
        return {};
    // The folder not flushed: the renames may not stand, which is a failed write.
    if (failed < 0)
        return {commit_outcome::write_failed, 0};
    return {commit_outcome::cannot_open, failed};
}

// A commit finished by a thread of its own while the user reads the new
// files.  Never destroyed, so that a thread still at work when the program ends finds it.
struct later_state {
    std::mutex lock;               // held for the renames and for opening a part by name
    bool under_way = false;        // begun and not yet settled
    bool ended = false;            // the thread has finished the commit
    bool in_place = false;         // the targets hold the new files
    commit_result result;
    staged_database db;            // with `dir` the program folder's absolute name
    std::array<data_file, part_count> files;   // the new files until the thread has closed them
    file_lock writing;             // a handle on the database's lock, made shared when the commit ends
    thread_crew crew;              // the one thread
};

later_state& later()
{
    static later_state* state = new later_state;
    return *state;
}

// The thread's work: the new files onto the disk and closed, then the
// commit, then the old files' data freed.
void finish_later(later_state& l)
{
    std::array<data_file, part_count>& files = l.files;   // this thread's alone until it ends
    bool ok = true;
    for (data_file& f : files) ok = ok && sync_file(f);
    for (data_file& f : files) ok = close_file(f) && ok;
    commit_result result{commit_outcome::write_failed, 0};
    std::vector<std::string> asides;
    if (ok) {
        std::lock_guard<std::mutex> hold(l.lock);
        result = commit_now(l.db, asides);
        l.in_place = result.outcome == commit_outcome::done;
    }
    {
        std::lock_guard<std::mutex> hold(l.lock);
        l.result = result;
        l.ended = true;
    }
    // The commit has ended: other copies may browse the database from now on.
    change_lock_mode(l.writing, lock_mode::shared);
    for (const std::string& name : asides) delete_file(name);
}

}  // namespace

std::string database_lock_name(const std::string& bbs_id)
{
    return upper_id(bbs_id) + ".db";
}

staged_database stage_database(const std::string& bbs_id)
{
    staged_database db;
    db.id = upper_id(bbs_id);
    db.targets = {data_file_name(bbs_id), index_file_name(bbs_id), area_file_name(bbs_id)};
    for (int i = 0; i < part_count; ++i) db.temps[i] = std::string(staged_prefix) + db.id + std::string(part_exts[i]);
    db.kept_index = previous_index_file_name(bbs_id);
    db.kept_temp = std::string(staged_prefix) + db.id + std::string(kept_index_ext);
    return db;
}

void discard_staged(const staged_database& db)
{
    for (const std::string& temp : db.temps) delete_file(in_dir(db.dir, temp));
    delete_file(in_dir(db.dir, db.kept_temp));
}

bool targets_writable(const staged_database& db, int& failed)
{
    // A name that cannot take its file (a directory, say) leaves the old
    // database whole.  Names that hold no file yet get an empty one to prove
    // it, removed again at once.
    for (int i = 0; i < part_count; ++i) {
        const std::string target = in_dir(db.dir, db.targets[i]);
        bool was_there = file_exists(target);
        data_file probe = open_file(target, "ab");
        bool ok = static_cast<bool>(probe);
        ok = close_file(probe) && ok;
        if (ok && !was_there)
            delete_file(target);
        if (!ok) {
            failed = i;
            return false;
        }
    }
    return true;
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
        l.ended = false;
        l.in_place = false;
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
    if (l.result.outcome == commit_outcome::write_failed)
        discard_staged(l.db);
    l.under_way = false;
    l.writing = file_lock{};
    return l.result;
}

bool commit_thread_failed()
{
    later_state& l = later();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.under_way && l.ended && l.result.outcome != commit_outcome::done;
}

data_file open_database_file(const std::string& id, database_part part)
{
    later_state& l = later();
    std::lock_guard<std::mutex> hold(l.lock);
    const staged_database names = stage_database(id);
    if (l.under_way && !l.in_place && l.db.id == names.id)
        return open_file(in_dir(l.db.dir, l.db.temps[part]), "rb");
    return open_file(names.targets[part], "rb");
}

void recover_commit_before_import(const std::string& bbs_id)
{
    const std::string id = upper_id(bbs_id);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (file_exists(record_name(id))) {
        if (read_record(record_name(id), pairs))
            apply_renames("", id, pairs, nullptr);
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
